/*
 * Decodes an LZFSE stream block by block into one growing output buffer, which also serves as the
 * window that matches copy from. The caller passes input to step again and again, dropping the
 * consumed bytes each time; step either reads a block header or carries on with the open block.
 * Raw and LZVN blocks can be decoded in portions, while an LZFSE block is decoded only when all of
 * it is present. Lengths, states and distances are checked before they are used to index or copy,
 * and the copies may write past the logical end into the slack.
 */
#include "platform/lzfse/Decoder.h"

#include "platform/lzfse/FSE.h"
#include "platform/lzfse/LZFSEFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace lzfse {

using namespace format;

namespace {

// Room past the logical end so that copies may move 16 bytes at a time.
constexpr std::size_t slack = 64;

// What an LZVN opcode byte stands for; the kind settles how many bytes the opcode has and where
// its literal count, match length and distance come from.
enum class Op : std::uint8_t {
    smallDistance,
    previousDistance,
    largeDistance,
    mediumDistance,
    smallLiteral,
    largeLiteral,
    smallMatch,
    largeMatch,
    end,
    nop,
    undefined,
};

// Classifies every opcode byte once, at compile time. The ranges given by the high bits must be
// tested before the low three bits: 0xA6 ends in 6 like a previousDistance opcode but is a
// mediumDistance one.
constexpr std::array<Op, 256> opTable = [] {
    std::array<Op, 256> t{};
    for (int b = 0; b < 256; ++b) {
        Op op;
        if (b >= 0xA0 && b <= 0xBF) {
            op = Op::mediumDistance;
        } else if (b == 0xE0) {
            op = Op::largeLiteral;
        } else if (b > 0xE0 && b <= 0xEF) {
            op = Op::smallLiteral;
        } else if (b == 0xF0) {
            op = Op::largeMatch;
        } else if (b > 0xF0) {
            op = Op::smallMatch;
        } else if ((b >= 0x70 && b <= 0x7F) || (b >= 0xD0 && b <= 0xDF)) {
            op = Op::undefined;
        } else if ((b & 7) == 7) {
            op = Op::largeDistance;
        } else if ((b & 7) == 6) {
            if (b == 0x06) {
                op = Op::end;
            } else if (b == 0x0E || b == 0x16) {
                op = Op::nop;
            } else if (b < 0x40) {
                op = Op::undefined;
            } else {
                op = Op::previousDistance;
            }
        } else {
            op = Op::smallDistance;
        }
        t[b] = op;
    }
    return t;
}();

// Copies `n` bytes in steps of `Step`; both sides need Step - 1 bytes of room past `n`.
template <std::size_t Step>
inline void stepCopy(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    std::uint8_t* end = dst + n;
    // Runs at least once, so even n = 0 writes a full step, and n = 20 with steps of 16 writes 32
    // bytes. The surplus is overwritten by later output or stays in the slack.
    do {
        std::memcpy(dst, src, Step);
        dst += Step;
        src += Step;
    } while (dst < end);
}

// Copies a match that may overlap its own output, repeating the pattern as it goes.
inline void matchCopy(std::uint8_t* dst, std::size_t distance, std::size_t n) {
    const std::uint8_t* src = dst - distance;
    // A step no longer than the distance reads only bytes that are already written, which is what
    // makes the wide copies correct for overlapping matches.
    if (distance >= 16) {
        stepCopy<16>(dst, src, n);
    } else if (distance >= 8) {
        stepCopy<8>(dst, src, n);
    } else {
        // The pattern repeats at every multiple of its period too: once 16 bytes or more of it
        // are out, the rest is copied from that far back, 16 bytes at a time.
        std::size_t period = distance;
        while (period < 16) period *= 2;
        // With distance 3 the period grows 3, 6, 12, 24. The first 24 bytes go one at a time, and
        // the rest is then copied from 24 bytes back, where the same pattern stands.
        const std::size_t head = std::min(n, period);
        for (std::size_t i = 0; i < head; ++i) dst[i] = src[i];
        if (n > period) stepCopy<16>(dst + period, dst, n - period);
    }
}

inline std::uint32_t bitsField(std::uint64_t word, int from, int width) {
    // The width must stay below 64, or the shift that builds the mask is undefined.
    return static_cast<std::uint32_t>((word >> from) & ((std::uint64_t(1) << width) - 1));
}

std::uint16_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    // Copied because the fields need not be aligned in the input.
    std::memcpy(&v, p, 2);
    return v;
}

