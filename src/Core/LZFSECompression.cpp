#include "Core/Compression.h"

#include "Core/TextError.h"
#include "platform/lzfse/LZFSE.h"

#include <algorithm>

namespace {

constexpr std::size_t lzfseChunkSize = 4096;
// Most of the output made ready (zeroed) at a time, so that it is still in the cache when filled.
constexpr std::size_t lzfseGrowthLimit = std::size_t(1) << 20;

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
    // The codec writes straight into the output. Reserved ahead from what the input announces, it
    // is never moved then; otherwise its capacity doubles, so that the bytes made so far are not
    // copied again for every chunk.
    const std::size_t announced = step.announcedSize ? step.announcedSize(input) : 0;
    Bytes output;
    output.reserve(announced + lzfseChunkSize);
    std::size_t produced = 0;
    for (;;) {
        if (output.size() - produced < lzfseChunkSize) {
            std::size_t size = produced + std::clamp(produced, lzfseChunkSize, lzfseGrowthLimit);
            // Within the capacity while a chunk fits there: growing past it would move everything.
            if (output.capacity() - produced >= lzfseChunkSize) size = std::min(size, output.capacity());
            output.resize(size);
        }
        const std::size_t room = output.size() - produced;
        stream.dstPtr = output.data() + produced;
        stream.dstSize = room;
        const lzfse::Status status = lzfse::streamProcess(stream, step.flags);
        if (status == lzfse::Status::error) throw TextError(step.failure);
        const std::size_t made = room - stream.dstSize;
        produced += made;
        // Nothing made: the stream is complete, or its input ended before the end marker.
        if (status == lzfse::Status::end || made == 0) break;
    }
    output.resize(produced);
    // An announcement far above the result (a cut or damaged stream) leaves no large spare room.
    if (output.capacity() - produced > std::max(produced, lzfseChunkSize)) output.shrink_to_fit();
    return output;
}

const LZFSEStep lzfseEncodeStep{
    [](lzfse::Stream& stream) {
        if (lzfse::streamInit(stream, lzfse::Operation::encode) != lzfse::Status::ok)
            throw TextError("Compression error: init");
    },
    lzfse::finalizeFlag, "Compression error", nullptr};

const LZFSEStep lzfseDecodeStep{
    [](lzfse::Stream& stream) {
        if (lzfse::streamInit(stream, lzfse::Operation::decode) != lzfse::Status::ok)
            throw TextError("Decompression error: init");
    },
    0, "Decompression error",
    [](ByteView input) { return lzfse::decodedSizeHint(input.data(), input.size()); }};

Bytes lzfseCompressed(ByteView data) { return lzfseStream(data, lzfseEncodeStep); }

Bytes lzfseDecompressed(ByteView data) { return lzfseStream(data, lzfseDecodeStep); }
