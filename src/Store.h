#pragma once

#include "Core/Commit.h"
#include "Core/Compression.h"
#include "Core/Object.h"
#include "Core/SyncDict.h"
#include "Core/Tag.h"
#include "Core/Tree.h"
#include "Core/TreeIndex.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

/// The local cache of git loose objects, one zlib file per object, with an in-memory index.
class Store {
public:
    /// Parsed annotated tags, commits and trees by id; entries are added on write and read, never removed.
    SyncDict<std::string, Tag> tags;
    SyncDict<std::string, Commit> commits;
    /// Held compact (there is a record per tree entry); a lookup gives the parsed Tree.
    TreeIndex trees;
    /// Content size in bytes of each blob seen.
    SyncDict<std::string, std::size_t> blobs;
    /// The cache directory.
    const std::filesystem::path root;

    /// How long a cache file that nobody uses is kept.
    static constexpr std::chrono::seconds cacheExpirationInterval{604800};
    /// The wait before each refresh and sweep, and the wait after a sweep.
    static constexpr std::chrono::seconds expiryDelay{60};
    static constexpr std::chrono::seconds expiryPause{3600};

    /// A store on the root (by default "Objects" in the application's cache directory) with its
    /// "cache_expiry" thread running; the root itself is made when the first file goes in.
    explicit Store(std::filesystem::path root = defaultRoot());
    /// Stops the expiry thread and waits for it.
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    /// "Objects" in the application's cache directory, chosen on first use; throws TextError.
    static const std::filesystem::path& defaultRoot();

    /// root / first 3 characters / id; throws TextError for a text that is not an object id.
    std::filesystem::path objectURL(std::string_view id) const;

    /// Stores the object under its id (not checked against the content) and indexes it.
    void writeObject(const Object& object, DeflateLevel level = DeflateLevel::standard);

    /// The object of the id read from its cache file, verified and indexed. A file that does not
    /// inflate or whose content does not hash to the id is deleted.
    Object readObject(const std::string& id);

    /// Copies a downloaded cache file into place, keeping a file already there, then reads it
    /// back to verify and index it. The source stays.
    void importObject(const std::string& id, const std::filesystem::path& source);

    /// Whether a cache file exists for the id; false for a text that is not an object id.
    bool hasObject(std::string_view id) const;

    /// root / "zzz" / name, making the "zzz" directory when possible; the file itself is left
    /// alone. Throws TextError for a name that is not a single plain file name.
    std::filesystem::path temporaryURL(std::string_view name) const;

    /// Adds the object to the index: commits, trees and tags parsed once, blob sizes every time.
    void indexObject(const Object& object);

    /// The expiry cycle: wait, refresh, sweep, pause; runs until the store is destroyed.
    void expireCache();

    /// Sets both dates of the cache files of every indexed tag, commit and tree to now.
    void refreshCache();

    /// Removes the files below root not used for cacheExpirationInterval and logs how many went;
    /// the number removed, or none when root cannot be listed.
    std::optional<std::size_t> sweepCache();

private:
    /// Waits for the duration; false when the store is being destroyed.
    bool pause(std::chrono::seconds duration);

    std::mutex stopLock;
    std::condition_variable stopSignal;
    bool stopping = false;
    std::thread expiry;
};

/// The application's folder in the user's cache directory ($XDG_CACHE_HOME, else ~/.cache),
/// made when missing; throws TextError naming the path that could not be made.
std::filesystem::path applicationCacheDirectory();

/// What a path named when a file was opened: the device and inode of that file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

/// Removes the file at the path only when it is still the file of the identity, so that a
/// good copy moved into place meanwhile stays; true when it removed it.
bool removeFileIfSame(const std::filesystem::path& path, const FileIdentity& identity);

/// The file's size in bytes, or none when its attributes cannot be read.
std::optional<std::uintmax_t> fileSize(const std::filesystem::path& file);

/// Copies the file so that the destination appears complete in one step; an existing
/// destination is no failure and stays as it was. Other failures throw filesystem_error.
void copyItemIgnoringExisting(const std::filesystem::path& source, const std::filesystem::path& destination);
