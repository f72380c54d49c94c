/*
 * Reads and writes whole files over raw descriptors, turning each failed call into a
 * filesystem_error that carries its errno. Both directions loop, because one read or write may
 * move fewer bytes than asked, and start again when a signal interrupts the call. The descriptors
 * are owned by a local object, so a throw closes them too.
 */
#include "platform/file/WholeFile.h"

#include "platform/file/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// What a read of a file of unknown length takes first.
constexpr std::size_t unknownLengthCapacity = 1 << 16;

} // namespace

void throwFileError(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

FileContent readWholeFile(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) throwFileError("Cannot read", path, errno);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throwFileError("Cannot read", path, errno);
    FileContent content;
    content.device = status.st_dev;
    content.inode = status.st_ino;
    const bool known = S_ISREG(status.st_mode);
    std::size_t capacity = known ? static_cast<std::size_t>(status.st_size) : unknownLengthCapacity;
    content.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    for (;;) {
        // A regular file stops at the size fstat gave, so an empty one ends before any read and
        // later growth is ignored. Other files double the buffer, from 65536 to 131072 bytes and
        // so on, until a read returns 0.
        if (content.size == capacity) {
            if (known) break;
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity * 2);
            std::memcpy(grown.get(), content.bytes.get(), content.size);
            content.bytes = std::move(grown);
            capacity *= 2;
        }
        ssize_t count = ::read(file.get(), content.bytes.get() + content.size, capacity - content.size);
        // A regular file that shrank meanwhile ends here, with size below the capacity.
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            throwFileError("Cannot read", path, errno);
        }
        content.size += static_cast<std::size_t>(count);
    }
    return content;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwFileError("Cannot write", path, errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    writeWholeFile(path, [bytes](const FilePieceWriter& write) { write(bytes); });
}

void writeWholeFile(const std::filesystem::path& path, const std::function<void(const FilePieceWriter&)>& produce) {
    // The old content is gone before produce runs, so produce must not read from the same path.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.isOpen()) throwFileError("Cannot create", path, errno);
    produce([&](std::span<const std::uint8_t> piece) { writeAll(file.get(), piece, path); });
    // Closed by hand because the destructor would drop the error.
    if (int error = file.close()) throwFileError("Cannot write", path, error);
}
