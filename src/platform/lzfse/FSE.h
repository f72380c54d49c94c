#pragma once

#include "platform/lzfse/LZFSEFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/// Finite-state entropy tables, the bit streams they use and the packed frequency code.
namespace lzfse::fse {

/// Scales symbol counts to frequencies that sum to `states` (a power of two); a used
/// symbol keeps at least 1.
void normalize(const std::uint32_t* counts, int symbols, int states, std::uint16_t* freqs);

/// The sum of `symbols` frequencies.
std::uint32_t frequencySum(const std::uint16_t* freqs, int symbols);

/// Decoding step for a literal: the state's symbol, its bit count and next-state base.
struct LiteralEntry {
    std::uint8_t bits;
    std::uint8_t symbol;
    std::uint16_t delta;
};

/// Decoding step for an L, M or D value: state bits plus extra bits read together.
struct ValueEntry {
    std::uint8_t totalBits;
    std::uint8_t extraBits;
    std::uint16_t delta;
    std::int32_t base;
};

/// Builds the literal table; the frequencies must sum to `states`.
void buildLiteralTable(const std::uint16_t* freqs, int states, LiteralEntry* table);

/// Builds a value table; the frequencies must sum to `states`.
void buildValueTable(const std::uint16_t* freqs, int symbols, int states, const std::uint8_t* extraBits,
                     const std::int32_t* base, ValueEntry* table);

/// Encoding step data for one symbol.
struct EncoderEntry {
    std::int16_t s0 = 0;
    std::int16_t k = 0;
    std::int16_t deltaHi = 0;
    std::int16_t deltaLo = 0;
};

/// Builds the encoder entries; the frequencies must sum to `states`.
void buildEncoderTable(const std::uint16_t* freqs, int symbols, int states, EncoderEntry* table);

/// Appends fields upwards from bit 0 into a buffer the caller sized (8 bytes of slack);
/// the decoder reads them back from the top.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : begin_(out), out_(out) {}

    /// Adds the `width` low bits of `value`; at most 56 bits between flushes.
    void write(std::uint64_t value, unsigned width) {
        acc_ |= value << count_;
        count_ += width;
    }

    /// Moves whole bytes to the buffer; keeps fewer than 8 bits pending.
    void flush() {
        format::store64(out_, acc_);
        unsigned whole = count_ & ~7u;
        out_ += whole >> 3;
        acc_ = whole == 64 ? 0 : acc_ >> whole;
        count_ &= 7;
    }

    /// Writes the last partial byte; returns the bit alignment (-7..0) the header records.
    int finish() {
        flush();
        if (count_ == 0) return 0;
        *out_++ = static_cast<std::uint8_t>(acc_);
        int bits = static_cast<int>(count_) - 8;
        acc_ = 0;
        count_ = 0;
        return bits;
    }

    /// Bytes written so far.
    std::size_t size() const { return static_cast<std::size_t>(out_ - begin_); }

private:
    std::uint8_t* begin_;
    std::uint8_t* out_;
    std::uint64_t acc_ = 0;
    unsigned count_ = 0;
};

/// Reads a backward bit stream from its top. The unread bits are kept at the top of a
/// 64-bit word, so a read is two shifts. Missing bytes below the start read as zero and
/// are counted, so that consuming any of them shows up in `overrun()`.
class BackReader {
public:
    /// False when `bits` is out of range or the bits above the stream's top are not zero.
    bool init(const std::uint8_t* begin, const std::uint8_t* end, int bits) {
        begin_ = begin;
        ptr_ = end;
        if (bits < -7 || bits > 0) return false;
        if (bits < 0) {
            if (end == begin) return false;
            if ((end[-1] >> (8 + bits)) != 0) return false;
        }
        acc_ = 0;
        count_ = 0;
        virtualBits_ = 0;
        while (count_ + bits <= 55) pushByte();
        acc_ <<= -bits;
        count_ += bits;
        return true;
    }

    /// Brings the valid bits back to at least 56.
    void refill() {
        if (ptr_ - begin_ >= 8) [[likely]] {
            int bytes = (63 - count_) >> 3;
            if (bytes == 0) return;
            std::uint64_t word = format::load64(ptr_ - 8);
            ptr_ -= bytes;
            int shift = bytes * 8;
            acc_ |= (word >> (64 - shift)) << (64 - shift - count_);
            count_ += shift;
        } else {
            while (count_ <= 55) pushByte();
        }
    }

    /// Takes the next `width` bits (at most the valid count, at most 32).
    std::uint32_t read(int width) {
        std::uint32_t v = static_cast<std::uint32_t>((acc_ >> 1) >> (63 - width));
        acc_ <<= width;
        count_ -= width;
        return v;
    }

    /// True when a read went below the start of the stream.
    bool overrun() const { return count_ < virtualBits_; }

private:
    void pushByte() {
        std::uint8_t byte = 0;
        if (ptr_ > begin_) {
            byte = *--ptr_;
        } else {
            virtualBits_ += 8;
        }
        acc_ |= std::uint64_t(byte) << (56 - count_);
        count_ += 8;
    }

    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* ptr_ = nullptr;
    std::uint64_t acc_ = 0; // unread bits from bit 63 down
    int count_ = 0;
    int virtualBits_ = 0;
};

/// Packs the frequency tables of a v2 header (L, M, D, literal order), lowest bit first.
void writeFrequencies(const std::uint16_t* freqs, std::size_t count, std::vector<std::uint8_t>& out);

/// Reads `count` packed frequencies from `size` bytes; false unless the codes end in the last byte.
bool readFrequencies(const std::uint8_t* data, std::size_t size, std::uint16_t* freqs, std::size_t count);

} // namespace lzfse::fse
