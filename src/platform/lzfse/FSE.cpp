/*
 * Turns symbol counts into frequencies that fill a power-of-two number of states, and those into
 * decoding and encoding tables. When encoding, normalize comes first, because the builders hand
 * out as many states as the frequencies sum to. Both kinds of table give a symbol one run of
 * neighbouring states, in symbol order, so they match only if built from the same frequencies;
 * writeFrequencies and readFrequencies carry these in a prefix code.
 */
#include "platform/lzfse/FSE.h"

#include <bit>

namespace lzfse::fse {

void normalize(const std::uint32_t* counts, int symbols, int states, std::uint16_t* freqs) {
    std::uint32_t total = 0;
    for (int s = 0; s < symbols; ++s) total += counts[s];
    if (total == 0) {
        for (int s = 0; s < symbols; ++s) freqs[s] = 0;
        freqs[0] = static_cast<std::uint16_t>(states);
        return;
    }
    // Fixed point with one spare bit for rounding; count * step stays within 2^31. With 64 states
    // shift is 24, and 3 counts out of 4 give 3 * 2^29 >> 24 = 96, then 97 >> 1 = 48.
    const int shift = 30 - std::countr_zero(static_cast<unsigned>(states));
    const std::uint32_t step = (std::uint32_t(1) << 31) / total;
    int sum = 0;
    int largest = 0;
    for (int s = 0; s < symbols; ++s) {
        std::uint32_t f = ((counts[s] * step >> shift) + 1) >> 1;
        if (f == 0 && counts[s] != 0) f = 1;
        freqs[s] = static_cast<std::uint16_t>(f);
        sum += static_cast<int>(f);
        if (freqs[s] > freqs[largest]) largest = s;
    }
    // A shortfall goes to the most frequent symbol, as does an excess below a quarter of its
    // frequency; a larger excess is spread over the symbols below.
    int remaining = states - sum;
    if (-remaining < freqs[largest] / 4) {
        freqs[largest] = static_cast<std::uint16_t>(freqs[largest] + remaining);
        return;
    }
    int excess = -remaining;
    // The passes take an eighth, a quarter, a half, then all of what a symbol has above 1, so no
    // used symbol loses its last state. A frequency of 17 first gives up 16 >> 3 = 2.
    for (int pass = 3; pass >= 0 && excess > 0; --pass) {
        for (int s = 0; s < symbols && excess > 0; ++s) {
            if (freqs[s] <= 1) continue;
            int take = (freqs[s] - 1) >> pass;
            if (take > excess) take = excess;
            freqs[s] = static_cast<std::uint16_t>(freqs[s] - take);
            excess -= take;
        }
    }
}

std::uint32_t frequencySum(const std::uint16_t* freqs, int symbols) {
    std::uint32_t sum = 0;
    for (int s = 0; s < symbols; ++s) sum += freqs[s];
    return sum;
}

namespace {

// k: bits that make f * 2^k reach the state count.
int stateBits(int f, int states) {
    return std::countr_zero(static_cast<unsigned>(states)) - (std::bit_width(static_cast<unsigned>(f)) - 1);
}

// Calls `entry(state, symbol, bits, delta)` for every state of the decoding table.
template <typename Entry>
void forEachState(const std::uint16_t* freqs, int symbols, int states, Entry&& entry) {
    int start = 0;
    for (int s = 0; s < symbols; ++s) {
        int f = freqs[s];
        if (f == 0) continue;
        int k = stateBits(f, states);
        // The first j0 states read k bits and the rest k - 1, so that their next states cover the
        // table exactly once. For 64 states and f = 5, k is 4 and j0 is 3: ranges of 16 start at
        // 16, 32 and 48, ranges of 8 at 0 and 8.
        int j0 = ((2 * states) >> k) - f;
        for (int j = 0; j < f; ++j) {
            if (j < j0) {
                entry(start + j, s, k, ((f + j) << k) - states);
            } else {
                entry(start + j, s, k - 1, (j - j0) << (k - 1));
            }
        }
        start += f;
    }
}

} // namespace

void buildLiteralTable(const std::uint16_t* freqs, int states, LiteralEntry* table) {
    forEachState(freqs, format::literalSymbols, states, [&](int state, int symbol, int bits, int delta) {
        table[state] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(symbol),
                        static_cast<std::uint16_t>(delta)};
    });
}