// The common form of both header versions, so that the checks and the decoding after parsing are
// shared. The two bit counts lie between -7 and 0 once parsed.
struct LZFSEHeader {
    std::uint32_t rawBytes = 0;
    std::uint32_t literalCount = 0;
    std::uint32_t matchCount = 0;
    std::uint64_t literalPayload = 0;
    std::uint64_t lmdPayload = 0;
    int literalBits = 0;
    int lmdBits = 0;
    std::uint32_t literalState[4] = {};
    std::uint32_t lState = 0, mState = 0, dState = 0;
    std::uint64_t headerSize = 0;
    // L, M, D, literal frequencies, in that order.
    std::uint16_t freqs[lSymbols + mSymbols + dSymbols + literalSymbols] = {};
};

// Where each of the four tables starts within freqs.
constexpr std::size_t lOffset = 0;
constexpr std::size_t mOffset = lSymbols;
constexpr std::size_t dOffset = lSymbols + mSymbols;
constexpr std::size_t literalOffset = lSymbols + mSymbols + dSymbols;
constexpr std::size_t frequencyCount = literalOffset + literalSymbols;

// A table must sum to its state count; one the block does not use may also be all zero.
bool tableValid(const std::uint16_t* freqs, int symbols, int states, bool used) {
    std::uint32_t sum = fse::frequencySum(freqs, symbols);
    return sum == static_cast<std::uint32_t>(states) || (!used && sum == 0);
}

// One FSE step for an L, M or D value.
inline std::uint32_t decodeValue(fse::BackReader& reader, const fse::ValueEntry* table, std::uint32_t& state) {
    const fse::ValueEntry e = table[state];
    const std::uint32_t r = reader.read(e.totalBits);
    // One read fetches both parts: the state bits on top, the value's extra bits below. With 5
    // bits in total, 2 of them extra, and r = 22 (binary 10110), the state bits are 5 and the
    // value is base + 22 - 20 = base + 2.
    const std::uint32_t stateBits = r >> e.extraBits;
    state = e.delta + stateBits;
    return static_cast<std::uint32_t>(e.base) + r - (stateBits << e.extraBits);
}

} // namespace

void Decoder::reserve(std::size_t extra) {
    // The vector's size serves as capacity, and size_ marks where the real output ends. Growing
    // may move the buffer, so pointers into it must be taken after this call.
    std::size_t needed = size_ + extra + slack;
    if (needed <= out_.size()) return;
    std::size_t capacity = std::max(needed, 2 * out_.size());
    out_.resize(capacity);
}

// Drops all but the last `keep` bytes: with 100 bytes and keep = 30, bytes 70 to 99 move to the
// front. Later matches can reach only what is kept, so `keep` must cover the longest distance
// still to come; a match that reaches further is reported as malformed.
void Decoder::discardOutput(std::size_t keep) {
    if (size_ <= keep) return;
    std::memmove(out_.data(), out_.data() + size_ - keep, keep);
    size_ = keep;
}

std::vector<std::uint8_t> Decoder::takeOutput() {
    // Cuts off the slack and spare capacity, so the caller gets only decoded bytes.
    out_.resize(size_);
    std::vector<std::uint8_t> result = std::move(out_);
    out_.clear();
    size_ = 0;
    return result;
}

// Does one piece of work and tells in `consumed` how much input it used. On needInput nothing was
// consumed: the caller has to offer the same bytes again with more behind them.
Decoder::Result Decoder::step(const std::uint8_t* input, std::size_t size, std::size_t& consumed) {
    consumed = 0;
    switch (block_) {
    case Block::none:
        return startBlock(input, size, consumed);
    case Block::raw:
        return rawStep(input, size, consumed);
    case Block::lzvn:
        return lzvnStep(input, size, consumed);
    }
    return Result::malformed;
}

