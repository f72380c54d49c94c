#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzfse {

/// Appends `bvx2` blocks for the `size` bytes at `data`.
void appendLZFSEBlocks(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

/// Longest part of a large input that one thread encodes.
constexpr std::size_t segmentLimit = std::size_t(8) << 20;

/// Appends `bvx2` blocks for the `size` bytes at `data`: up to `segmentLimit` as one run of
/// blocks, beyond it in equal segments of at most `segmentLimit` each, encoded side by side on
/// up to `threads` threads; a segment's matches may reach into the input before it, as the
/// decoder's window does. The bytes depend on the input alone, not on `threads`.
void appendSegmentedBlocks(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                           unsigned threads);

/// Threads the whole-buffer encoder uses for large inputs.
unsigned encoderThreads();

/// The LZVN opcode stream for the `size` bytes at `data`, ending with the end opcode.
std::vector<std::uint8_t> lzvnOpcodes(const std::uint8_t* data, std::size_t size);

} // namespace lzfse
