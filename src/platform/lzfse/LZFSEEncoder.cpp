#include "platform/lzfse/Encoders.h"

#include "platform/lzfse/FSE.h"
#include "platform/lzfse/LZFSEFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace lzfse {

using namespace format;

namespace {

constexpr int hashBits = 14;
constexpr int hashWidth = 4;
constexpr std::size_t goodMatch = 40;
// Longest match handed to the block builder before the backward extension.
constexpr std::size_t matchCap = 100 * maxMValue;
// Block limits for the builder: room for the literal padding and one match's triples.
constexpr std::uint32_t blockTriples = 9992;
constexpr std::uint32_t blockLiterals = literalsPerBlock - 16;
// Waiting literals that force a literal run out.
constexpr std::size_t literalBacklog = 8 * maxLValue;
constexpr std::int32_t emptyPosition = -(1 << 30);
// The match finder works on segments whose positions fit in 32 bits.
constexpr std::size_t segmentSize = std::size_t(1) << 30;

// Symbol of every value: the last symbol whose base is not above it.
template <std::size_t Values, std::size_t Symbols>
constexpr std::array<std::uint8_t, Values> symbolTable(const std::array<std::int32_t, Symbols>& base) {
    std::array<std::uint8_t, Values> t{};
    for (std::uint32_t v = 0; v < Values; ++v) {
        std::size_t s = Symbols - 1;
        while (static_cast<std::uint32_t>(base[s]) > v) --s;
        t[v] = static_cast<std::uint8_t>(s);
    }
    return t;
}

constexpr auto lSymbolTable = symbolTable<maxLValue + 1>(lBase);
constexpr auto mSymbolTable = symbolTable<maxMValue + 1>(mBase);

// Distance symbols come in groups of four of equal width 2^g.
inline std::uint32_t dSymbol(std::uint32_t v) {
    std::uint32_t g = static_cast<std::uint32_t>(std::bit_width(v + 4)) - 3;
    return 4 * g + ((v - 4 * ((1u << g) - 1)) >> g);
}

struct Triple {
    std::uint32_t l, m, d;
};

struct Match {
    std::size_t start = 0;
    std::size_t length = 0;
    std::uint32_t distance = 0;
    std::size_t end() const { return start + length; }
};

struct Bucket {
    std::int32_t position[hashWidth];
    std::uint32_t value[hashWidth];
};

inline std::uint32_t hashOf(std::uint32_t x) { return (x * 2654435761u) >> (32 - hashBits); }

inline void encodeSymbol(fse::BitWriter& writer, std::uint32_t& state, const fse::EncoderEntry& e) {
    std::uint32_t x = state;
    int bits = e.k;
    std::int32_t next;
    if (static_cast<std::int32_t>(x) >= e.s0) {
        next = e.deltaHi + static_cast<std::int32_t>(x >> bits);
    } else {
        bits -= 1;
        next = e.deltaLo + static_cast<std::int32_t>(x >> bits);
    }
    writer.write(x & ((1u << bits) - 1), static_cast<unsigned>(bits));
    state = static_cast<std::uint32_t>(next);
}

class BlockEncoder {
public:
    BlockEncoder(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out)
        : in_(data), n_(size), out_(out), table_(std::make_unique<Bucket[]>(std::size_t(1) << hashBits)) {
        literals_.resize(literalsPerBlock + 64);
        triples_.reserve(matchesPerBlock);
        for (std::size_t b = 0; b < (std::size_t(1) << hashBits); ++b) {
            for (int w = 0; w < hashWidth; ++w) {
                table_[b].position[w] = emptyPosition;
                table_[b].value[w] = 0;
            }
        }
    }

    void run();

private:
    void emit(std::size_t start, std::size_t length, std::uint32_t distance);
    void addTriples(const Triple* t, std::size_t count, const std::uint8_t* literals);
    void flushBlock();