void buildValueTable(const std::uint16_t* freqs, int symbols, int states, const std::uint8_t* extraBits,
                     const std::int32_t* base, ValueEntry* table) {
    forEachState(freqs, symbols, states, [&](int state, int symbol, int bits, int delta) {
        table[state] = {static_cast<std::uint8_t>(bits + extraBits[symbol]), extraBits[symbol],
                        static_cast<std::uint16_t>(delta), base[symbol]};
    });
}

void buildEncoderTable(const std::uint16_t* freqs, int symbols, int states, EncoderEntry* table) {
    int start = 0;
    for (int s = 0; s < symbols; ++s) {
        int f = freqs[s];
        EncoderEntry& e = table[s];
        if (f == 0) {
            e = EncoderEntry{};
            continue;
        }
        int k = stateBits(f, states);
        e.k = static_cast<std::int16_t>(k);
        // Inverse of forEachState: states from s0 up emit k bits and go to (state >> k) + deltaHi,
        // lower ones emit k - 1 bits and use deltaLo. With k = 0, s0 is 0 and no state is lower.
        e.s0 = static_cast<std::int16_t>((f << k) - states);
        e.deltaHi = static_cast<std::int16_t>(start - f + (states >> k));
        e.deltaLo = static_cast<std::int16_t>(k >= 1 ? start - f + (states >> (k - 1)) : 0);
        start += f;
    }
}

void writeFrequencies(const std::uint16_t* freqs, std::size_t count, std::vector<std::uint8_t>& out) {
    std::uint64_t acc = 0;
    unsigned bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned v = freqs[i];
        std::uint32_t code;
        unsigned length;
        // The low bits give the length, the rest the offset in the range: 10 becomes 7 | (2 << 4)
        // = 39 in 8 bits. The longest code ends at 1047.
        if (v < 2) {
            code = v << 1;
            length = 2;
        } else if (v < 4) {
            code = 1 | ((v - 2) << 2);
            length = 3;
        } else if (v < 8) {
            code = 3 | ((v - 4) << 3);
            length = 5;
        } else if (v < 24) {
            code = 7 | ((v - 8) << 4);
            length = 8;
        } else {
            code = 15 | ((v - 24) << 4);
            length = 14;
        }
        acc |= std::uint64_t(code) << bits;
        bits += length;
        while (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc));
}

bool readFrequencies(const std::uint8_t* data, std::size_t size, std::uint16_t* freqs, std::size_t count) {
    std::uint64_t acc = 0;
    int bits = 0;
    std::size_t pos = 0;
    std::uint64_t consumed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        while (bits <= 56 && pos < size) {
            acc |= std::uint64_t(data[pos++]) << bits;
            bits += 8;
        }
        int length;
        unsigned value;
        if ((acc & 1) == 0) {
            length = 2;
            value = (acc >> 1) & 1;
        } else if ((acc & 3) == 1) {
            length = 3;
            value = 2 + ((acc >> 2) & 1);
        } else if ((acc & 7) == 3) {
            length = 5;
            value = 4 + ((acc >> 3) & 3);
        } else if ((acc & 15) == 7) {
            length = 8;
            value = 8 + ((acc >> 4) & 15);
        } else {
            length = 14;
            value = 24 + ((acc >> 4) & 1023);
        }
        // Past the end the accumulator holds zeros, which would read as codes for 0; this check
        // stops them.
        if (length > bits) return false;
        freqs[i] = static_cast<std::uint16_t>(value);
        acc >>= length;
        bits -= length;
        consumed += static_cast<std::uint64_t>(length);
    }
    // Only padding may be left over: 15 bits of codes fill 2 bytes, and a third byte is refused.
    std::uint64_t available = std::uint64_t(size) * 8;
    return consumed <= available && available - consumed < 8;
}

} // namespace lzfse::fse
