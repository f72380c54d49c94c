#include "Core/Compression.h"

#include "Core/TextError.h"
#include "Core/ZlibPieces.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace {

constexpr std::size_t inflateChunkSize = 1048576;

// zlib's message for the stream, or the name of the result code when it gave none.
std::string zlibFailure(const z_stream& stream, int result) {
    if (stream.msg && *stream.msg) return stream.msg;
    const char* name = zError(result);
    return name && *name ? name : "error " + std::to_string(result);
}

uInt piece(std::size_t remaining, std::size_t pieceLimit) {
    return static_cast<uInt>(std::min({remaining, pieceLimit, zlibPieceLimit}));
}

struct InflateStream {
    z_stream stream{};
    InflateStream() {
        if (inflateInit(&stream) != Z_OK) throw TextError("Inflate error: init");
    }
    ~InflateStream() { inflateEnd(&stream); }
};

struct LibdeflateCompressor {
    explicit LibdeflateCompressor(int level) : compressor(libdeflate_alloc_compressor(level)) {}
    ~LibdeflateCompressor() { libdeflate_free_compressor(compressor); }
    LibdeflateCompressor(const LibdeflateCompressor&) = delete;
    LibdeflateCompressor& operator=(const LibdeflateCompressor&) = delete;
    libdeflate_compressor* compressor;
};

// zlib's default level, which libdeflate marks in the stream header as zlib does (0x78 0x9C).
constexpr int defaultLevel = 6;
constexpr int fastLevel = 1;

struct LibdeflateDecompressor {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    ~LibdeflateDecompressor() { libdeflate_free_decompressor(decompressor); }
};

// One of each per thread: the tables are large, and no state outlives a call.
libdeflate_compressor* threadCompressor(DeflateLevel level) {
    if (level == DeflateLevel::fast) {
        thread_local LibdeflateCompressor fast(fastLevel);
        return fast.compressor;
    }
    thread_local LibdeflateCompressor standard(defaultLevel);
    return standard.compressor;
}

libdeflate_decompressor* threadDecompressor() {
    thread_local LibdeflateDecompressor made;
    return made.decompressor;
}

/// The whole stream decoded in one call, or none when the stream is cut, damaged or followed by
/// nothing that libdeflate accepts; zlib then decides, with its partial output and its texts.
std::optional<Bytes> inflatedWhole(ByteView data) {
    libdeflate_decompressor* decompressor = threadDecompressor();
    if (!decompressor) return std::nullopt;
    // Objects mostly shrink to a third or less; the guess grows until the content fits.
    std::size_t capacity = std::max<std::size_t>(data.size() * 4, 4096);
    for (;;) {
        auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        std::size_t used = 0, produced = 0;
        auto result = libdeflate_zlib_decompress_ex(decompressor, data.data(), data.size(), buffer.get(), capacity,
                                                    &used, &produced);
        if (result == LIBDEFLATE_SUCCESS) return Bytes(buffer.get(), buffer.get() + produced);
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity > std::numeric_limits<std::size_t>::max() / 2)
            return std::nullopt;
        capacity *= 2;
    }
}

} // namespace

Bytes inflatedInPieces(ByteView data, std::size_t pieceLimit) {
    if (data.empty()) return {};
    InflateStream inflater;
    z_stream& stream = inflater.stream;
    // zlib writes straight into the output, which grows one 1 MiB chunk at a time.
    Bytes output;
    std::size_t produced = 0;
    auto* input = const_cast<Bytef*>(data.data());
    std::size_t consumed = 0;
    for (;;) {
        output.resize(produced + inflateChunkSize);
        stream.next_in = input + consumed;
        stream.avail_in = piece(data.size() - consumed, pieceLimit);
        stream.next_out = output.data() + produced;
        stream.avail_out = static_cast<uInt>(inflateChunkSize);
        const uInt offered = stream.avail_in;
        const int result = inflate(&stream, Z_NO_FLUSH);
        consumed += offered - stream.avail_in;
        produced += inflateChunkSize - stream.avail_out;
        if (result == Z_STREAM_END) break;
        // No progress was possible: the input ended before the stream did.
        if (result == Z_BUF_ERROR) break;
        if (result != Z_OK) throw TextError("Inflate error: " + zlibFailure(stream, result));
        // With room left over, zlib has written all that the input holds.
        if (consumed == data.size() && stream.avail_out > 0) break;
    }
    output.resize(produced);
    return output;
}

Bytes deflated(ByteView data, DeflateLevel level) {
    libdeflate_compressor* compressor = threadCompressor(level);
    if (!compressor) throw TextError("Deflate error: init");
    // zlib's stream of no content: one empty fixed-code block; libdeflate would write a stored one.
    if (data.empty()) return {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    Bytes output(libdeflate_zlib_compress_bound(compressor, data.size()));
    std::size_t produced = libdeflate_zlib_compress(compressor, data.data(), data.size(), output.data(), output.size());
    // The bound always fits; a zero would mean the library broke its promise.
    if (produced == 0) throw TextError("Deflate error: output does not fit");
    output.resize(produced);
    return output;
}

Bytes inflated(ByteView data) {
    if (data.empty()) return {};
    if (auto whole = inflatedWhole(data)) return std::move(*whole);
    return inflatedInPieces(data, zlibPieceLimit);
}
