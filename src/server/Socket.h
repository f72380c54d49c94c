#pragma once

#include "Core/Bytes.h"

#include <array>
#include <cstddef>
#include <string>

/// A TCP descriptor with a fixed receive buffer; it never closes the descriptor.
class Socket {
public:
    static constexpr std::size_t receiveBufferSize = 4096;

    explicit Socket(int sock);
    virtual ~Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    /// Makes writes to a connection the peer has closed fail instead of raising SIGPIPE.
    virtual bool setNoSigPipe();
    virtual bool setReuseAddress();
    virtual bool setKeepAlive();
    /// Sends small writes at once: a negotiation answers each have with a line of its own, and
    /// held back behind the peer's delayed acknowledgement each would wait some 40 ms.
    bool setNoDelay();
    /// Sends every byte, going on after partial sends; throws the system's error text.
    virtual void send(ByteView bytes);

    /// setsockopt at SOL_SOCKET with the value 1; true when it succeeds.
    bool setOption(int option);
    /// Binds to a dotted IPv4 address and a port in 0 to 65535.
    bool bind(const std::string& host, int port);

    int descriptor() const { return sock; }

protected:
    int sock;
    std::array<std::uint8_t, receiveBufferSize> recvBuf{};
    /// Index of the first unread byte.
    std::size_t recvBufOffset = 0;
    /// Unread bytes, starting at recvBufOffset.
    std::size_t recvBufSize = 0;
};

/// The system's error text for an error number, as strerror gives it.
std::string systemErrorText(int error);
