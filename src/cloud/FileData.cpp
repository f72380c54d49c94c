#include "cloud/FileData.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& file) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

/// Closes the descriptor when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

Bytes readFileData(const std::filesystem::path& file) {
    Descriptor descriptor{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (descriptor.fd < 0) fail("cannot open file", file);
    Bytes data;
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t count = ::read(descriptor.fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", file);
        }
        if (count == 0) return data;
        data.insert(data.end(), buffer, buffer + count);
    }
}

void writeFileData(const std::filesystem::path& file, ByteView data) {
    Descriptor descriptor{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (descriptor.fd < 0) fail("cannot create file", file);
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t count = ::write(descriptor.fd, data.data() + written, data.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("cannot write file", file);
        }
        written += static_cast<std::size_t>(count);
    }
    if (::close(descriptor.fd) != 0) {
        descriptor.fd = -1;
        fail("cannot write file", file);
    }
    descriptor.fd = -1;
}
