#pragma once

#include "Core/Bytes.h"
#include "Core/Object.h"
#include "Core/SHA1.h"
#include "server/Capability.h"
#include "server/PackEntry.h"
#include "server/Socket.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

/// One git connection: its receive buffer, and pkt-lines, side-band and the pack stream in both
/// directions, read and written there with the codecs of PktLine and PackEntry.
///
/// It has no lock: one thread reads; writers take turns (the worker hands writing over to the
/// back end's threads while it waits, and those call one at a time).
class GitSocket : public Socket {
public:
    /// Throws "Inflate error: init" when zlib cannot set up its stream.
    explicit GitSocket(int sock);

    /// The client's capabilities, stored by the service as soon as it has read them.
    std::set<Capability> capabilities;

    /// One recv() into the free part of the receive buffer; recv's result.
    long receiveMore();
    /// Exactly count bytes (at most 4096) from the connection; throws "EOF" when it ends first.
    Bytes readBytes(std::size_t count);

    /// The payload of the next pkt-line without line breaks at its ends, or flushPkt.
    std::string readPktLine();
    /// One pkt-line with the text as payload, in one send; flushPkt writes "0000".
    void writePktLine(std::string_view text);

    /// Fixes the band-1 packet size from the capabilities: 65515, 995 or none.
    void enableSideBand();
    std::optional<std::size_t> sideBandLimit() const { return sideBandLimit_; }
    /// A band-2 line when side-band is on and the client did not ask for quiet.
    void sendProgress(std::string_view text);
    /// One band-1 packet of at most limit bytes from the front of the pack buffer.
    void sendSideBandChunk(std::size_t limit);
    /// Removes n bytes from the front of the pack buffer.
    void dropSentBytes(std::size_t n);
    /// Pack bytes waiting for a full band-1 packet.
    ByteView packBuffer() const { return packBuffer_; }

    /// Starts a running SHA-1 of the bytes read from here on, for a pack's trailer.
    void startInputHash();
    /// How many bytes were read since startInputHash().
    std::uint64_t inputPosition() const;
    /// The SHA-1 of the bytes read since startInputHash(); the hashing ends.
    SHA1Digest finishInputHash();

    /// Reads and checks the 12-byte pack header; the object count.
    std::uint32_t readPackHeader();
    PackObjectHeader readObjectHeader();
    /// How far before its own entry an offset delta's base entry begins: the number that
    /// follows an offset delta's header.
    std::uint64_t readBaseDistance();
    /// The next object's content, inflated straight from the receive buffer; exactly size bytes.
    /// Memory follows the bytes that arrive, not the size declared.
    Bytes readObject(std::uint64_t size);
    /// Adds bytes to the outgoing pack: sent at once, or in full band-1 packets.
    void writePackData(ByteView bytes);
    /// Writes the SHA-1 trailer and sends every buffered pack byte.
    void finishPack();

private:
    /// The buffered bytes not read yet.
    ByteView unread() const { return ByteView(recvBuf.data() + recvBufOffset, recvBufSize); }
    /// Marks n unread bytes as read.
    void consume(std::size_t n) {
        recvBufOffset += n;
        recvBufSize -= n;
    }
    /// Receives until count unread bytes are buffered.
    void fill(std::size_t count);
    /// Receives at least one more byte after moving the unread ones to the front.
    void receiveSome();
    /// The value the decoder finds at the front of the unread bytes, receiving until it has enough.
    template <typename Value>
    Value readDecoded(Decoded<Value> (*decode)(ByteView));
    void sendBand1Packet(ByteView data);

    std::optional<std::size_t> sideBandLimit_;
    /// Whether the last receive took all the client had sent, so that it may be waiting for us.
    bool caughtUp = true;
    /// Inflates incoming pack objects out of the receive buffer.
    PackObjectInflater zStream;
    Bytes packBuffer_;
    SHA1Context packHash;
    // The incoming bytes are hashed a receive buffer at a time, when read bytes are moved out of
    // it: inputHashed counts what went in, inputHashMark is where the unhashed read bytes begin.
    std::optional<SHA1Context> inputHash;
    std::uint64_t inputHashed = 0;
    std::size_t inputHashMark = 0;
};
