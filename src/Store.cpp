#include "Store.h"

#include "Core/Compression.h"
#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "Core/TextUtilities.h"
#include "Core/Trace.h"
#include "platform/dispatch/Thread.h"
#include "platform/file/FileDescriptor.h"
#include "platform/file/WholeFile.h"
#include "platform/user/HomeDirectory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view corruptedMessage = "Corrupted cache file for object ";
constexpr std::string_view undecodableMessage = "Failed to decode object ";
constexpr std::string_view temporaryDirectoryName = "zzz";
constexpr std::string_view applicationFolderName = "vorlane";
constexpr std::size_t packKeyLength = 3;

/// The text with every byte outside printable ASCII replaced, for messages.
std::string printable(std::string_view text) {
    std::string result(text);
    for (auto& c : result) {
        if (c < 0x20 || c > 0x7e) c = '?';
    }
    return result;
}

/// A file made under a unique name beside its destination; removed again unless it was moved into place.
class TemporaryFile {
public:
    /// With makeDirectory, a missing directory of the destination is made.
    TemporaryFile(const fs::path& destination, bool makeDirectory) {
        const std::string pattern = destination.string() + ".XXXXXX";
        name = pattern;
        int made = ::mkostemp(name.data(), O_CLOEXEC);
        if (made < 0 && errno == ENOENT && makeDirectory) {
            fs::create_directories(destination.parent_path());
            name = pattern;
            made = ::mkostemp(name.data(), O_CLOEXEC);
        }
        if (made < 0) {
            int error = errno;
            name.clear();
            throwFileError("Cannot create a temporary file", destination, error);
        }
        file = FileDescriptor(made);
    }
    ~TemporaryFile() {
        if (!name.empty()) ::unlink(name.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return file.get(); }
    const std::string& path() const { return name; }

    /// Closes the file; throws when the close reports a failed write.
    void close() {
        if (int error = file.close()) throwFileError("Cannot write", name, error);
    }

    /// Replaces the destination with the file.
    void moveInto(const fs::path& destination) {
        if (::rename(name.c_str(), destination.c_str()) != 0)
            throwFileError("Cannot move into place", destination, errno);
        name.clear();
    }

    /// Puts the file at the destination unless a file is already there; false when one is.
    bool moveIntoIfAbsent(const fs::path& destination) {
        if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
            name.clear();
            return true;
        }
        if (errno == EEXIST) return false;
        // EINVAL means the file system lacks the flag and ENOSYS that the kernel lacks the call;
        // other errors are final. After a successful link the name is kept, so the destructor
        // removes the temporary name and the destination stays as the file's other name.
        if (errno != EINVAL && errno != ENOSYS) throwFileError("Cannot move into place", destination, errno);
        // File systems without the flag still refuse to link over an existing name.
        if (::link(name.c_str(), destination.c_str()) == 0) return true;
        if (errno == EEXIST) return false;
        throwFileError("Cannot move into place", destination, errno);
    }

private:
    std::string name;
    FileDescriptor file;
};

void copyAll(int from, int to, const fs::path& source, const std::string& destination) {
    bool copied = false;
    for (;;) {
        // With null offsets the call uses and advances both descriptors' own positions, so each
        // turn continues where the last one ended, by at most 1 GiB.
        ssize_t count = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (count == 0) return;
        if (count > 0) {
            copied = true;
            continue;
        }
        if (errno == EINTR) continue;
        // The fallback is meant for a first call that is refused outright. Once bytes have been
        // copied, the same error codes count as a real failure.
        if (copied || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)) {
            throwFileError("Cannot copy", source, errno);
        }
        break;
    }
    // File systems that cannot copy in the kernel get a plain read and write.
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        ssize_t count = ::read(from, buffer.data(), buffer.size());
        if (count == 0) return;
        if (count < 0) {
            if (errno == EINTR) continue;
            throwFileError("Cannot read", source, errno);
        }
        writeAll(to, ByteView(buffer.data(), static_cast<std::size_t>(count)), destination);
    }
}

