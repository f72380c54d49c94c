#include "platform/cloudkit/CKAssetFolder.h"

#include "platform/cloudkit/CKError.h"
#include "platform/cloudkit/CKStoreAccess.h"
#include "platform/cloudkit/CKStoreSupport.h"
#include "platform/file/FileDescriptor.h"
#include "platform/file/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using Code = CKError::Code;

constexpr std::size_t nameLength = 64;

bool unnamedFilesReachable() {
    // Publishing an unnamed file links it through its descriptor's entry under /proc.
    static const bool reachable = ::access("/proc/self/fd", X_OK) == 0;
    return reachable;
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

/// An asset file being written: unnamed until it is published under its content name, so that
/// nobody sees it half written and a crash leaves nothing behind; a temporary name in the asset
/// folder where the file system has no unnamed files.
class AssetCopy {
public:
    explicit AssetCopy(const std::filesystem::path& folder) : folder_(folder) {}
    ~AssetCopy() {
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }
    AssetCopy(const AssetCopy&) = delete;
    AssetCopy& operator=(const AssetCopy&) = delete;

    bool open() {
        if (unnamedFilesReachable()) {
            fd_ = FileDescriptor(::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0444));
            if (fd_.isOpen() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd_.isOpen();
        }
        temporary_ = folder_ / ("tmp-" + randomHex(8));
        fd_ = FileDescriptor(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444));
        if (!fd_.isOpen()) temporary_.clear();
        return fd_.isOpen();
    }
    int fd() const { return fd_.get(); }

    /// Gives the file its name; an existing file of that name has the same content and stays.
    /// Returns the problem, if any.
    std::optional<std::string> publish(const std::filesystem::path& target) {
        if (!temporary_.empty() && fd_.close() != 0) return "cannot write asset";
        for (bool retry = true;; retry = false) {
            int rc = temporary_.empty() ? linkUnnamed(target) : moveNamed(target);
            if (rc == 0 || errno == EEXIST) break;
            if (errno != ENOENT || !retry) return "cannot store asset: " + std::string(std::strerror(errno));
            std::error_code error;
            std::filesystem::create_directories(target.parent_path(), error);
        }
        if (fd_.close() != 0) return "cannot write asset";
        return std::nullopt;
    }

private:
    int linkUnnamed(const std::filesystem::path& target) {
        std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
    }
    int moveNamed(const std::filesystem::path& target) {
        int rc = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (rc == 0) {
            temporary_.clear();
            return 0;
        }
        // A file system without the flag: a link leaves the temporary name for the destructor.
        if (errno == EINVAL) return ::link(temporary_.c_str(), target.c_str());
        return rc;
    }

    std::filesystem::path folder_;
    std::filesystem::path temporary_;
    FileDescriptor fd_;
};

/// An asset copy that hashes what it is given; its name is the SHA-256 of that content.
class HashedCopy {
public:
    /// Throws CKError: quotaExceeded when the disk is full.
    explicit HashedCopy(const std::filesystem::path& folder) : folder_(folder), copy_(folder) {
        if (!copy_.open()) {
            int saved = errno;
            throw CKError(saved == ENOSPC ? Code::quotaExceeded : Code::networkFailure,
                          "cannot write asset: " + std::string(std::strerror(saved)));
        }
        if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1)
            throw CKError(Code::internalError, "cannot hash asset: out of memory");
    }

    void write(std::span<const std::uint8_t> piece) {
        EVP_DigestUpdate(digest_.get(), piece.data(), piece.size());
        try {
            writeAll(copy_.fd(), piece, folder_);
        } catch (const std::filesystem::filesystem_error& failure) {
            throw CKError(failure.code().value() == ENOSPC ? Code::quotaExceeded : Code::networkFailure,
                          "cannot write asset");
        }
    }

    /// The lower-case hexadecimal SHA-256 of everything written; call once.
    std::string contentName() {
        unsigned char hash[EVP_MAX_MD_SIZE];
        unsigned int hashSize = 0;
        EVP_DigestFinal_ex(digest_.get(), hash, &hashSize);
        return lowerHex(hash, hashSize);
    }

    void publish(const std::filesystem::path& target) {
        if (auto problem = copy_.publish(target)) throw CKError(Code::networkFailure, *problem);
    }

private:
    const std::filesystem::path& folder_;
    AssetCopy copy_;
    DigestContext digest_{EVP_MD_CTX_new()};
};

} // namespace

bool CKAssetFolder::isAssetName(const std::string& name) { return isLowerHex(name, nameLength); }

std::filesystem::path CKAssetFolder::path(const std::string& name) const { return root_ / name.substr(0, 2) / name; }

std::shared_ptr<CKAsset> CKAssetFolder::asset(const std::string& name) const {
    if (!isAssetName(name)) return CKStoreAccess::makeAsset(std::nullopt);
    auto file = path(name);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return CKStoreAccess::makeAsset(std::nullopt);
    return CKStoreAccess::makeAsset(file);
}

std::shared_ptr<CKAsset> CKAssetFolder::assetInPlace(const std::string& name) const {
    return CKStoreAccess::makeAsset(path(name));
}

std::string CKAssetFolder::store(const CKAsset& asset) const {
    if (!asset.fileURL()) throw CKError(Code::assetFileNotFound, "asset without file");
    const std::filesystem::path& source = *asset.fileURL();
    // A file of the folder itself is already in place under its content name.
    std::string fileName = source.filename().string();
    std::error_code error;
    if (isAssetName(fileName) && source.parent_path().parent_path() == root_ &&
        std::filesystem::exists(path(fileName), error))
        return fileName;

    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.isOpen())
        throw CKError(Code::assetFileNotFound, "asset file " + source.string() + ": " + std::strerror(errno));
    HashedCopy copy(root_);
    std::uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t count = ::read(input.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw CKError(Code::assetFileNotFound, "cannot read asset file " + source.string());
        if (count == 0) break;
        copy.write(std::span(buffer, static_cast<std::size_t>(count)));
    }
    std::string name = copy.contentName();
    copy.publish(path(name));
    return name;
}

void CKAssetFolder::storeContent(const std::string& name, std::span<const std::uint8_t> content) const {
    bool given = false;
    storeContent(name, [&] { return std::exchange(given, true) ? std::span<const std::uint8_t>() : content; });
}

void CKAssetFolder::storeContent(const std::string& name,
                                 const std::function<std::span<const std::uint8_t>()>& nextPiece) const {
    auto modified = [&] {
        return CKError(Code::assetFileModified, "asset content on the server does not match its name " + name);
    };
    if (!isAssetName(name)) throw modified();
    std::error_code error;
    if (std::filesystem::exists(path(name), error)) return;
    std::filesystem::create_directories(root_, error);
    HashedCopy copy(root_);
    for (auto piece = nextPiece(); !piece.empty(); piece = nextPiece()) copy.write(piece);
    // Checked before the file gets its name: content of another name is never published.
    if (copy.contentName() != name) throw modified();
    copy.publish(path(name));
}

void CKAssetFolder::remove(const std::string& name) const {
    if (!isAssetName(name)) return;
    std::error_code error;
    std::filesystem::remove(path(name), error);
}
