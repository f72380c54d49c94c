/*
 * Decodes and encodes the pieces of a Git pack and inflates its objects, without doing any reading
 * of its own. The two decoders of variable length hold no state: given too few bytes they answer
 * how many they need, and the caller tries again from the same front with more. PackObjectInflater
 * does keep state between calls: start, then inflate with further input until finished, then take,
 * and start again for the next object.
 */
#include "server/PackEntry.h"

#include "Core/TextError.h"
#include "server/Constants.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           std::uint32_t{bytes[3]};
}

TextError inflateError(const z_stream& stream, int result) {
    return TextError(std::string("Inflate error: ") + (stream.msg ? stream.msg : zError(result)));
}

} // namespace

std::uint32_t decodePackHeader(ByteView header) {
    if (std::memcmp(header.data(), packSignature.data(), 4) != 0) throw TextError("Invalid pack signature");
    std::uint32_t version = bigEndian32(header.data() + 4);
    if (version != 2) throw TextError("Invalid pack version: " + std::to_string(version));
    return bigEndian32(header.data() + 8);
}

// The first byte holds the type and the low 4 size bits, and further bytes add higher bits. 0x95
// 0x0A is type 1 with size 5 + (10 << 4) = 165; with just 0x95 at hand the answer is needs(2).
Decoded<PackObjectHeader> decodePackObjectHeader(ByteView bytes) {
    if (bytes.empty()) return Decoded<PackObjectHeader>::needs(1);
    std::uint8_t byte = bytes[0];
    unsigned typeNumber = (byte >> 4) & 7;
    if (typeNumber == 5) throw TextError("Invalid pack object header");
    std::uint64_t size = byte & 0x0F;
    unsigned shift = 4;
    std::size_t used = 1;
    while (byte & 0x80) {
        // The shift is checked before the byte is used: 60 bits of size at most, never an overflow.
        if (shift + 7 > 63) throw TextError("Invalid pack object header");
        if (used == bytes.size()) return Decoded<PackObjectHeader>::needs(used + 1);
        byte = bytes[used++];
        size += std::uint64_t{byte & 0x7Fu} << shift;
        shift += 7;
    }
    return Decoded<PackObjectHeader>::taken({static_cast<ObjectType>(typeNumber), size}, used);
}

Bytes packObjectHeader(ObjectType type, std::uint64_t size) {
    Bytes header;
    std::uint8_t byte = static_cast<std::uint8_t>(static_cast<unsigned>(type) << 4 | (size & 0x0F));
    size >>= 4;
    while (size > 0) {
        // A byte is held back until it is known whether size bits remain, as only then is its 0x80
        // bit settled; size 0 gives one byte.
        header.push_back(byte | 0x80);
        byte = size & 0x7F;
        size >>= 7;
    }
    header.push_back(byte);
    return header;
}

Decoded<std::uint64_t> decodeBaseDistance(ByteView bytes) {
    // Seven bits per byte, most significant group first; each further byte also adds one, so
    // that every distance has one spelling.
    if (bytes.empty()) return Decoded<std::uint64_t>::needs(1);
    std::uint8_t byte = bytes[0];
    std::uint64_t distance = byte & 0x7Fu;
    std::size_t used = 1;
    while (byte & 0x80) {
        if (distance >= (std::uint64_t{1} << 56)) throw TextError("Invalid ofs_delta base distance");
        if (used == bytes.size()) return Decoded<std::uint64_t>::needs(used + 1);
        byte = bytes[used++];
        // 0x80 0x00 gives (0 + 1) << 7 = 128, the first distance past the 127 that one byte can
        // hold.
        distance = ((distance + 1) << 7) | (byte & 0x7Fu);
    }
    return Decoded<std::uint64_t>::taken(distance, used);
}

PackObjectInflater::PackObjectInflater() {
    if (inflateInit(&stream) != Z_OK) throw TextError("Inflate error: init");
}

PackObjectInflater::~PackObjectInflater() { inflateEnd(&stream); }

void PackObjectInflater::start(std::uint64_t size) {
    if (size > maxObjectSize) {
        throw TextError("Object size of " + std::to_string(size) + " exceeds maximum of " +
                        std::to_string(maxObjectSize));
    }
    // The reset also sets total_out to 0, which inflate compares with the declared size at the
    // stream's end.
    if (inflateReset(&stream) != Z_OK) throw TextError("Inflate error: inflateReset");
    declared = size;
    finished_ = false;
    // The declared size is the client's claim: the buffer grows with what inflates, doubling,
    // so that a short entry claiming gigabytes holds little memory.
    output = Bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, objectBufferAhead)));
    // zlib refuses a null output pointer even with no room, which an empty buffer may give.
    stream.next_out = output.empty() ? &spare : output.data();
    stream.avail_out = static_cast<uInt>(output.size());
}

std::size_t PackObjectInflater::inflate(ByteView input) {
    // zlib reports a call without progress as Z_BUF_ERROR, which would be thrown below.
    if (input.empty()) return 0;
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
    const uInt offered = stream.avail_in;
    int result = ::inflate(&stream, Z_NO_FLUSH);
    // A stream with more content than declared ends up here: the buffer is not grown past
    // declared, and zlib reports the lack of room as Z_BUF_ERROR.
    if (result != Z_OK && result != Z_STREAM_END) throw inflateError(stream, result);
    std::size_t consumed = offered - stream.avail_in;
    if (result == Z_STREAM_END) {
        if (stream.total_out != declared) throw TextError("Inflate error: truncated output");
        finished_ = true;
        return consumed;
    }
    if (stream.avail_out == 0 && output.size() < declared) {
        std::size_t filled = output.size();
        // For 5 MiB declared the buffer goes 1, 2, 4, 5 MiB. The output pointer is set anew, as
        // resize may move the bytes.
        output.resize(static_cast<std::size_t>(std::min<std::uint64_t>(declared, std::uint64_t{filled} * 2)));
        stream.next_out = output.data() + filled;
        stream.avail_out = static_cast<uInt>(output.size() - filled);
    }
    return consumed;
}
