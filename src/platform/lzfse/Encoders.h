#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzfse {

/// Appends `bvx2` blocks for the `size` bytes at `data`.
void appendLZFSEBlocks(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

/// The LZVN opcode stream for the `size` bytes at `data`, ending with the end opcode.
std::vector<std::uint8_t> lzvnOpcodes(const std::uint8_t* data, std::size_t size);

} // namespace lzfse