/// The type of a header "name size" whose size equals the content length; none otherwise.
std::optional<ObjectType> headerType(std::string_view header, std::size_t contentLength) {
    auto blank = header.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    auto type = objectTypeFromName(header.substr(0, blank));
    if (!type) return std::nullopt;
    auto digits = header.substr(blank + 1);
    std::size_t length = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // from_chars stops at the first character that is no digit, so the end check refuses "12x"; a
    // sign, a leading blank or a number too large for size_t gives an error. "blob 12" passes for
    // 12 bytes of content.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    if (length != contentLength) return std::nullopt;
    return type;
}

/// What makes an inflated cache file no object of its id.
enum class LooseFault { none, corrupted, undecodable };

/// Checks the inflated loose form (header, zero byte, content) against the id; without a
/// fault the type is set and raw keeps only the content.
LooseFault decodeLoose(const std::string& id, Bytes& raw, ObjectType& type) {
    if (hexString(sha1Digest(raw)) != id) return LooseFault::corrupted;
    auto zero = std::find(raw.begin(), raw.end(), std::uint8_t{0});
    if (zero == raw.end()) return LooseFault::corrupted;

    auto headerLength = static_cast<std::size_t>(zero - raw.begin());
    std::optional<ObjectType> decoded;
    try {
        auto header = decodeText(ByteView(raw.data(), headerLength), TextEncoding::utf8);
        decoded = headerType(header, raw.size() - headerLength - 1);
    } catch (const TextError&) {}
    if (!decoded) return LooseFault::undecodable;
    type = *decoded;
    raw.erase(raw.begin(), zero + 1);
    return LooseFault::none;
}

template <typename Parsed>
void indexParsed(SyncDict<std::string, Parsed>& index, const Object& object) {
    if (index.contains(object.id)) return;
    index.set(object.id, Parsed(object.id, object.data));
}

/// A file date as the file system keeps it: file systems hold dates that a nanosecond clock
/// cannot (past 2262), so dates are compared in this form, never converted.
struct FileTime {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    // Compares in the order of the fields, so seconds decide first and {5, 900} is before {6, 0}.
    // Swapping the fields would break the expiry test.
    auto operator<=>(const FileTime&) const = default;
};

// Earlier than a real cutoff, so a file that reports neither date counts as expired.
constexpr FileTime distantPast{std::numeric_limits<std::int64_t>::min(), 0};

FileTime fileTime(const struct statx_timestamp& stamp) { return {stamp.tv_sec, stamp.tv_nsec}; }

/// Removes the expired files below the open directory; counts what went.
void sweepDirectory(FileDescriptor opened, const fs::path& directory, FileTime cutoff, std::size_t& removed) {
    DIR* listing = ::fdopendir(opened.get());
    if (!listing) return;
    // The listing owns the descriptor from here on.
    const int directoryFd = opened.release();
    std::vector<std::string> names;
    while (auto* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue; // hidden, and "." and ".."
        names.emplace_back(entry->d_name);
    }
    for (const auto& name : names) {
        struct statx values {};
        if (::statx(directoryFd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_ATIME | STATX_MTIME, &values) !=
                0 ||
            !(values.stx_mask & STATX_TYPE)) {
            std::error_code ignored;
            if (fs::remove_all(directory / name, ignored) > 0) ++removed;
            continue;
        }
        if (S_ISDIR(values.stx_mode)) {
            FileDescriptor child(::openat(directoryFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.isOpen()) sweepDirectory(std::move(child), directory / name, cutoff, removed);
            continue;
        }
        FileTime date = distantPast;
        if (values.stx_mask & STATX_ATIME) {
            date = fileTime(values.stx_atime);
        } else if (values.stx_mask & STATX_MTIME) {
            date = fileTime(values.stx_mtime);
        }
        if (date < cutoff && ::unlinkat(directoryFd, name.c_str(), 0) == 0) ++removed;
    }
    ::closedir(listing);
}

} // namespace

fs::path applicationCacheDirectory() {
    fs::path base;
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    // A relative value is invalid and ignored.
    if (cacheHome && fs::path(cacheHome).is_absolute()) {
        base = cacheHome;
    } else {
        auto home = homeDirectory();
        if (!home) throw TextError("Cannot find the user's cache directory: no home directory");
        base = *home / ".cache";
    }
    auto directory = base / applicationFolderName;
    std::error_code error;
    fs::create_directories(directory, error);
    if (error || !fs::is_directory(directory)) {
        throw TextError("Cannot make the cache directory " + directory.string() + ": " +
                        (error ? error.message() : std::string("not a directory")));
    }
    return directory;
}

