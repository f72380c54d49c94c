#pragma once

#include "Core/Bytes.h"
#include "ui/kit/AppStateAccess.h"

#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class Repository;
class Store;

/// The most text bytes a preview shows; the rest of a longer file is cut.
inline constexpr std::size_t previewTextLimit = std::size_t(4) << 20;
/// Lines are shown in pieces of at most this many characters: the text view lays out a line of
/// a megabyte in seconds (a minified script), pieces of this length in no time. The view wraps
/// long lines anyway, so only where the wrap falls changes.
inline constexpr qsizetype longestPreviewLine = 10000;

/// The text of a file as a preview shows it.
struct PreviewText {
    QString text;
    /// The file's size, and the bytes of it that `text` holds.
    std::size_t totalBytes = 0;
    std::size_t shownBytes = 0;

    bool isCut() const { return shownBytes < totalBytes; }
};

/// The bytes as text when they are UTF-8 throughout: the first `limit` of them at most, cut at a
/// character's start, lines in pieces of longestPreviewLine; none for anything else.
std::optional<PreviewText> decodePreviewText(ByteView bytes, std::size_t limit = previewTextLimit);

/// The temporary files of one preview, each in a fresh folder of the cache's temporary area so
/// that no two previews share one. The folders go when this goes. Safe from any thread.
class PreviewFiles {
public:
    PreviewFiles() = default;
    ~PreviewFiles();
    PreviewFiles(const PreviewFiles&) = delete;
    PreviewFiles& operator=(const PreviewFiles&) = delete;

    /// A new file path for the name (made safe, keeping its extension) in a fresh folder; throws
    /// TextError when the folder cannot be made.
    std::filesystem::path makeFile(const Store& store, const std::string& name);
    std::vector<std::filesystem::path> files() const;

private:
    mutable std::mutex lock_;
    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::path> files_;
};

/// What a preview shows of one blob.
struct PreviewContent {
    enum class Kind { caution, image, movie, text };
    Kind kind = Kind::caution;
    /// image: the blob's bytes and their type identifier.
    Bytes data;
    std::string type;
    /// movie: the temporary file holding the bytes.
    std::filesystem::path file;
    /// text: the decoded text.
    PreviewText text;
};

/// What to preview: the blob, the file's name and the types shown as images and played.
struct PreviewRequest {
    std::string blobID;
    std::string filename;
    std::set<std::string> imageTypes;
    std::set<std::string> movieTypes;
};

/// Loads the blob for its preview: fetched first when the cache lacks it (with `busy` told true
/// before and false after), then read and sorted by the type of the file's name into an image,
/// a movie written to a temporary file of `files`, or text. A blob that cannot be read, text that
/// is not UTF-8 and any failure on the way give the caution. Blocks; runs on a worker.
PreviewContent loadPreviewContent(const PreviewRequest& request, Store& store, const AppStateAccess::ObjectFetch& fetch,
                                  const Repository& repository, PreviewFiles& files,
                                  const std::function<void(bool busy)>& busy);
