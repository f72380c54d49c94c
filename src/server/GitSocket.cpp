/*
 * Reads and writes the git protocol on one socket. Incoming bytes pass through one buffer: fill or
 * receiveSome brings them in, a decoder looks at the unread front and consume moves past it, so
 * views of the buffer hold only until the next receive. While an input hash runs, bytes already
 * read are hashed before they are moved out. Outgoing pack bytes are hashed, then sent raw or cut
 * into side-band packets; enableSideBand has to come before them and finishPack after the last.
 */
#include "server/GitSocket.h"
#include <netinet/in.h>
#include <netinet/tcp.h>

#include "Core/TextError.h"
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

GitSocket::GitSocket(int sock) : Socket(sock) {}

long GitSocket::receiveMore() {
    // The free part begins at recvBufSize only while the unread bytes sit at the front, as
    // receiveSome arranges first.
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
    // Must come before the move, which overwrites the read bytes. With the mark at 10 and the
    // offset at 30, 20 bytes are hashed and counted; both then become 0, so inputPosition stays
    // the same.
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
        // 0 means the peer closed its side, not that the buffer is full: fill and readObject
        // receive only while there is room.
        if (received == 0) throw TextError("EOF");
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw TextError(systemErrorText(errno));
    }
}

void GitSocket::startInputHash() {
    inputHash.emplace();
    inputHashed = 0;
    // Bytes read earlier may still lie in the buffer; the mark keeps them out of the hash.
    inputHashMark = recvBufOffset;
}

std::uint64_t GitSocket::inputPosition() const { return inputHashed + (recvBufOffset - inputHashMark); }

SHA1Digest GitSocket::finishInputHash() {
    // Takes in what was consumed since the last receive. This has to run before the pack's trailer
    // is read, or the trailer would be hashed too.
    inputHash->update(ByteView(recvBuf.data() + inputHashMark, recvBufOffset - inputHashMark));
    SHA1Digest digest = inputHash->final();
    inputHash.reset();
    return digest;
}

void GitSocket::fill(std::size_t count) {
    // A larger count could never be buffered: with no room left, recv would return 0 and look like
    // the end of the connection.
    if (count > receiveBufferSize) {
        throw TextError("Read size of " + std::to_string(count) + " exceeds maximum of " +
                        std::to_string(receiveBufferSize));
    }
    while (recvBufSize < count) receiveSome();
}

template <typename Value>
Value GitSocket::readDecoded(Decoded<Value> (*decode)(ByteView)) {
    for (;;) {
        Decoded<Value> decoded = decode(unread());
        if (decoded.value) {
            consume(decoded.size);
            return std::move(*decoded.value);
        }
        // A decoder has to ask for more than is buffered, or fill returns at once and the loop
        // never ends.
        fill(decoded.size);
    }
}

Bytes GitSocket::readBytes(std::size_t count) {
    fill(count);
    ByteView bytes = unread().first(count);
    Bytes copy(bytes.begin(), bytes.end());
    consume(count);
    return copy;
}

std::string GitSocket::readPktLine() {
    fill(pktLengthSize);
    std::optional<std::size_t> payloadSize = decodePktLength(unread().first(pktLengthSize));
    // Taken off before the payload is fetched, so that the payload alone may fill the buffer.
    consume(pktLengthSize);
    if (!payloadSize) {
        traceGit(TraceModule::gitRequest, [] { return std::string("0000"); });
        return std::string(flushPkt);
    }
    fill(*payloadSize);
    std::string line = decodePktPayload(unread().first(*payloadSize));
    consume(*payloadSize);
    traceGit(TraceModule::gitRequest, [&] { return debugDescription(line); });
    return line;
}

void GitSocket::writePktLine(std::string_view text) {
    Bytes line;
    appendPktLine(text, line);
    traceGit(TraceModule::gitReply, [&] { return text == flushPkt ? std::string("0000") : debugDescription(text); });
    send(line);
}

void GitSocket::enableSideBand() {
    // The larger packets win when the client names both.
    if (capabilities.contains(Capability::sideBand64k))
        sideBandLimit_ = sideBand64kDataLimit;
    else if (capabilities.contains(Capability::sideBand))
        sideBandLimit_ = sideBandDataLimit;
    else
        sideBandLimit_.reset();
}

void GitSocket::sendProgress(std::string_view text) {
    bool sideBand = capabilities.contains(Capability::sideBand) || capabilities.contains(Capability::sideBand64k);
    if (!sideBand || capabilities.contains(Capability::quiet)) return;
    std::string line(1, static_cast<char>(SideBand::progress));
    line += text;
    writePktLine(line);
}

void GitSocket::sendBand1Packet(ByteView data) {
    send(sideBandHeader(SideBand::data, data.size()));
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

std::uint32_t GitSocket::readPackHeader() {
    fill(packHeaderSize);
    std::uint32_t count = decodePackHeader(unread().first(packHeaderSize));
    consume(packHeaderSize);
    trace(TraceModule::gitRequest, "pack: " + std::to_string(count) + " objects");
    return count;
}

PackObjectHeader GitSocket::readObjectHeader() { return readDecoded(&decodePackObjectHeader); }

std::uint64_t GitSocket::readBaseDistance() { return readDecoded(&decodeBaseDistance); }

Bytes GitSocket::readObject(std::uint64_t size) {
    zStream.start(size);
    while (!zStream.finished()) {
        // The stream may end within what is buffered, so it receives only when nothing is left;
        // waiting for more could block for good.
        if (recvBufSize == 0) receiveSome();
        // What follows the zlib stream stays buffered: it begins the next header or the trailer.
        consume(zStream.inflate(unread()));
    }
    return zStream.take();
}

void GitSocket::writePackData(ByteView bytes) {
    packHash.update(bytes);
    if (!sideBandLimit_) {
        send(bytes);
        return;
    }
    // Full packets go straight from the caller's bytes; only a remainder shorter than one packet
    // is copied into the pack buffer.
    std::size_t limit = *sideBandLimit_;
    // Earlier calls left the buffer shorter than one packet, so the subtraction does not wrap.
    // With a limit of 995, 400 bytes buffered and 2000 arriving, 595 complete a packet, 995 go out
    // directly and 410 stay.
    if (!packBuffer_.empty()) {
        std::size_t take = std::min(limit - packBuffer_.size(), bytes.size());
        packBuffer_.insert(packBuffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (packBuffer_.size() < limit) return;
        sendSideBandChunk(limit);
    }
    while (bytes.size() >= limit) {
        sendBand1Packet(bytes.first(limit));
        bytes = bytes.subspan(limit);
    }
    packBuffer_.insert(packBuffer_.end(), bytes.begin(), bytes.end());
}

void GitSocket::finishPack() {
    SHA1Digest digest = packHash.final();
    if (!sideBandLimit_) {
        send(digest);
        return;
    }
    // The trailer may straddle packets: with a limit of 995, 990 buffered bytes and the 20 of the
    // digest go out as 995 and 15.
    packBuffer_.insert(packBuffer_.end(), digest.begin(), digest.end());
    while (!packBuffer_.empty()) sendSideBandChunk(*sideBandLimit_);
}
