#pragma once

#include <cstddef>
#include <cstdint>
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

/// Decodes the stream of `size` bytes at `data`.
DecodeResult decode(const std::uint8_t* data, std::size_t size);

/// The output size that the block headers of the stream at `data` declare, for sizing an
/// output buffer ahead: each claim is limited to what its block can make, and the whole to
/// 16 times the input and 1 MiB. Only a hint; decoding checks every byte.
std::size_t decodedSizeHint(const std::uint8_t* data, std::size_t size);

} // namespace lzfse
