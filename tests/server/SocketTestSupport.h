#pragma once

#include "Core/Bytes.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

/// Two connected stream sockets; `server` goes to the GitSocket, `client` plays the peer.
struct SocketPair {
    int server = -1;
    int client = -1;

    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
        server = fds[0];
        client = fds[1];
    }
    ~SocketPair() {
        closeClient();
        if (server >= 0) ::close(server);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    void closeClient() {
        if (client >= 0) ::close(client);
        client = -1;
    }
};

inline void writeAll(int fd, ByteView bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("send failed");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

inline void writeAll(int fd, std::string_view text) { writeAll(fd, byteView(text)); }

/// Everything the peer sends until it shuts down its writing side.
inline Bytes readAll(int fd) {
    Bytes result;
    std::uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return result;
        result.insert(result.end(), chunk, chunk + n);
    }
}

/// Waits until the reading side has taken every byte queued for it, so the next write
/// must arrive in a receive of its own.
inline void waitUntilDrained(int readerFd) {
    for (int i = 0; i < 5000; ++i) {
        int pending = 0;
        if (::ioctl(readerFd, FIONREAD, &pending) == 0 && pending == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    throw std::runtime_error("reader did not drain");
}

/// Writes the pieces one after another, each only once the reader has taken the ones before.
inline void writeInPieces(int writerFd, int readerFd, const std::vector<Bytes>& pieces) {
    for (const Bytes& piece : pieces) {
        waitUntilDrained(readerFd);
        writeAll(writerFd, piece);
    }
}

/// Cuts the bytes into pieces of at most size bytes.
inline std::vector<Bytes> pieces(ByteView bytes, std::size_t size) {
    std::vector<Bytes> result;
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        auto part = bytes.subspan(at, std::min(size, bytes.size() - at));
        result.emplace_back(part.begin(), part.end());
    }
    return result;
}

inline Bytes concat(std::initializer_list<ByteView> parts) {
    Bytes result;
    for (ByteView part : parts) result.insert(result.end(), part.begin(), part.end());
    return result;
}
