/*
 * Gives the LZFSE tests their shared tools: loading stored vectors, running a stream to its finish
 * and building little-endian bytes by hand. drive owns its stream from streamInit to streamDestroy
 * and returns only the collected result.
 */
#pragma once

#include "RandomBytes.h"
#include "platform/lzfse/LZFSEStream.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace lzfsetest {

using Bytes = std::vector<std::uint8_t>;

inline std::string vectorPath(const std::string& name) { return std::string(VORLANE_TESTDATA_DIR) + "/lzfse/" + name; }

inline Bytes readVector(const std::string& name) {
    std::ifstream in(vectorPath(name), std::ios::binary);
    // Throwing fails the test at once, where an empty result could pass for a valid empty vector.
    if (!in) throw std::runtime_error("missing test vector " + name);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Result of driving a stream the way the whole-buffer callers do.
struct Driven {
    Bytes output;
    lzfse::Status last = lzfse::Status::ok;
    // Counts the last call too, even when it failed or produced nothing.
    std::size_t calls = 0;
};

/// Hands the whole source once and drains the output `chunk` bytes at a time; stops
/// after a call that produced nothing, after `end`, or after `error`.
inline Driven drive(lzfse::Operation operation, const Bytes& source, std::size_t chunk, int flags) {
    Driven d;
    lzfse::Stream stream;
    if (lzfse::streamInit(stream, operation) != lzfse::Status::ok) {
        d.last = lzfse::Status::error;
        return d;
    }
    Bytes buffer(chunk);
    stream.srcPtr = source.data();
    stream.srcSize = source.size();
    for (;;) {
        stream.dstPtr = buffer.data();
        stream.dstSize = chunk;
        d.last = lzfse::streamProcess(stream, flags);
        ++d.calls;
        // Bytes written by the failing call are not collected.
        if (d.last == lzfse::Status::error) break;
        std::size_t produced = chunk - stream.dstSize;
        d.output.insert(d.output.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(produced));
        // An ok status with no output means that the source has run out; going on would loop for
        // ever.
        if (produced == 0 || d.last == lzfse::Status::end) break;
    }
    lzfse::streamDestroy(stream);
    return d;
}

inline bool isPrefix(const Bytes& prefix, const Bytes& whole) {
    // The size test must come first, since std::equal reads as many bytes from `whole` as `prefix`
    // has.
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

inline void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace lzfsetest
