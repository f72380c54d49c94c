#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/// Whole-buffer LZFSE encoding and decoding.
namespace lzfse {

/// How a decode ended.
enum class DecodeStatus {
    complete,  // the end-of-stream block was reached
    truncated, // the input ended before the end-of-stream block; the output is a prefix
    malformed, // the input is no valid stream; the output is to be dropped
};

/// Output of a whole-buffer decode.
struct DecodeResult {
    std::vector<std::uint8_t> bytes;
    DecodeStatus status = DecodeStatus::malformed;
};

/// A complete stream of `size` bytes at `data`.
std::vector<std::uint8_t> encode(const std::uint8_t* data, std::size_t size);

/// A stream of a text that comes piece by piece, held a part at a time: each part of `partSize`
/// bytes goes to the sink as blocks once it has gathered (its matches reaching into the part
/// before, as a whole-buffer encode's segments do), the end marker after the last. A text that
/// never fills a part is encoded as encode() does it, byte for byte.
class PieceEncoder {
public:
    using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;

    static constexpr std::size_t defaultPartSize = std::size_t(64) << 20;

    explicit PieceEncoder(Sink sink, std::size_t partSize = defaultPartSize);
    void write(const std::uint8_t* data, std::size_t size);
    /// Encodes what is left and ends the stream; nothing may be written afterwards.
    void finish();

private:
    /// Encodes `size` bytes from `held` on as blocks for the sink, and keeps the window after them.
    void emitPart(std::size_t size);

    Sink sink;
    std::size_t partSize;
    /// The window of text already encoded (`held` bytes), then the text still to encode.
    std::vector<std::uint8_t> text;
    std::size_t held = 0;
    bool started = false;
    std::vector<std::uint8_t> blocks;
};

/// Decodes the stream of `size` bytes at `data`.
DecodeResult decode(const std::uint8_t* data, std::size_t size);

/// The output size that the block headers of the stream at `data` declare, for sizing an
/// output buffer ahead: each claim is limited to what its block can make, and the whole to
/// 16 times the input and 1 MiB. Only a hint; decoding checks every byte.
std::size_t decodedSizeHint(const std::uint8_t* data, std::size_t size);

} // namespace lzfse
