/*
 * Builds packs byte by byte for the tests and takes side-band output apart. A pack is a header,
 * one entry per object and a 20-byte SHA-1, which callers append themselves.
 */
#pragma once

#include "Core/Bytes.h"
#include "Core/Object.h"
#include "SocketTestSupport.h"
#include "server/GitSocket.h"
#include "support/PktLines.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

/// Pack stream bytes as a client sends them, and side-band streams taken apart.

inline Bytes zlibStream(ByteView data) {
    // compress2 takes the buffer's capacity in length and leaves the bytes used there, hence the
    // resize afterwards.
    uLongf length = compressBound(data.size());
    Bytes out(length);
    if (compress2(out.data(), &length, data.data(), data.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("compress2");
    }
    out.resize(length);
    return out;
}

inline Bytes packHeader(std::uint32_t count, std::uint32_t version = 2) {
    Bytes header = toBytes("PACK");
    for (std::uint32_t value : {version, count}) {
        // Most significant byte first: a count of 7 goes out as 00 00 00 07.
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return header;
}

inline Bytes packEntry(ObjectType type, ByteView content) {
    return concat({packObjectHeader(type, content.size()), zlibStream(content)});
}

struct Band {
    int band;
    Bytes data;
};

/// The pkt-lines of a side-band stream: band number and payload; a flush-pkt is band 0.
inline std::vector<Band> demultiplex(ByteView stream) {
    std::vector<Band> packets;
    for (const auto& payload : pktLinePayloads(stream)) {
        if (!payload) {
            packets.push_back({0, {}});
            continue;
        }
        // The first payload byte is the band number; an empty payload would make substr(1) throw.
        packets.push_back({static_cast<std::uint8_t>((*payload)[0]), toBytes(std::string_view(*payload).substr(1))});
    }
    return packets;
}