Decoder::Result Decoder::startBlock(const std::uint8_t* input, std::size_t size, std::size_t& consumed) {
    if (size < 4) return Result::needInput;
    std::uint32_t magic = load32(input);
    switch (magic) {
    case endMagic:
        consumed = 4;
        return Result::end;
    case rawMagic:
        if (size < rawHeaderSize) return Result::needInput;
        rawRemaining_ = load32(input + 4);
        block_ = Block::raw;
        consumed = rawHeaderSize;
        return Result::progress;
    case lzvnMagic:
        if (size < lzvnHeaderSize) return Result::needInput;
        rawRemaining_ = load32(input + 4);
        payloadRemaining_ = load32(input + 8);
        // A payload too short for the end opcode could never finish properly.
        if (payloadRemaining_ < lzvnEndSize) return Result::malformed;
        // Distances do not carry over between blocks. At 0, an opcode that reuses the previous
        // distance before any match has set one is refused in lzvnStep.
        previousDistance_ = 0;
        block_ = Block::lzvn;
        consumed = lzvnHeaderSize;
        return Result::progress;
    case v1Magic:
        return lzfseBlock(input, size, consumed, false);
    case v2Magic:
        return lzfseBlock(input, size, consumed, true);
    default:
        return Result::malformed;
    }
}

Decoder::Result Decoder::rawStep(const std::uint8_t* input, std::size_t size, std::size_t& consumed) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rawRemaining_, size));
    if (n > 0) {
        reserve(n);
        std::memcpy(out_.data() + size_, input, n);
        size_ += n;
        rawRemaining_ -= n;
        consumed = n;
    }
    // A raw block of length 0 also ends here, giving progress with nothing consumed, so a caller
    // must not take consumed = 0 alone for a stall.
    if (rawRemaining_ == 0) {
        block_ = Block::none;
        return Result::progress;
    }
    return n > 0 ? Result::progress : Result::needInput;
}

