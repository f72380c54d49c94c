#include "Core/TextError.h"
#include "Core/Trace.h"
#include "server/Constants.h"
#include "server/GitSocket.h"

#include <algorithm>
#include <cstring>

namespace {

// Widened before shifting: a plain byte promotes to signed int, where a shift by 24 can reach the
// sign bit.
std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

TextError inflateError(const z_stream& stream, int result) {
    return TextError(std::string("Inflate error: ") + (stream.msg ? stream.msg : zError(result)));
}

} // namespace

std::uint32_t GitSocket::readPackHeader() {
    fill(12);
    const std::uint8_t* header = recvBuf.data() + recvBufOffset;
    recvBufOffset += 12;
    recvBufSize -= 12;
    if (std::memcmp(header, packSignature.data(), 4) != 0) throw TextError("Invalid pack signature");
    std::uint32_t version = bigEndian32(header + 4);
    if (version != 2) throw TextError("Invalid pack version: " + std::to_string(version));
    std::uint32_t count = bigEndian32(header + 8);
    trace(TraceModule::gitRequest, "pack: " + std::to_string(count) + " objects");
    return count;
}

std::uint8_t GitSocket::readByte() {
    fill(1);
    --recvBufSize;
    return recvBuf[recvBufOffset++];
}

PackObjectHeader GitSocket::readObjectHeader() {
    std::uint8_t byte = readByte();
    unsigned typeNumber = (byte >> 4) & 7;
    if (typeNumber == 5) throw TextError("Invalid pack object header");
    auto type = static_cast<ObjectType>(typeNumber);
    std::uint64_t size = byte & 0x0F;
    unsigned shift = 4;
    while (byte & 0x80) {
        // The shift is checked before the byte is used: 60 bits of size at most, never an overflow.
        if (shift + 7 > 63) throw TextError("Invalid pack object header");
        byte = readByte();
        size += std::uint64_t{byte & 0x7Fu} << shift;
        shift += 7;
    }
    return {type, size};
}

std::uint64_t GitSocket::readBaseDistance() {
    // Seven bits per byte, most significant group first; each further byte also adds one, so
    // that every distance has one spelling.
    std::uint8_t byte = readByte();
    std::uint64_t distance = byte & 0x7Fu;
    while (byte & 0x80) {
        if (distance >= (std::uint64_t{1} << 56)) throw TextError("Invalid ofs_delta base distance");
        byte = readByte();
        distance = ((distance + 1) << 7) | (byte & 0x7Fu);
    }
    return distance;
}

Bytes GitSocket::readObject(std::uint64_t size) {
    if (size > maxObjectSize) {
        throw TextError("Object size of " + std::to_string(size) + " exceeds maximum of " +
                        std::to_string(maxObjectSize));
    }
    if (inflateReset(&zStream) != Z_OK) throw TextError("Inflate error: inflateReset");
    // The declared size is the client's claim: the buffer grows with what inflates, doubling,
    // so that a short entry claiming gigabytes holds little memory.
    Bytes output(static_cast<std::size_t>(std::min<std::uint64_t>(size, objectBufferAhead)));
    // zlib refuses a null output pointer even with no room, which an empty buffer may give.
    std::uint8_t spare = 0;
    zStream.next_out = output.empty() ? &spare : output.data();
    zStream.avail_out = static_cast<uInt>(output.size());
    for (;;) {
        if (recvBufSize == 0) receiveSome();
        zStream.next_in = recvBuf.data() + recvBufOffset;
        zStream.avail_in = static_cast<uInt>(recvBufSize);
        int result = inflate(&zStream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) throw inflateError(zStream, result);
        // What follows the zlib stream stays buffered: it begins the next header or the trailer.
        std::size_t consumed = recvBufSize - zStream.avail_in;
        recvBufOffset += consumed;
        recvBufSize -= consumed;
        if (result == Z_STREAM_END) {
            if (zStream.total_out != size) throw TextError("Inflate error: truncated output");
            return output;
        }
        if (zStream.avail_out == 0 && output.size() < size) {
            std::size_t filled = output.size();
            output.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{filled} * 2)));
            zStream.next_out = output.data() + filled;
            zStream.avail_out = static_cast<uInt>(output.size() - filled);
        }
    }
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
    // Pending bytes must leave first to keep the order. With a limit of 995, 900 pending and 1200
    // new, 95 complete the packet, 995 go out directly and 110 stay pending.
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
    // The digest may push the buffer past one packet: 990 pending plus 20 make 1010, which needs
    // two chunks at a limit of 995.
    packBuffer_.insert(packBuffer_.end(), digest.begin(), digest.end());
    while (!packBuffer_.empty()) sendSideBandChunk(*sideBandLimit_);
}

// The inverse of readObjectHeader. Type 1 with size 165 starts as 0x15, gains the continuation bit
// because 10 remains, and yields 0x95 0x0A; a size below 16 takes one byte.
Bytes packObjectHeader(ObjectType type, std::uint64_t size) {
    Bytes header;
    std::uint8_t byte = static_cast<std::uint8_t>(static_cast<unsigned>(type) << 4 | (size & 0x0F));
    size >>= 4;
    while (size > 0) {
        header.push_back(byte | 0x80);
        byte = size & 0x7F;
        size >>= 7;
    }
    header.push_back(byte);
    return header;
}
