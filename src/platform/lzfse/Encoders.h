#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzfse {

/// Appends `bvx2` blocks for the `size` bytes at `data`.
void appendLZFSEBlocks(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

/// Longest input encoded as one run of blocks, and longest segment of a larger one.
constexpr std::size_t segmentLimit = std::size_t(8) << 20;

/// Segments of a larger input come in whole groups of this many, so that the encoder's threads
/// (at most this many) finish their last ones together.
constexpr std::size_t segmentGroup = 8;

/// How many equal segments an input of `size` bytes is encoded in.
std::size_t segmentCount(std::size_t size);

/// Appends `bvx2` blocks for the `size` bytes at `data`: up to `segmentLimit` as one run of
/// blocks, beyond it in `segmentCount(size)` equal segments, encoded side by side on up to
/// `threads` threads; a segment's matches may reach into the input before it, as the decoder's
/// window does, and so into the `before` bytes ahead of `data` (output of earlier blocks of the
/// same stream). The bytes depend on the input alone, not on `threads`.
void appendSegmentedBlocks(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                           unsigned threads, std::size_t before = 0);

/// Threads the whole-buffer encoder uses for large inputs.
unsigned encoderThreads();

/// The LZVN opcode stream for the `size` bytes at `data`, ending with the end opcode.
std::vector<std::uint8_t> lzvnOpcodes(const std::uint8_t* data, std::size_t size);

} // namespace lzfse
