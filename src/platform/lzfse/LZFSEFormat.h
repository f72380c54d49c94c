/*
 * Holds the numbers of the LZFSE block format: block magics, alphabet and state table sizes, block
 * limits, and the tables that split a length or distance into a symbol and extra bits. A value is
 * coded as the last symbol whose base is not above it, with the difference in that symbol's extra
 * bits. Limits, bases and bit widths depend on each other and must be changed together.
 */
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

/// Constants and small helpers shared by the LZFSE encoder and decoder.
namespace lzfse::format {

static_assert(std::endian::native == std::endian::little, "the codec loads little-endian words directly");

constexpr std::uint32_t endMagic = 0x24787662;  // "bvx$"
constexpr std::uint32_t rawMagic = 0x2D787662;  // "bvx-"
constexpr std::uint32_t lzvnMagic = 0x6E787662; // "bvxn"
constexpr std::uint32_t v1Magic = 0x31787662;   // "bvx1"
constexpr std::uint32_t v2Magic = 0x32787662;   // "bvx2"

constexpr int lSymbols = 20;
constexpr int mSymbols = 20;
constexpr int dSymbols = 64;
constexpr int literalSymbols = 256;
constexpr int lStates = 64;
constexpr int mStates = 64;
constexpr int dStates = 256;
constexpr int literalStates = 1024;

constexpr std::uint32_t matchesPerBlock = 10000;
constexpr std::uint32_t literalsPerBlock = 40000;
// Each maximum is the last base plus its extra bits all set: 60 + 255 = 315 for L, 312 + 2047 =
// 2359 for M, 229372 + 32767 = 262139 for D.
constexpr std::uint32_t maxLValue = 315;
constexpr std::uint32_t maxMValue = 2359;
constexpr std::uint32_t maxDValue = 262139;

constexpr std::size_t rawHeaderSize = 8;
constexpr std::size_t lzvnHeaderSize = 12;
constexpr std::size_t v1HeaderSize = 772;
constexpr std::size_t v2FixedHeaderSize = 32;
// 360 frequencies of at most 14 bits each.
constexpr std::size_t v2MaxHeaderSize = v2FixedHeaderSize + (360 * 14 + 7) / 8;
constexpr std::size_t lzvnEndSize = 8;
constexpr std::uint8_t lzvnEndOpcode = 0x06;

constexpr std::array<std::uint8_t, lSymbols> lExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::array<std::int32_t, lSymbols> lBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                      10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr std::array<std::uint8_t, mSymbols> mExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::int32_t, mSymbols> mBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                      10, 11, 12, 13, 14, 15, 16, 24, 56, 312};

constexpr std::array<std::uint8_t, dSymbols> dExtraBits = [] {
    std::array<std::uint8_t, dSymbols> bits{};
    for (int s = 0; s < dSymbols; ++s) bits[s] = static_cast<std::uint8_t>(s / 4);
    return bits;
}();
// Each base follows the last value of the symbol before: symbol 4 has base 4 and one extra bit, so
// it covers 4 and 5, and symbol 5 starts at 6.
constexpr std::array<std::int32_t, dSymbols> dBase = [] {
    std::array<std::int32_t, dSymbols> base{};
    for (int s = 1; s < dSymbols; ++s) base[s] = base[s - 1] + (1 << dExtraBits[s - 1]);
    return base;
}();

// Copying lets `p` have any alignment; 4 bytes must be readable there.
inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

inline void store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

} // namespace lzfse::format