// Decodes as many whole opcodes as the input holds. The read position moves only after an opcode
// and its literals are all there and checked, so a cut opcode is read again from its first byte in
// the next call. The longest takes 2 + 271 = 273 bytes, and the caller must be able to offer that
// many at once.
Decoder::Result Decoder::lzvnStep(const std::uint8_t* input, std::size_t size, std::size_t& consumed) {
    const std::uint8_t* p = input;
    // Clipped to the payload, so that bytes of the next block are not taken for opcodes.
    const std::uint8_t* available = input + std::min<std::uint64_t>(size, payloadRemaining_);
    const bool payloadComplete = size >= payloadRemaining_;
    Result result = Result::needInput;
    for (;;) {
        if (p == available) {
            // At the payload's end more input cannot help: the end opcode should have come before.
            result = payloadComplete ? Result::malformed : Result::needInput;
            break;
        }
        const std::uint8_t op = *p;
        std::size_t head = 0;
        std::size_t literals = 0;
        std::size_t match = 0;
        // Opcodes that carry no distance of their own keep this one.
        std::uint64_t distance = previousDistance_;
        switch (opTable[op]) {
        case Op::smallDistance:
            head = 2;
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            break;
        case Op::previousDistance:
            head = 1;
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            break;
        case Op::largeDistance:
            head = 3;
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            break;
        case Op::mediumDistance:
            head = 3;
            literals = (op >> 3) & 3;
            break;
        case Op::smallLiteral:
            head = 1;
            literals = op & 15;
            break;
        case Op::largeLiteral:
            head = 2;
            break;
        case Op::smallMatch:
            head = 1;
            match = op & 15;
            break;
        case Op::largeMatch:
            head = 2;
            break;
        case Op::end:
            head = lzvnEndSize;
            break;
        case Op::nop:
            head = 1;
            break;
        case Op::undefined:
            result = Result::malformed;
            goto done;
        }
        if (static_cast<std::size_t>(available - p) < head) {
            result = payloadComplete ? Result::malformed : Result::needInput;
            break;
        }
        switch (opTable[op]) {
        case Op::smallDistance:
            // For the bytes 4A 10 the opcode gives 1 literal, a match of 1 + 3 = 4 and distance 2
            // * 256 + 16 = 528.
            distance = ((op & 7u) << 8) | p[1];
            break;
        case Op::largeDistance:
            distance = p[1] | (p[2] << 8);
            break;
        case Op::mediumDistance: {
            std::uint32_t w = p[1] | (p[2] << 8);
            // The match length is split over two bytes. For AD 0E 01, w is 0x010E = 270: the
            // length is (5 * 4 + 2) + 3 = 25, the distance 270 / 4 = 67, and the opcode gives 1
            // literal.
            match = ((((op & 7u) << 2) | (w & 3)) + 3);
            distance = w >> 2;
            break;
        }
        case Op::largeLiteral:
            literals = p[1] + 16u;
            break;
        case Op::largeMatch:
            match = p[1] + 16u;
            break;
        case Op::end:
            // The end opcode must close the payload, with all the block's output made.
            if (p + head != available || !payloadComplete || rawRemaining_ != 0) {
                result = Result::malformed;
                goto done;
            }
            p += head;
            block_ = Block::none;
            result = Result::progress;
            goto done;
        default:
            break;
        }
        // Cannot wrap below zero, as the head was found to fit just above.
        if (static_cast<std::size_t>(available - p) - head < literals) {
            result = payloadComplete ? Result::malformed : Result::needInput;
            break;
        }
        // Keeps the block from making more output than its header announced.
        if (literals + match > rawRemaining_) {
            result = Result::malformed;
            break;
        }
        // The distance counts back from the end of this opcode's own literals, so those are a
        // valid source too.
        if (match > 0 && (distance == 0 || distance > size_ + literals)) {
            result = Result::malformed;
            break;
        }
        reserve(literals + match);
        std::uint8_t* dst = out_.data() + size_;
        // A nop comes through here as well, with nothing to copy, and only moves the read
        // position.
        std::memcpy(dst, p + head, literals);
        p += head + literals;
        if (match > 0) {
            matchCopy(dst + literals, static_cast<std::size_t>(distance), match);
            previousDistance_ = distance;
        }
        size_ += literals + match;
        rawRemaining_ -= literals + match;
    }
done:
    consumed = static_cast<std::size_t>(p - input);
    payloadRemaining_ -= consumed;
    // If some opcodes were decoded before the input ran out, that counts as progress; needInput is
    // left for a call that got nowhere. Output made before a malformed opcode stays in the buffer.
    if (consumed > 0 && result == Result::needInput) result = Result::progress;
    return result;
}

