/*
 * Keeps one owner for each descriptor by putting -1 in place of any number that is closed or moved
 * away.
 */
#include "platform/file/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int FileDescriptor::close() {
    if (fd_ < 0) return 0;
    // Cleared even when the close fails, so the destructor cannot close a reused number.
    int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
}
