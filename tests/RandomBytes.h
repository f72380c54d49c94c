#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

/// Incompressible test content, the same for the same seed.
inline std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed = 7) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}