// Decodes a whole block in one call: parse the header, check it, unpack all literals into
// literals_, then run the triples that weave literals and matches together. `consumed` is set only
// on success, and size_ does not advance for a refused block.
Decoder::Result Decoder::lzfseBlock(const std::uint8_t* input, std::size_t size, std::size_t& consumed, bool v2) {
    LZFSEHeader h;
    if (v2) {
        if (size < v2FixedHeaderSize) return Result::needInput;
        h.rawBytes = load32(input + 4);
        std::uint64_t w0 = load64(input + 8);
        std::uint64_t w1 = load64(input + 16);
        std::uint64_t w2 = load64(input + 24);
        h.literalCount = bitsField(w0, 0, 20);
        h.literalPayload = bitsField(w0, 20, 20);
        h.matchCount = bitsField(w0, 40, 20);
        // Three bits hold 0 to 7, so this gives -7 to 0, the range the other header version has to
        // check for itself.
        h.literalBits = static_cast<int>(bitsField(w0, 60, 3)) - 7;
        for (int i = 0; i < 4; ++i) h.literalState[i] = bitsField(w1, 10 * i, 10);
        h.lmdPayload = bitsField(w1, 40, 20);
        h.lmdBits = static_cast<int>(bitsField(w1, 60, 3)) - 7;
        h.headerSize = bitsField(w2, 0, 32);
        h.lState = bitsField(w2, 32, 10);
        h.mState = bitsField(w2, 42, 10);
        h.dState = bitsField(w2, 52, 10);
        if (h.headerSize < v2FixedHeaderSize || h.headerSize > v2MaxHeaderSize) return Result::malformed;
        if (size < h.headerSize) return Result::needInput;
        // A header of just the fixed size leaves all frequencies zero, which passes the table
        // checks only when the block has neither literals nor matches.
        if (h.headerSize > v2FixedHeaderSize &&
            !fse::readFrequencies(input + v2FixedHeaderSize, h.headerSize - v2FixedHeaderSize, h.freqs,
                                  frequencyCount)) {
            return Result::malformed;
        }
    } else {
        if (size < v1HeaderSize) return Result::needInput;
        h.rawBytes = load32(input + 4);
        h.literalCount = load32(input + 12);
        h.matchCount = load32(input + 16);
        h.literalPayload = load32(input + 20);
        h.lmdPayload = load32(input + 24);
        std::int32_t bits;
        std::memcpy(&bits, input + 28, 4);
        if (bits < -7 || bits > 0) return Result::malformed;
        h.literalBits = bits;
        for (int i = 0; i < 4; ++i) h.literalState[i] = load16(input + 32 + 2 * i);
        std::memcpy(&bits, input + 40, 4);
        if (bits < -7 || bits > 0) return Result::malformed;
        h.lmdBits = bits;
        h.lState = load16(input + 44);
        h.mState = load16(input + 46);
        h.dState = load16(input + 48);
        for (std::size_t i = 0; i < frequencyCount; ++i) h.freqs[i] = load16(input + 50 + 2 * i);
        h.headerSize = v1HeaderSize;
    }

    // The first limit keeps the literals within their buffer. The multiple of four is needed
    // because the literal loop writes four in each round.
    if (h.literalCount > literalsPerBlock || h.matchCount > matchesPerBlock || h.literalCount % 4 != 0)
        return Result::malformed;
    // The starting states index the decoding tables directly, so an out-of-range one would read
    // past them.
    for (std::uint32_t s : h.literalState)
        if (s >= static_cast<std::uint32_t>(literalStates)) return Result::malformed;
    if (h.lState >= lStates || h.mState >= mStates || h.dState >= dStates) return Result::malformed;
    const bool haveLiterals = h.literalCount > 0;
    const bool haveMatches = h.matchCount > 0;
    if (!tableValid(h.freqs + lOffset, lSymbols, lStates, haveMatches) ||
        !tableValid(h.freqs + mOffset, mSymbols, mStates, haveMatches) ||
        !tableValid(h.freqs + dOffset, dSymbols, dStates, haveMatches) ||
        !tableValid(h.freqs + literalOffset, literalSymbols, literalStates, haveLiterals))
        return Result::malformed;
    // Applies even with no matches, since the reader for the triples is set up in either case.
    if (h.lmdPayload < (h.lmdBits == 0 ? 7u : 8u)) return Result::malformed;
    // Every triple adds at most the longest match to the literals.
    if (h.rawBytes > std::uint64_t(h.literalCount) + std::uint64_t(h.matchCount) * maxMValue) return Result::malformed;

    // Added in 64 bits, so large 32-bit lengths from a header cannot wrap round to a small block
    // size.
    const std::uint64_t blockSize = h.headerSize + h.literalPayload + h.lmdPayload;
    if (size < blockSize) return Result::needInput;

    const std::uint8_t* literalBegin = input + h.headerSize;
    const std::uint8_t* lmdBegin = literalBegin + h.literalPayload;
    const std::uint8_t* lmdEnd = lmdBegin + h.lmdPayload;

    // Literals.
    if (literals_.size() < literalsPerBlock + slack) literals_.assign(literalsPerBlock + slack, 0);
    if (haveLiterals) {
        fse::LiteralEntry table[literalStates];
        fse::buildLiteralTable(h.freqs + literalOffset, literalStates, table);
        fse::BackReader reader;
        if (!reader.init(literalBegin, lmdBegin, h.literalBits)) return Result::malformed;
        // Four interleaved states share one bit stream, each producing every fourth literal. The
        // reads must stay in the order s0 to s3, because each one takes the bits that follow the
        // last.
        std::uint32_t s0 = h.literalState[0], s1 = h.literalState[1];
        std::uint32_t s2 = h.literalState[2], s3 = h.literalState[3];
        std::uint8_t* lit = literals_.data();
        for (std::uint32_t i = 0; i < h.literalCount; i += 4) {
            reader.refill();
            fse::LiteralEntry e0 = table[s0];
            lit[i] = e0.symbol;
            s0 = e0.delta + reader.read(e0.bits);
            fse::LiteralEntry e1 = table[s1];
            lit[i + 1] = e1.symbol;
            s1 = e1.delta + reader.read(e1.bits);
            fse::LiteralEntry e2 = table[s2];
            lit[i + 2] = e2.symbol;
            s2 = e2.delta + reader.read(e2.bits);
            fse::LiteralEntry e3 = table[s3];
            lit[i + 3] = e3.symbol;
            s3 = e3.delta + reader.read(e3.bits);
        }
        // Tested once after the loop and not in each round; up to this point nothing has gone into
        // the output.
        if (reader.overrun()) return Result::malformed;
    }

    // Triples.
    fse::BackReader reader;
    if (!reader.init(lmdBegin, lmdEnd, h.lmdBits)) return Result::malformed;
    const std::size_t blockStart = size_;
    if (haveMatches) {
        fse::ValueEntry lTable[lStates], mTable[mStates], dTable[dStates];
        fse::buildValueTable(h.freqs + lOffset, lSymbols, lStates, lExtraBits.data(), lBase.data(), lTable);
        fse::buildValueTable(h.freqs + mOffset, mSymbols, mStates, mExtraBits.data(), mBase.data(), mTable);
        fse::buildValueTable(h.freqs + dOffset, dSymbols, dStates, dExtraBits.data(), dBase.data(), dTable);
        // Makes room for the whole block before `out` is taken, so the buffer cannot move during
        // the loop.
        reserve(h.rawBytes);
        std::uint8_t* out = out_.data();
        std::size_t pos = size_;
        const std::size_t limit = size_ + h.rawBytes;
        const std::uint8_t* lit = literals_.data();
        std::size_t literalsLeft = h.literalCount;
        std::uint32_t ls = h.lState, ms = h.mState, ds = h.dState;
        std::size_t distance = 0;
        for (std::uint32_t t = 0; t < h.matchCount; ++t) {
            reader.refill();
            std::uint32_t l = decodeValue(reader, lTable, ls);
            std::uint32_t m = decodeValue(reader, mTable, ms);
            std::uint32_t d = decodeValue(reader, dTable, ds);
            // A distance of 0 repeats the last one. It starts at 0 in each block, so the first
            // triple must bring its own or is refused below.
            if (d != 0) distance = d;
            // As pos never passes limit, the subtraction cannot wrap. With 10 bytes of room left,
            // l = 4 and m = 7 are refused before anything is copied.
            if (l > literalsLeft || l + m > limit - pos) return Result::malformed;
            stepCopy<16>(out + pos, lit, l);
            lit += l;
            literalsLeft -= l;
            pos += l;
            // Checked after the literals are counted in, since a match may start within them.
            if (distance == 0 || distance > pos) return Result::malformed;
            if (m > 0) matchCopy(out + pos, distance, m);
            pos += m;
        }
        if (reader.overrun()) return Result::malformed;
        // Set only after the overrun check, so the output of a bad stream stays beyond the logical
        // end.
        size_ = pos;
    }
    // The triples must give exactly the announced length, so a block without any must announce 0.
    // Literals left over are no error, as their count has to be a multiple of four.
    if (size_ - blockStart != h.rawBytes) {
        size_ = blockStart;
        return Result::malformed;
    }
    consumed = static_cast<std::size_t>(blockSize);
    return Result::progress;
}

} // namespace lzfse