bool removeFileIfSame(const fs::path& path, const FileIdentity& identity) {
    // Moved aside first, so that the file checked is the file removed: a good copy that was
    // moved into place since the read goes back.
    std::string aside = path.string() + ".XXXXXX";
    if (!FileDescriptor(::mkostemp(aside.data(), O_CLOEXEC)).isOpen()) return false;
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        ::unlink(aside.c_str());
        return false;
    }
    struct stat status {};
    bool same = ::lstat(aside.c_str(), &status) == 0 && FileIdentity{status.st_dev, status.st_ino} == identity;
    if (!same && ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0 &&
        (errno == EINVAL || errno == ENOSYS)) {
        // File systems without the flag still refuse to link over an existing name.
        ::link(aside.c_str(), path.c_str());
    }
    // Gone when it went back; otherwise a file put in place later than it holds the path.
    ::unlink(aside.c_str());
    return same;
}

std::optional<std::uintmax_t> fileSize(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uintmax_t>(status.st_size);
}

void copyItemIgnoringExisting(const fs::path& source, const fs::path& destination) {
    struct stat status {};
    if (::lstat(destination.c_str(), &status) == 0) return;
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) throwFileError("Cannot copy", source, errno);
    TemporaryFile copy(destination, false);
    copyAll(from.get(), copy.fd(), source, copy.path());
    copy.close();
    copy.moveIntoIfAbsent(destination);
}

const fs::path& Store::defaultRoot() {
    // Initialised once even when several threads call at the same time; if it throws, the next
    // call tries again.
    static const fs::path root = applicationCacheDirectory() / "Objects";
    return root;
}

Store::Store(fs::path root) : root(std::move(root)) {
    // Started in the body, when the mutex, the condition variable and the flag that the thread
    // uses are already constructed.
    expiry = std::thread([this] {
        // A thread of our own rather than a detached one, so that the store can end it.
        applyThreadSettings("cache_expiry", QualityOfService::background);
        expireCache();
    });
}

Store::~Store() {
    {
        // Set under the lock, or the thread could test the flag, miss the signal and then sleep
        // for the full pause.
        std::lock_guard hold(stopLock);
        stopping = true;
    }
    stopSignal.notify_all();
    // A sweep under way is finished first. The join has to happen here, as the thread uses members
    // that are destroyed next.
    if (expiry.joinable()) expiry.join();
}

fs::path Store::objectURL(std::string_view id) const {
    if (!isSHA1(id)) throw TextError("Invalid object id " + printable(id));
    return root / id.substr(0, packKeyLength) / id;
}

void Store::writeObject(const Object& object, DeflateLevel level) {
    auto file = objectURL(object.id);
    auto header = objectHeader(object.type, object.data.size());
    Bytes raw;
    raw.reserve(header.size() + object.data.size());
    raw.insert(raw.end(), header.begin(), header.end());
    raw.insert(raw.end(), object.data.begin(), object.data.end());
    Bytes stream = deflated(raw, level);
    raw = Bytes();

    TemporaryFile temporary(file, true);
    writeAll(temporary.fd(), stream, temporary.path());
    temporary.close();
    temporary.moveInto(file);
    indexObject(object);
}

Object Store::readObject(const std::string& id) {
    auto file = objectURL(id);
    Bytes raw;
    FileIdentity identity;
    bool inflates = true;
    {
        auto content = readWholeFile(file);
        identity = {content.device, content.inode};
        try {
            raw = inflated(content.view());
        } catch (const TextError&) {
            // Cut short by a crash or overwritten: it can never become the object, and imports
            // never replace a file, so it must go for the download to heal it.
            inflates = false;
        }
    }
    ObjectType type{};
    switch (inflates ? decodeLoose(id, raw, type) : LooseFault::corrupted) {
    case LooseFault::corrupted:
        removeFileIfSame(file, identity);
        throw TextError(std::string(corruptedMessage) + id);
    case LooseFault::undecodable:
        throw TextError(std::string(undecodableMessage) + id);
    case LooseFault::none:
        break;
    }
    Object object(id, type, std::move(raw));
    indexObject(object);
    return object;
}