    const std::uint8_t* in_;
    std::size_t n_;
    std::vector<std::uint8_t>& out_;
    std::unique_ptr<Bucket[]> table_;
    std::size_t emitted_ = 0; // S: everything before it is in a block
    std::vector<std::uint8_t> literals_;
    std::uint32_t literalCount_ = 0;
    std::vector<Triple> triples_;
    std::vector<Triple> pendingTriples_;
};

void BlockEncoder::run() {
    Match pending;
    bool hasPending = false;
    for (std::size_t i = 0; i + 8 < n_; ++i) {
        const std::uint32_t x = load32(in_ + i);
        Bucket& bucket = table_[hashOf(x)];
        if (i >= emitted_) {
            std::size_t bestLength = 0;
            std::size_t bestPosition = 0;
            const std::size_t limit = n_ - i - 8;
            for (int w = 0; w < hashWidth; ++w) {
                if (bucket.value[w] != x) continue;
                const std::int64_t position = bucket.position[w];
                if (static_cast<std::int64_t>(i) - position > maxDValue || position < 0) continue;
                const std::uint8_t* a = in_ + i;
                const std::uint8_t* b = in_ + position;
                std::size_t length = 4;
                while (length < limit) {
                    std::uint64_t diff = load64(a + length) ^ load64(b + length);
                    if (diff == 0) {
                        length += 8;
                    } else {
                        length += static_cast<std::size_t>(std::countr_zero(diff)) >> 3;
                        break;
                    }
                }
                if (length > bestLength) {
                    bestLength = length;
                    bestPosition = static_cast<std::size_t>(position);
                }
            }
            if (bestLength > 0) {
                Match m;
                m.length = std::min(bestLength, matchCap);
                m.start = i;
                m.distance = static_cast<std::uint32_t>(i - bestPosition);
                std::size_t source = bestPosition;
                while (m.start > emitted_ && source > 0 && in_[m.start - 1] == in_[source - 1]) {
                    --m.start;
                    --source;
                    ++m.length;
                }
                if (m.length >= goodMatch) {
                    emit(m.start, m.length, m.distance);
                    hasPending = false;
                } else if (!hasPending) {
                    pending = m;
                    hasPending = true;
                } else if (pending.end() <= m.start) {
                    emit(pending.start, pending.length, pending.distance);
                    pending = m;
                } else {
                    const Match& chosen = m.length > pending.length ? m : pending;
                    emit(chosen.start, chosen.length, chosen.distance);
                    hasPending = false;
                }
            } else if (i - emitted_ > literalBacklog) {
                if (hasPending) {
                    emit(pending.start, pending.length, pending.distance);
                    hasPending = false;
                } else {
                    emit(emitted_ + maxLValue, 0, 1);
                }
            }
        }
        for (int w = hashWidth - 1; w > 0; --w) {
            bucket.position[w] = bucket.position[w - 1];
            bucket.value[w] = bucket.value[w - 1];
        }
        bucket.position[0] = static_cast<std::int32_t>(i);
        bucket.value[0] = x;
    }
    if (hasPending) emit(pending.start, pending.length, pending.distance);
    if (emitted_ < n_) emit(n_, 0, 1);
    flushBlock();
}

// Hands the literals before `start` and the match to the block, as triples within the limits.
void BlockEncoder::emit(std::size_t start, std::size_t length, std::uint32_t distance) {
    pendingTriples_.clear();
    std::size_t l = start - emitted_;
    while (l > maxLValue) {
        pendingTriples_.push_back({maxLValue, 0, 1});
        l -= maxLValue;
    }
    if (length == 0) {
        pendingTriples_.push_back({static_cast<std::uint32_t>(l), 0, 1});
    } else {
        std::size_t m = length;
        while (m > maxMValue) {
            pendingTriples_.push_back({static_cast<std::uint32_t>(l), maxMValue, distance});
            l = 0;
            m -= maxMValue;
        }
        pendingTriples_.push_back({static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(m), distance});
    }
    addTriples(pendingTriples_.data(), pendingTriples_.size(), in_ + emitted_);
    emitted_ = start + length;
}

void BlockEncoder::addTriples(const Triple* t, std::size_t count, const std::uint8_t* literals) {
    std::size_t literalSum = 0;
    for (std::size_t k = 0; k < count; ++k) literalSum += t[k].l;
    if (triples_.size() + count > blockTriples || literalCount_ + literalSum > blockLiterals) {
        flushBlock();
        if (count > blockTriples || literalSum > blockLiterals) {
            // Too big for any block: place the triples one by one.
            for (std::size_t k = 0; k < count; ++k) {
                addTriples(t + k, 1, literals);
                literals += t[k].l;
            }
            return;
        }
    }
    std::memcpy(literals_.data() + literalCount_, literals, literalSum);
    literalCount_ += static_cast<std::uint32_t>(literalSum);
    triples_.insert(triples_.end(), t, t + count);
}

void BlockEncoder::flushBlock() {
    if (triples_.empty()) return;
    std::uint32_t literalCount = literalCount_;
    while (literalCount % 4 != 0) literals_[literalCount++] = 0;

    std::uint32_t lCounts[lSymbols] = {}, mCounts[mSymbols] = {}, dCounts[dSymbols] = {};
    std::uint32_t literalCounts[literalSymbols] = {};
    std::uint32_t rawBytes = 0;
    std::uint32_t previous = 0;
    for (Triple& t : triples_) {
        rawBytes += t.l + t.m;
        std::uint32_t d = t.d;
        t.d = d == previous ? 0 : d;
        previous = d;
        ++lCounts[lSymbolTable[t.l]];
        ++mCounts[mSymbolTable[t.m]];
        ++dCounts[dSymbol(t.d)];
    }
    for (std::uint32_t i = 0; i < literalCount; ++i) ++literalCounts[literals_[i]];

    // L, M, D, literal frequencies, in header order.
    std::uint16_t freqs[lSymbols + mSymbols + dSymbols + literalSymbols];
    std::uint16_t* lFreq = freqs;
    std::uint16_t* mFreq = lFreq + lSymbols;
    std::uint16_t* dFreq = mFreq + mSymbols;
    std::uint16_t* literalFreq = dFreq + dSymbols;
    fse::normalize(lCounts, lSymbols, lStates, lFreq);
    fse::normalize(mCounts, mSymbols, mStates, mFreq);
    fse::normalize(dCounts, dSymbols, dStates, dFreq);
    fse::normalize(literalCounts, literalSymbols, literalStates, literalFreq);

    fse::EncoderEntry lEnc[lSymbols], mEnc[mSymbols], dEnc[dSymbols], literalEnc[literalSymbols];
    fse::buildEncoderTable(lFreq, lSymbols, lStates, lEnc);
    fse::buildEncoderTable(mFreq, mSymbols, mStates, mEnc);
    fse::buildEncoderTable(dFreq, dSymbols, dStates, dEnc);
    fse::buildEncoderTable(literalFreq, literalSymbols, literalStates, literalEnc);

    const std::size_t blockStart = out_.size();
    out_.resize(blockStart + v2FixedHeaderSize);
    fse::writeFrequencies(freqs, sizeof freqs / sizeof freqs[0], out_);
    const std::size_t headerSize = out_.size() - blockStart;

    // Literal stream, last literal first.
    const std::size_t literalStart = out_.size();
    out_.resize(literalStart + literalCount * 10 / 8 + 16);
    fse::BitWriter literalWriter(out_.data() + literalStart);
    std::uint32_t ls[4] = {0, 0, 0, 0};
    for (std::uint32_t i = literalCount; i > 0; i -= 4) {
        encodeSymbol(literalWriter, ls[3], literalEnc[literals_[i - 1]]);
        encodeSymbol(literalWriter, ls[2], literalEnc[literals_[i - 2]]);
        encodeSymbol(literalWriter, ls[1], literalEnc[literals_[i - 3]]);
        encodeSymbol(literalWriter, ls[0], literalEnc[literals_[i - 4]]);
        literalWriter.flush();
    }
    const int literalBits = literalWriter.finish();
    const std::size_t literalPayload = literalWriter.size();
    out_.resize(literalStart + literalPayload);

    // L/M/D stream after 8 zero bytes, last triple first.
    const std::size_t lmdStart = out_.size();
    out_.resize(lmdStart + 8 + triples_.size() * 7 + 16);
    std::memset(out_.data() + lmdStart, 0, 8);
    fse::BitWriter lmdWriter(out_.data() + lmdStart + 8);
    std::uint32_t lState = 0, mState = 0, dState = 0;
    for (std::size_t k = triples_.size(); k > 0; --k) {
        const Triple& t = triples_[k - 1];
        std::uint32_t ds = dSymbol(t.d);
        lmdWriter.write(t.d - static_cast<std::uint32_t>(dBase[ds]), dExtraBits[ds]);
        encodeSymbol(lmdWriter, dState, dEnc[ds]);
        std::uint32_t msym = mSymbolTable[t.m];
        lmdWriter.write(t.m - static_cast<std::uint32_t>(mBase[msym]), mExtraBits[msym]);
        encodeSymbol(lmdWriter, mState, mEnc[msym]);
        std::uint32_t lsym = lSymbolTable[t.l];
        lmdWriter.write(t.l - static_cast<std::uint32_t>(lBase[lsym]), lExtraBits[lsym]);
        encodeSymbol(lmdWriter, lState, lEnc[lsym]);
        lmdWriter.flush();
    }
    const int lmdBits = lmdWriter.finish();
    const std::size_t lmdPayload = 8 + lmdWriter.size();
    out_.resize(lmdStart + lmdPayload);

    std::uint8_t* h = out_.data() + blockStart;
    store32(h, v2Magic);
    store32(h + 4, rawBytes);
    std::uint64_t w0 = std::uint64_t(literalCount) | (std::uint64_t(literalPayload) << 20) |
                       (std::uint64_t(triples_.size()) << 40) | (std::uint64_t(literalBits + 7) << 60);
    std::uint64_t w1 = std::uint64_t(ls[0]) | (std::uint64_t(ls[1]) << 10) | (std::uint64_t(ls[2]) << 20) |
                       (std::uint64_t(ls[3]) << 30) | (std::uint64_t(lmdPayload) << 40) |
                       (std::uint64_t(lmdBits + 7) << 60);
    std::uint64_t w2 = std::uint64_t(headerSize) | (std::uint64_t(lState) << 32) | (std::uint64_t(mState) << 42) |
                       (std::uint64_t(dState) << 52);
    store64(h + 8, w0);
    store64(h + 16, w1);
    store64(h + 24, w2);

    triples_.clear();
    literalCount_ = 0;
}

} // namespace

void appendLZFSEBlocks(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    for (std::size_t offset = 0; offset < size; offset += segmentSize) {
        BlockEncoder encoder(data + offset, std::min(segmentSize, size - offset), out);
        encoder.run();
    }
}

} // namespace lzfse
