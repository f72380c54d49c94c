#include "Core/Compression.h"

#include "Core/TextError.h"
#include "Core/ZlibPieces.h"

#include <zlib.h>

#include <algorithm>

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

struct DeflateStream {
    z_stream stream{};
    DeflateStream() {
        if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw TextError("Deflate error: init");
    }
    ~DeflateStream() { deflateEnd(&stream); }
};

struct InflateStream {
    z_stream stream{};
    InflateStream() {
        if (inflateInit(&stream) != Z_OK) throw TextError("Inflate error: init");
    }
    ~InflateStream() { inflateEnd(&stream); }
};

} // namespace

Bytes deflatedInPieces(ByteView data, std::size_t pieceLimit) {
    DeflateStream deflater;
    z_stream& stream = deflater.stream;
    Bytes output(deflateBound(&stream, static_cast<uLong>(data.size())));
    // zlib reads its input through a non-const pointer but never writes it.
    auto* input = const_cast<Bytef*>(data.data());
    std::size_t consumed = 0, produced = 0;
    for (;;) {
        stream.next_in = input + consumed;
        stream.avail_in = piece(data.size() - consumed, pieceLimit);
        stream.next_out = output.data() + produced;
        stream.avail_out = piece(output.size() - produced, pieceLimit);
        const bool last = consumed + stream.avail_in == data.size();
        const uInt offeredIn = stream.avail_in, offeredOut = stream.avail_out;
        const int result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        consumed += offeredIn - stream.avail_in;
        produced += offeredOut - stream.avail_out;
        if (result == Z_STREAM_END) break;
        if (result != Z_OK) throw TextError("Deflate error: " + zlibFailure(stream, result));
    }
    output.resize(produced);
    return output;
}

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

Bytes deflated(ByteView data) { return deflatedInPieces(data, zlibPieceLimit); }

Bytes inflated(ByteView data) { return inflatedInPieces(data, zlibPieceLimit); }
