#include "cloud/FileData.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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
    // Read straight into a buffer of the file's length and one byte more, so that the end shows
    // without growing it; a file whose length is not known (or changes) grows it as it goes.
    struct stat status {};
    bool known = ::fstat(descriptor.fd, &status) == 0 && S_ISREG(status.st_mode);
    Bytes data(known ? static_cast<std::size_t>(status.st_size) + 1 : 65536);
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) data.resize(data.size() * 2);
        ssize_t count = ::read(descriptor.fd, data.data() + used, data.size() - used);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", file);
        }
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
    }
    data.resize(used);
    if (data.capacity() - used > 4096) data.shrink_to_fit();
    return data;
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
