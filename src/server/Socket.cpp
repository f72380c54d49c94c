/*
 * Configures, binds and writes to a TCP descriptor that its user must close. Setup steps report
 * failure by returning false. Sending throws instead, without telling how many bytes had already
 * gone out.
 */
#include "server/Socket.h"

#include "Core/TextError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <system_error>

Socket::Socket(int sock) : sock(sock) {}

bool Socket::setOption(int option) {
    int value = 1;
    return ::setsockopt(sock, SOL_SOCKET, option, &value, sizeof value) == 0;
}

bool Socket::setKeepAlive() { return setOption(SO_KEEPALIVE); }

bool Socket::setNoDelay() {
    int value = 1;
    // This option belongs to the TCP level, which setOption, fixed to SOL_SOCKET, cannot reach.
    return ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

bool Socket::setNoSigPipe() {
    // Linux has no such socket option; send() passes MSG_NOSIGNAL on every call instead.
    return true;
}

bool Socket::setReuseAddress() { return setOption(SO_REUSEADDR); }

bool Socket::bind(const std::string& host, int port) {
    // Checked before the cast to 16 bits, where 65536 would wrap to 0 and bind a free port.
    if (port < 0 || port > 65535) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Only numeric addresses parse: "localhost" gives 0 and so false.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;
    return ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

void Socket::send(ByteView bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) throw TextError(systemErrorText(errno));
        // After 4 of 10 bytes, the next pass sends the other 6.
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
}

std::string systemErrorText(int error) { return std::generic_category().message(error); }
