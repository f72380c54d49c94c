#include "server/GitSocket.h"
#include <netinet/in.h>
#include <netinet/tcp.h>

#include "Core/TextError.h"
#include "Core/TextUtilities.h"
#include "Core/Trace.h"
#include "server/Constants.h"
#include "server/PktLine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace {

// Formats the log text only when the channel writes entries: pkt-lines are the hot path.
template <typename MakeMessage>
void traceGit(TraceModule module, MakeMessage&& makeMessage) {
    if (enabledTraceModules().contains(module)) trace(module, makeMessage());
}

} // namespace

GitSocket::GitSocket(int sock) : Socket(sock) {
    if (inflateInit(&zStream) != Z_OK) throw TextError("Inflate error: init");
}

GitSocket::~GitSocket() {
    inflateEnd(&zStream);
}

long GitSocket::receiveMore() {
    std::size_t room = receiveBufferSize - recvBufSize;
    if (caughtUp) {
        // The client may be holding its next lines until these are acknowledged (its Nagle
        // against our delayed acknowledgement: some 40 ms per round of a negotiation). The
        // kernel drops quick mode by itself, so it is asked for again; a stream that fills
        // the buffer on every receive is not waiting for us and is spared the call.
        int on = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    long received = ::recv(sock, recvBuf.data() + recvBufSize, room, 0);
    caughtUp = received < static_cast<long>(room);
    return received;
}

void GitSocket::receiveSome() {
    if (inputHash) {
        inputHash->update(ByteView(recvBuf.data() + inputHashMark, recvBufOffset - inputHashMark));
        inputHashed += recvBufOffset - inputHashMark;
        inputHashMark = 0;
    }
    if (recvBufOffset > 0) {
        std::memmove(recvBuf.data(), recvBuf.data() + recvBufOffset, recvBufSize);
        recvBufOffset = 0;
    }
    for (;;) {
        long received = receiveMore();
        if (received > 0) {
            recvBufSize += static_cast<std::size_t>(received);
            return;
        }
        if (received == 0) throw TextError("EOF");
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw TextError(systemErrorText(errno));
    }
}

void GitSocket::startInputHash() {
    inputHash.emplace();
    inputHashed = 0;
    inputHashMark = recvBufOffset;
}

std::uint64_t GitSocket::inputPosition() const {
    return inputHashed + (recvBufOffset - inputHashMark);
}

SHA1Digest GitSocket::finishInputHash() {
    inputHash->update(ByteView(recvBuf.data() + inputHashMark, recvBufOffset - inputHashMark));
    SHA1Digest digest = inputHash->final();
    inputHash.reset();
    return digest;
}

void GitSocket::fill(std::size_t count) {
    if (count > receiveBufferSize) {
        throw TextError("Read size of " + std::to_string(count) + " exceeds maximum of " +
                        std::to_string(receiveBufferSize));
    }
    while (recvBufSize < count) receiveSome();
}

Bytes GitSocket::readBytes(std::size_t count) {
    fill(count);
    const std::uint8_t* start = recvBuf.data() + recvBufOffset;
    Bytes bytes(start, start + count);
    recvBufOffset += count;
    recvBufSize -= count;
    return bytes;
}

std::string GitSocket::readPktLine() {
    fill(4);
    std::string field =
        decodeText(ByteView(recvBuf.data() + recvBufOffset, 4), TextEncoding::ascii);
    recvBufOffset += 4;
    recvBufSize -= 4;
    int length = parsePktLength(field);
    if (length == 0) {
        traceGit(TraceModule::gitRequest, [] { return std::string("0000"); });
        return std::string(flushPkt);
    }
    std::size_t payloadSize = static_cast<std::size_t>(length) - 4;
    fill(payloadSize);
    std::string payload =
        decodeText(ByteView(recvBuf.data() + recvBufOffset, payloadSize), TextEncoding::utf8);
    recvBufOffset += payloadSize;
    recvBufSize -= payloadSize;
    std::string line(trimmedLineBreaks(payload));
    traceGit(TraceModule::gitRequest, [&] { return debugDescription(line); });
    return line;
}

void GitSocket::writePktLine(std::string_view text) {
    if (text == flushPkt) {
        traceGit(TraceModule::gitReply, [] { return std::string("0000"); });
        send(byteView("0000"));
        return;
    }
    if (text.size() > maxPktLineWritePayload) throw TextError("PktLine size exceeds limit");
    traceGit(TraceModule::gitReply, [&] { return debugDescription(text); });
    std::string line = pktLength(text.size() + 4);
    line += text;
    send(byteView(line));
}

void GitSocket::enableSideBand() {
    if (capabilities.contains(Capability::sideBand64k)) sideBandLimit_ = sideBand64kDataLimit;
    else if (capabilities.contains(Capability::sideBand)) sideBandLimit_ = sideBandDataLimit;
    else sideBandLimit_.reset();
}

void GitSocket::sendProgress(std::string_view text) {
    bool sideBand = capabilities.contains(Capability::sideBand) ||
                    capabilities.contains(Capability::sideBand64k);
    if (!sideBand || capabilities.contains(Capability::quiet)) return;
    std::string line = "\x02";
    line += text;
    writePktLine(line);
}

void GitSocket::sendBand1Packet(ByteView data) {
    std::string header = pktLength(data.size() + 5);
    header += '\x01';
    send(byteView(header));
    send(data);
}

void GitSocket::sendSideBandChunk(std::size_t limit) {
    std::size_t n = std::min(limit, packBuffer_.size());
    sendBand1Packet(ByteView(packBuffer_).first(n));
    dropSentBytes(n);
}

void GitSocket::dropSentBytes(std::size_t n) {
    packBuffer_.erase(packBuffer_.begin(), packBuffer_.begin() + static_cast<std::ptrdiff_t>(n));
}
