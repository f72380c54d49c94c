#pragma once

#include "Core/Bytes.h"
#include "server/SocketTestSupport.h"
#include "support/PktLines.h"

#include <optional>
#include <stdexcept>
#include <string>

/// The client's side of a connection in tests: writes pkt-lines, reads them back with the
/// side-band taken apart.
class PktLineClient {
public:
    explicit PktLineClient(int fd) : fd(fd) {}

    void write(std::string_view payload) { writeAll(fd, pktLine(payload)); }

    /// The next pkt-line's payload; none for a flush-pkt. Throws at the end of the stream.
    std::optional<std::string> read() {
        std::string field = readExactly(4);
        std::size_t length = pktLineLength(field);
        if (length == 0) return std::nullopt;
        if (length < 4) throw std::runtime_error("pkt-line length " + field);
        return readExactly(length - 4);
    }

    /// Exactly count bytes, raw.
    std::string readExactly(std::size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            char chunk[65536];
            ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("end of stream after " + std::to_string(bytes.size()) + " bytes");
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    /// Whether the peer has ended its sending side with nothing more to read; consumes nothing.
    bool atEnd() {
        char byte;
        for (;;) {
            ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK);
            if (n < 0 && errno == EINTR) continue;
            return n == 0;
        }
    }

private:
    int fd;
};
