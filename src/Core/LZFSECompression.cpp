#include "Core/Compression.h"

#include "Core/TextError.h"
#include "platform/lzfse/LZFSE.h"

#include <algorithm>

namespace {

constexpr std::size_t lzfseChunkSize = 4096;
// Most of the output made ready (zeroed) at a time, so that it is still in the cache when filled.
constexpr std::size_t lzfseGrowthLimit = std::size_t(1) << 20;

} // namespace

LZFSERun::LZFSERun(ByteView input, const LZFSEStep& step) : step_(step), ended_(input.empty()) {
    if (ended_) return;
    step_.initialise(stream_);
    stream_.srcPtr = input.data();
    stream_.srcSize = input.size();
}

LZFSERun::~LZFSERun() {
    if (!ended_) lzfse::streamDestroy(stream_);
}

std::size_t LZFSERun::process(std::uint8_t* out, std::size_t room) {
    if (ended_) return 0;
    stream_.dstPtr = out;
    stream_.dstSize = room;
    const lzfse::Status status = lzfse::streamProcess(stream_, step_.flags);
    if (status == lzfse::Status::error) throw TextError(step_.failure);
    const std::size_t made = room - stream_.dstSize;
    if (status == lzfse::Status::end || made == 0) {
        lzfse::streamDestroy(stream_);
        ended_ = true;
    }
    return made;
}

Bytes lzfseStream(ByteView input, const LZFSEStep& step) {
    if (input.empty()) return {};
    LZFSERun run(input, step);
    // The codec writes straight into the output. Reserved ahead from what the input announces, it
    // is never moved then; otherwise its capacity doubles, so that the bytes made so far are not
    // copied again for every chunk.
    const std::size_t announced = step.announcedSize ? step.announcedSize(input) : 0;
    Bytes output;
    output.reserve(announced + lzfseChunkSize);
    std::size_t produced = 0;
    while (!run.ended()) {
        if (output.size() - produced < lzfseChunkSize) {
            std::size_t size = produced + std::clamp(produced, lzfseChunkSize, lzfseGrowthLimit);
            // Within the capacity while a chunk fits there: growing past it would move everything.
            if (output.capacity() - produced >= lzfseChunkSize) size = std::min(size, output.capacity());
            output.resize(size);
        }
        produced += run.process(output.data() + produced, output.size() - produced);
    }
    output.resize(produced);
    // An announcement far above the result (a cut or damaged stream) leaves no large spare room.
    if (output.capacity() - produced > std::max(produced, lzfseChunkSize)) output.shrink_to_fit();
    return output;
}

const LZFSEStep lzfseEncodeStep{[](lzfse::Stream& stream) {
                                    if (lzfse::streamInit(stream, lzfse::Operation::encode) != lzfse::Status::ok)
                                        throw TextError("Compression error: init");
                                },
                                lzfse::finalizeFlag, "Compression error", nullptr};

const LZFSEStep lzfseDecodeStep{[](lzfse::Stream& stream) {
                                    if (lzfse::streamInit(stream, lzfse::Operation::decode) != lzfse::Status::ok)
                                        throw TextError("Decompression error: init");
                                },
                                0, "Decompression error",
                                [](ByteView input) { return lzfse::decodedSizeHint(input.data(), input.size()); }};

Bytes lzfseCompressed(ByteView data) { return lzfseStream(data, lzfseEncodeStep); }

Bytes lzfseDecompressed(ByteView data) { return lzfseStream(data, lzfseDecodeStep); }
