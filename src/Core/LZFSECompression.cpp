#include "Core/Compression.h"

#include "Core/TextError.h"

namespace {

constexpr std::size_t lzfseChunkSize = 4096;

} // namespace

Bytes lzfseStream(ByteView input, const LZFSEStep& step) {
    if (input.empty()) return {};
    Bytes output;
    std::uint8_t chunk[lzfseChunkSize];
    lzfse::Stream stream;
    step.initialise(stream);
    struct Destroy {
        lzfse::Stream& stream;
        ~Destroy() { lzfse::streamDestroy(stream); }
    } destroy{stream};
    stream.srcPtr = input.data();
    stream.srcSize = input.size();
    for (;;) {
        stream.dstPtr = chunk;
        stream.dstSize = lzfseChunkSize;
        const std::size_t sourceBefore = stream.srcSize;
        const lzfse::Status status = lzfse::streamProcess(stream, step.flags);
        if (status == lzfse::Status::error) throw TextError(step.failure);
        const std::size_t produced = lzfseChunkSize - stream.dstSize;
        output.insert(output.end(), chunk, chunk + produced);
        if (status == lzfse::Status::end) break;
        // A call that moved nothing means the input ended before the end-of-stream marker.
        if (produced == 0 && stream.srcSize == sourceBefore) break;
    }
    return output;
}

const LZFSEStep lzfseEncodeStep{
    [](lzfse::Stream& stream) {
        if (lzfse::streamInit(stream, lzfse::Operation::encode) != lzfse::Status::ok)
            throw TextError("Compression error: init");
    },
    lzfse::finalizeFlag, "Compression error"};

const LZFSEStep lzfseDecodeStep{
    [](lzfse::Stream& stream) {
        if (lzfse::streamInit(stream, lzfse::Operation::decode) != lzfse::Status::ok)
            throw TextError("Decompression error: init");
    },
    0, "Decompression error"};

Bytes lzfseCompressed(ByteView data) { return lzfseStream(data, lzfseEncodeStep); }

Bytes lzfseDecompressed(ByteView data) { return lzfseStream(data, lzfseDecodeStep); }
