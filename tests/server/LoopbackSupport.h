#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

/// A TCP connection to 127.0.0.1 on the port; -1 when it cannot be made.
inline int connectToLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// A listener on 127.0.0.1 with an ephemeral port, and one accepted connection to it.
struct LoopbackConnection {
    int listener = -1;
    int client = -1;
    int accepted = -1;

    LoopbackConnection() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The zeroed port lets bind choose one, and getsockname writes it back into address for
        // the connect below. A failed socket call ends up here too, since bind refuses a
        // descriptor of -1.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("listen");
        }
        // The connection completes in the listener's backlog, so accept can follow on the same
        // thread.
        client = connectToLoopback(ntohs(address.sin_port));
        accepted = ::accept(listener, nullptr, nullptr);
        if (client < 0 || accepted < 0) throw std::runtime_error("connect");
    }
    ~LoopbackConnection() {
        for (int fd : {listener, client, accepted}) {
            if (fd >= 0) ::close(fd);
        }
    }
    // A copy would close the same descriptors a second time.
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
};
