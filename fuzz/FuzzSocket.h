#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

/// A socket pair whose reading end holds the fuzz input followed by the end of the stream.
struct FuzzSocket {
    int reader = -1;
    int writer = -1;

    /// False when the input does not fit in the pair's buffer (the input is then skipped).
    bool open(const std::uint8_t* data, std::size_t size) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
        reader = fds[0];
        writer = fds[1];
        int buffer = 1 << 20;
        ::setsockopt(writer, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        while (size > 0) {
            ssize_t sent = ::send(writer, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        ::shutdown(writer, SHUT_WR);
        return true;
    }
    ~FuzzSocket() {
        if (reader >= 0) ::close(reader);
        if (writer >= 0) ::close(writer);
    }
};
