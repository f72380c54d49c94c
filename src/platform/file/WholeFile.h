#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <sys/types.h>
#include <vector>

/// A whole file as read, in one allocation that is not zero-filled first.
struct FileContent {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    /// The file that was read, whatever its path names by now.
    dev_t device = 0;
    ino_t inode = 0;

    std::span<const std::uint8_t> view() const { return {bytes.get(), size}; }
    std::vector<std::uint8_t> toBytes() const { return {bytes.get(), bytes.get() + size}; }
};

/// Reads the whole file: a regular file up to the length it has when opened, anything else (a
/// pipe) to its end. Throws std::filesystem::filesystem_error.
FileContent readWholeFile(const std::filesystem::path& path);

/// Writes all the bytes to the descriptor; `path` names it in the error. Throws
/// std::filesystem::filesystem_error.
void writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

/// Writes the bytes as the whole content of the file, made (mode 0644 before the umask) or
/// truncated; a failure of the closing write is reported too. Throws std::filesystem::filesystem_error.
void writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

/// Writes one piece of a file's content.
using FilePieceWriter = std::function<void(std::span<const std::uint8_t>)>;

/// The same with the content made piece by piece: `produce` hands each piece to the writer it
/// gets, in order. Throws std::filesystem::filesystem_error, or what `produce` throws.
void writeWholeFile(const std::filesystem::path& path, const std::function<void(const FilePieceWriter&)>& produce);

/// Throws the file system error of the call that failed with the errno.
[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& path, int error);
