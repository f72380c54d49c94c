#include "Core/Compression.h"

#include "Core/TextError.h"

namespace {

constexpr std::size_t lzfseChunkSize = 4096;

} // namespace

Bytes lzfseStream(ByteView input, const LZFSEStep& step) {
    if (input.empty()) return {};
    lzfse::Stream stream;
    step.initialise(stream);
    struct Destroy {
        lzfse::Stream& stream;
        ~Destroy() { lzfse::streamDestroy(stream); }
    } destroy{stream};
    stream.srcPtr = input.data();
    stream.srcSize = input.size();
    // The codec writes straight into the output, which grows one 4096-byte chunk at a time.
    Bytes output;
    std::size_t produced = 0;
    for (;;) {
        output.resize(produced + lzfseChunkSize);
        stream.dstPtr = output.data() + produced;
        stream.dstSize = lzfseChunkSize;
        const lzfse::Status status = lzfse::streamProcess(stream, step.flags);
        if (status == lzfse::Status::error) throw TextError(step.failure);
        const std::size_t made = lzfseChunkSize - stream.dstSize;
        produced += made;
        // Nothing made: the stream is complete, or its input ended before the end marker.
        if (status == lzfse::Status::end || made == 0) break;
    }
    output.resize(produced);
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