void Store::importObject(const std::string& id, const fs::path& source) {
    auto file = objectURL(id);
    // A file already in place stays; the read verifies it.
    struct stat status {};
    if (::lstat(file.c_str(), &status) == 0) {
        readObject(id);
        return;
    }
    TemporaryFile copy(file, true);
    auto content = readWholeFile(source);
    // The download is checked before it goes in, so that only intact objects ever do and the
    // copy needs no second read.
    Bytes raw = inflated(content.view());
    ObjectType type;
    switch (decodeLoose(id, raw, type)) {
    case LooseFault::corrupted:
        throw TextError(std::string(corruptedMessage) + id);
    case LooseFault::undecodable:
        throw TextError(std::string(undecodableMessage) + id);
    case LooseFault::none:
        break;
    }
    writeAll(copy.fd(), content.view(), copy.path());
    content = {};
    copy.close();
    if (!copy.moveIntoIfAbsent(file)) {
        // Another import or write got there first.
        readObject(id);
        return;
    }
    indexObject(Object(id, type, std::move(raw)));
}

bool Store::hasObject(std::string_view id) const {
    if (!isSHA1(id)) return false;
    struct stat status {};
    // Tells only that the file exists: a damaged one gives true until readObject deletes it.
    return ::stat(objectURL(id).c_str(), &status) == 0;
}

fs::path Store::temporaryURL(std::string_view name) const {
    // The name must not lead out of the directory: "../x" fails on its slash, while "a..b" is
    // fine. A zero byte would cut the path short in system calls.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        throw TextError("Invalid temporary file name " + printable(name));
    }
    auto directory = root / temporaryDirectoryName;
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    return directory / name;
}

void Store::indexObject(const Object& object) {
    switch (object.type) {
    case ObjectType::commit:
        indexParsed(commits, object);
        break;
    case ObjectType::tree:
        trees.add(object.id, object.data);
        break;
    case ObjectType::tag:
        indexParsed(tags, object);
        break;
    case ObjectType::blob:
        blobs.set(object.id, object.data.size());
        break;
    default:
        break;
    }
}

bool Store::pause(std::chrono::seconds duration) {
    std::unique_lock hold(stopLock);
    // wait_for returns the flag's value at the end, so a spurious wake-up does not shorten the
    // wait, and a store already stopping gives false at once.
    return !stopSignal.wait_for(hold, duration, [this] { return stopping; });
}

void Store::expireCache() {
    while (pause(expiryDelay)) {
        std::optional<std::size_t> removed;
        try {
            // Must come before the sweep, which would otherwise delete old files of objects that
            // are still indexed.
            refreshCache();
            removed = sweepCache();
        } catch (const std::exception&) {
            // Out of memory at worst; the next cycle tries again.
            removed = 0;
        }
        // No value means that root could not be listed, so only the 60 second delay precedes the
        // next try. After a sweep or an exception the next one is 3600 + 60 seconds away.
        if (!removed) continue;
        if (!pause(expiryPause)) return;
    }
}

void Store::refreshCache() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec times[2] = {now, now};
    auto refresh = [&](const std::vector<std::string>& ids) {
        for (const auto& id : ids) {
            // objectURL throws for such a key, which would end the refresh for the ones after it.
            if (!isSHA1(id)) continue;
            ::utimensat(AT_FDCWD, objectURL(id).c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    };
    // Blobs are left out, so their files live by their own dates.
    refresh(tags.keys());
    refresh(commits.keys());
    refresh(trees.keys());
}

std::optional<std::size_t> Store::sweepCache() {
    FileDescriptor directory(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen()) return std::nullopt;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const FileTime cutoff{static_cast<std::int64_t>(now.tv_sec) - cacheExpirationInterval.count(),
                          static_cast<std::uint32_t>(now.tv_nsec)};
    std::size_t removed = 0;
    sweepDirectory(std::move(directory), root, cutoff, removed);
    if (removed > 0) trace(TraceModule::info, "Deleted " + std::to_string(removed) + " expired cache files");
    return removed;
}
