/*
 * Compresses a buffer into LZFSE v2 blocks in two stages: a match finder turns the input into
 * triples of literal run, match length and distance, and an entropy stage writes the triples and
 * literals as a block. BlockEncoder::run() walks the input, emit() gathers triples and literals,
 * and flushBlock() encodes them when a block limit is met or the input ends.
 * appendSegmentedBlocks() cuts large inputs into segments, gives each its own BlockEncoder, and
 * appends the results in input order. No end-of-stream block is written here; that is left to the
 * caller.
 */
#include "platform/lzfse/Encoders.h"

#include "platform/dispatch/Thread.h"
#include "platform/lzfse/FSE.h"
#include "platform/lzfse/LZFSEFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lzfse {

using namespace format;

namespace {

// 2^14 buckets of 32 bytes make a table of 512 KiB for each BlockEncoder.
constexpr int hashBits = 14;
constexpr int hashWidth = 4;
// A match this long is emitted at once; a shorter one waits as `pending` until a later match shows
// whether there is a better choice.
constexpr std::size_t goodMatch = 40;
// Longest match handed to the block builder before the backward extension.
constexpr std::size_t matchCap = 100 * maxMValue;
// Block limits for the builder: room for the literal padding and one match's triples.
constexpr std::uint32_t blockTriples = 9992;
// 39984 is a multiple of 4, so padding a full block's literals adds nothing, and a 16-byte copy
// that starts at this limit ends at 40000, inside the literal buffer.
constexpr std::uint32_t blockLiterals = literalsPerBlock - 16;
// Waiting literals that force a literal run out.
constexpr std::size_t literalBacklog = 8 * maxLValue;
// Negative, so that run() rejects it. An unused entry has the value 0 and therefore compares equal
// to four zero bytes of input; only its position tells it apart.
constexpr std::int32_t emptyPosition = -(1 << 30);
// The match finder works on segments whose positions fit in 32 bits.
constexpr std::size_t segmentSize = std::size_t(1) << 30;

// Symbol of every value: the last symbol whose base is not above it.
template <std::size_t Values, std::size_t Symbols>
constexpr std::array<std::uint8_t, Values> symbolTable(const std::array<std::int32_t, Symbols>& base) {
    std::array<std::uint8_t, Values> t{};
    for (std::uint32_t v = 0; v < Values; ++v) {
        // The search stops at symbol 0 at the latest, as both base tables start with 0. For L = 25
        // it passes 60 and 28 and stops at base 20, symbol 17; the rest, 5, goes into that
        // symbol's 3 extra bits.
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
    // Group g starts at 4 * (2^g - 1). For v = 10, bit_width(14) - 3 gives g = 1, the group starts
    // at 4, and (10 - 4) >> 1 = 3 makes symbol 4 + 3 = 7, whose base is 10.
    std::uint32_t g = static_cast<std::uint32_t>(std::bit_width(v + 4)) - 3;
    return 4 * g + ((v - 4 * ((1u << g) - 1)) >> g);
}

// `l` literals followed by a match of `m` bytes from `d` bytes back. With `m` = 0 it carries
// literals only. flushBlock() later sets `d` to 0 where the distance repeats.
struct Triple {
    std::uint32_t l, m, d;
};

struct Symbols {
    std::uint8_t l, m, d;
};

// Input range that can be copied from `distance` bytes earlier. An `end()` equal to another
// match's `start` means the two do not overlap.
struct Match {
    std::size_t start = 0;
    std::size_t length = 0;
    std::uint32_t distance = 0;
    std::size_t end() const { return start + length; }
};

// The last four positions seen with one hash, newest first, each with the 4 bytes found there, so
// that candidates are compared without touching the input. The alignment is required by the
// aligned SSE2 loads and stores.
struct alignas(32) Bucket {
    std::int32_t position[hashWidth];
    std::uint32_t value[hashWidth];
};

// Bit w set when entry w holds the 4 bytes `x`.
inline unsigned entriesHolding(const Bucket& bucket, std::uint32_t x) {
#if defined(__SSE2__)
    __m128i values = _mm_load_si128(reinterpret_cast<const __m128i*>(bucket.value));
    __m128i equal = _mm_cmpeq_epi32(values, _mm_set1_epi32(static_cast<int>(x)));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(equal)));
#else
    unsigned mask = 0;
    for (int w = 0; w < hashWidth; ++w) mask |= unsigned(bucket.value[w] == x) << w;
    return mask;
#endif
}

// Puts (position, x) first and drops the oldest entry.
inline void insert(Bucket& bucket, std::int32_t position, std::uint32_t x) {
#if defined(__SSE2__)
    auto* p = reinterpret_cast<__m128i*>(bucket.position);
    auto* v = reinterpret_cast<__m128i*>(bucket.value);
    // Shifting left by 4 bytes moves each entry up one index and pushes out the last; the freed
    // index 0 takes the new one.
    _mm_store_si128(p, _mm_or_si128(_mm_slli_si128(_mm_load_si128(p), 4), _mm_cvtsi32_si128(position)));
    _mm_store_si128(v, _mm_or_si128(_mm_slli_si128(_mm_load_si128(v), 4), _mm_cvtsi32_si128(static_cast<int>(x))));
#else
    for (int w = hashWidth - 1; w > 0; --w) {
        bucket.position[w] = bucket.position[w - 1];
        bucket.value[w] = bucket.value[w - 1];
    }
    bucket.position[0] = position;
    bucket.value[0] = x;
#endif
}

inline std::uint32_t hashOf(std::uint32_t x) { return (x * 2654435761u) >> (32 - hashBits); }

// One step of the state coder: writes the low bits of the state, then moves to a state that stands
// for the symbol. States below `s0` give up k - 1 bits, the others k. What is written last is
// decoded first, so callers feed symbols from last to first and store the final state in the
// header.
inline void encodeSymbol(fse::BitWriter& writer, std::uint32_t& state, const fse::EncoderEntry& e) {
    const std::int32_t x = static_cast<std::int32_t>(state);
    // All ones below s0, else zero: masks instead of branches, which the symbols make unpredictable.
    const std::int32_t low = (x - e.s0) >> 31;
    const int bits = e.k + low;
    const std::int32_t base = e.deltaHi + ((e.deltaLo - e.deltaHi) & low);
    writer.write(static_cast<std::uint32_t>(x) & ((1u << bits) - 1), static_cast<unsigned>(bits));
    state = static_cast<std::uint32_t>(base + (x >> bits));
}

// Encodes one range of input and is good for one run(). Positions are offsets from `data` kept in
// 32 bits, which limits the length of the buffer, history included.
class BlockEncoder {
public:
    // Encodes the bytes from `begin` to `end` of `data`; matches may reach back before `begin`.
    BlockEncoder(const std::uint8_t* data, std::size_t begin, std::size_t end, std::vector<std::uint8_t>& out)
        : in_(data),
          n_(end),
          out_(out),
          table_(std::make_unique_for_overwrite<Bucket[]>(std::size_t(1) << hashBits)),
          emitted_(begin) {
        literals_ = std::make_unique_for_overwrite<std::uint8_t[]>(literalsPerBlock + 64);
        triples_ = std::make_unique_for_overwrite<Triple[]>(matchesPerBlock);
        symbols_ = std::make_unique_for_overwrite<Symbols[]>(matchesPerBlock);
        // The arrays are allocated uninitialized. The table is read before run() has written all
        // of it, so it must be filled here; the other arrays are written before they are read.
        for (std::size_t b = 0; b < (std::size_t(1) << hashBits); ++b) {
            for (int w = 0; w < hashWidth; ++w) {
                table_[b].position[w] = emptyPosition;
                table_[b].value[w] = 0;
            }
        }
    }

    void run();

private:
    void remember(std::size_t from, std::size_t to);
    void emit(std::size_t start, std::size_t length, std::uint32_t distance);
    void split(const std::uint8_t* literals, std::size_t literalRun, std::size_t length, std::uint32_t distance);
    void flushBlock();

    const std::uint8_t* in_;
    std::size_t n_;
    std::vector<std::uint8_t>& out_;
    std::unique_ptr<Bucket[]> table_;
    std::size_t emitted_; // S: everything before it is in a block or was there before `begin`
    // Literals of the open block, back to back; the `l` values of the triples say how many belong
    // to each.
    std::unique_ptr<std::uint8_t[]> literals_;
    std::uint32_t literalCount_ = 0;
    std::unique_ptr<Triple[]> triples_;
    std::size_t tripleCount_ = 0;
    // Codes of the triple at the same index, set by flushBlock() in its counting pass and used
    // again when it writes.
    std::unique_ptr<Symbols[]> symbols_;
};

// Puts the positions from `from` to `to` in the table without searching them.
void BlockEncoder::remember(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const std::uint32_t x = load32(in_ + i);
        insert(table_[hashOf(x)], static_cast<std::int32_t>(i), x);
    }
}

// Looks up each position not covered by an emitted match, extends the best candidate both ways,
// and decides between it and the pending match. Between steps, the bytes from `emitted_` up to `i`
// are waiting literals, except where the pending match may still cover them.
void BlockEncoder::run() {
    Match pending;
    bool hasPending = false;
    constexpr std::size_t prefetchAhead = 4;
    // Positions begin .. n - 9 are visited; the last 8 bytes only ever go out as literals.
    const std::size_t end = n_ > 8 ? n_ - 8 : 0;
    auto prefetch = [&](std::size_t i) {
        if (i + prefetchAhead < end) __builtin_prefetch(&table_[hashOf(load32(in_ + i + prefetchAhead))]);
    };
    // The bytes before `begin` that a match can still reach.
    remember(emitted_ - std::min<std::size_t>(emitted_, maxDValue), emitted_);
    for (std::size_t i = emitted_; i < end; ++i) {
        // Positions inside emitted matches are remembered, not searched.
        for (const std::size_t skipTo = std::min(emitted_, end); i < skipTo; ++i) {
            prefetch(i);
            const std::uint32_t x = load32(in_ + i);
            insert(table_[hashOf(x)], static_cast<std::int32_t>(i), x);
        }
        if (i == end) break;
        const std::uint32_t x = load32(in_ + i);
        Bucket& bucket = table_[hashOf(x)];
        prefetch(i);
        std::size_t bestLength = 0;
        std::size_t bestPosition = 0;
        // Keeps the 8-byte loads inside the input: with length < limit, a load ends before n_. The
        // last step may carry the length up to 7 past the limit, so a match ends at n_ - 1 at the
        // latest.
        const std::size_t limit = n_ - i - 8;
        // The lowest set bit is the newest entry, and a later one must be strictly longer to win,
        // so equal lengths go to the shortest distance.
        for (unsigned mask = entriesHolding(bucket, x); mask != 0; mask &= mask - 1) {
            const std::int64_t position = bucket.position[std::countr_zero(mask)];
            if (static_cast<std::int64_t>(i) - position > maxDValue || position < 0) continue;
            const std::uint8_t* a = in_ + i;
            const std::uint8_t* b = in_ + position;
            std::size_t length = 4;
            while (length < limit) {
                std::uint64_t diff = load64(a + length) ^ load64(b + length);
                if (diff == 0) {
                    length += 8;
                } else {
                    // The lowest differing bit lies in the first differing byte, as the words are
                    // little-endian: with 19 zero bits below it, 19 >> 3 = 2 more bytes match.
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
            // Takes over waiting literals that also match. Both ends move together, so the
            // distance stays the same; going below `emitted_` would cover bytes that were already
            // handed out.
            while (m.start > emitted_ && source > 0 && in_[m.start - 1] == in_[source - 1]) {
                --m.start;
                --source;
                ++m.length;
            }
            // The pending match is dropped here, even where it does not overlap; bytes of it
            // before `m.start` go out as literals.
            if (m.length >= goodMatch) {
                emit(m.start, m.length, m.distance);
                hasPending = false;
            } else if (!hasPending) {
                pending = m;
                hasPending = true;
            } else if (pending.end() <= m.start) {
                // `m` stays valid after this, since it starts at or after the new `emitted_`. It
                // becomes pending in turn, as a longer overlapping match may still follow.
                emit(pending.start, pending.length, pending.distance);
                pending = m;
            } else {
                // The two overlap, so only one can be used; on equal length the earlier one stays.
                // The reference must be used before `pending` changes.
                const Match& chosen = m.length > pending.length ? m : pending;
                emit(chosen.start, chosen.length, chosen.distance);
                hasPending = false;
            }
        } else if (i - emitted_ > literalBacklog) {
            if (hasPending) {
                emit(pending.start, pending.length, pending.distance);
                hasPending = false;
            } else {
                // Hands over 315 literals without a match, which is exactly one triple. The
                // distance of 1 copies nothing, as the length is 0.
                emit(emitted_ + maxLValue, 0, 1);
            }
        }
        // Inserted only after the search, or the position would find itself at distance 0.
        insert(bucket, static_cast<std::int32_t>(i), x);
    }
    if (hasPending) emit(pending.start, pending.length, pending.distance);
    // The bytes after the last match, including the tail that is not searched, go out as literals;
    // then the open block is written.
    if (emitted_ < n_) emit(n_, 0, 1);
    flushBlock();
}

// Hands the literals before `start` and the match to the block, as triples within the
// limits; the triples of one match go into one block.
void BlockEncoder::emit(std::size_t start, std::size_t length, std::uint32_t distance) {
    const std::size_t literalRun = start - emitted_;
    // For 700 literals and a match of 5000: 699 / 315 = 2 literal triples and 4999 / 2359 + 1 = 3
    // match triples. They come out as (315, 0), (315, 0), (70, 2359), (0, 2359), (0, 282).
    // Subtracting 1 first leaves a run of exactly 630 as 315 + 315, without an empty triple.
    const std::size_t literalTriples = literalRun > maxLValue ? (literalRun - 1) / maxLValue : 0;
    const std::size_t count = literalTriples + (length == 0 ? 1 : (length - 1) / maxMValue + 1);
    const std::uint8_t* literals = in_ + emitted_;
    emitted_ = start + length;
    if (tripleCount_ + count > blockTriples || literalCount_ + literalRun > blockLiterals) {
        flushBlock();
        if (count > blockTriples || literalRun > blockLiterals) {
            // Too big for any block: place the triples one by one.
            split(literals, literalRun, length, distance);
            return;
        }
    }
    // A fixed 16-byte copy is cheaper than one of variable length. The surplus bytes are
    // overwritten by the next literals or by the padding, since `literalCount_` advances by the
    // real run only.
    if (literalRun <= 16 && literals + 16 <= in_ + n_) {
        std::memcpy(literals_.get() + literalCount_, literals, 16); // the buffer has room past its end
    } else {
        std::memcpy(literals_.get() + literalCount_, literals, literalRun);
    }
    literalCount_ += static_cast<std::uint32_t>(literalRun);
    Triple* t = triples_.get() + tripleCount_;
    tripleCount_ += count;
    for (std::size_t k = 0; k < literalTriples; ++k) *t++ = {maxLValue, 0, 1};
    std::uint32_t l = static_cast<std::uint32_t>(literalRun - literalTriples * maxLValue);
    if (length == 0) {
        *t = {l, 0, 1};
        return;
    }
    std::size_t m = length;
    for (; m > maxMValue; m -= maxMValue, l = 0) *t++ = {l, maxMValue, distance};
    *t = {l, static_cast<std::uint32_t>(m), distance};
}

// Does the same cutting as emit(), but checks the limits before every triple, so one match may
// spread over several blocks. Each piece carries the full distance, which stays correct across a
// block border.
void BlockEncoder::split(const std::uint8_t* literals, std::size_t literalRun, std::size_t length,
                         std::uint32_t distance) {
    auto add = [&](std::uint32_t l, std::uint32_t m, std::uint32_t d) {
        if (tripleCount_ + 1 > blockTriples || literalCount_ + l > blockLiterals) flushBlock();
        std::memcpy(literals_.get() + literalCount_, literals, l);
        literals += l;
        literalCount_ += l;
        triples_[tripleCount_++] = {l, m, d};
    };
    for (; literalRun > maxLValue; literalRun -= maxLValue) add(maxLValue, 0, 1);
    std::uint32_t l = static_cast<std::uint32_t>(literalRun);
    if (length == 0) {
        add(l, 0, 1);
        return;
    }
    for (; length > maxMValue; length -= maxMValue, l = 0) add(l, maxMValue, distance);
    add(l, static_cast<std::uint32_t>(length), distance);
}

// Writes the gathered triples and literals as one v2 block and empties both. The order is fixed:
// count symbols, normalize the counts, build the coder tables, write frequencies, literals and
// triples, and fill in the fixed header last. With no triples it writes nothing.
void BlockEncoder::flushBlock() {
    if (tripleCount_ == 0) return;
    std::uint32_t literalCount = literalCount_;
    while (literalCount % 4 != 0) literals_[literalCount++] = 0;

    std::uint32_t lCounts[lSymbols] = {}, mCounts[mSymbols] = {}, dCounts[dSymbols] = {};
    std::uint32_t rawBytes = 0;
    std::uint32_t previous = 0;
    for (std::size_t k = 0; k < tripleCount_; ++k) {
        Triple& t = triples_[k];
        rawBytes += t.l + t.m;
        std::uint32_t d = t.d;
        // Distance 0 means "same as before" and costs no extra bits: 500, 500, 1, 500 becomes 500,
        // 0, 1, 500. `previous` starts at 0 for each block, so a block's first distance is written
        // in full. Only the stored value changes; `previous` keeps the real one.
        t.d = d == previous ? 0 : d;
        previous = d;
        Symbols& sym = symbols_[k];
        sym.l = lSymbolTable[t.l];
        sym.m = mSymbolTable[t.m];
        sym.d = static_cast<std::uint8_t>(dSymbol(t.d));
        ++lCounts[sym.l];
        ++mCounts[sym.m];
        ++dCounts[sym.d];
    }
    // Four histograms side by side keep the increments independent.
    std::uint32_t partCounts[4][literalSymbols] = {};
    // Counts the padding too, because those zero bytes are encoded as well and need a frequency.
    for (std::uint32_t i = 0; i < literalCount; i += 4) {
        ++partCounts[0][literals_[i]];
        ++partCounts[1][literals_[i + 1]];
        ++partCounts[2][literals_[i + 2]];
        ++partCounts[3][literals_[i + 3]];
    }
    std::uint32_t literalCounts[literalSymbols];
    for (int c = 0; c < literalSymbols; ++c)
        literalCounts[c] = partCounts[0][c] + partCounts[1][c] + partCounts[2][c] + partCounts[3][c];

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
    // A literal takes at most 10 bits, as its coder has 1024 states. The writer holds a raw
    // pointer into `out_`, so all the space must be there before it is created.
    out_.resize(literalStart + literalCount * 10 / 8 + 16);
    fse::BitWriter literalWriter(out_.data() + literalStart);
    std::uint32_t ls[4] = {0, 0, 0, 0};
    // Four interleaved states: ls[j] codes the literals whose index is j modulo 4. This is why the
    // count must be a multiple of 4.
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
    // A triple takes at most 14 bits for L, 17 for M and 23 for D, state and extra bits together:
    // 54 bits, which fit in 7 bytes.
    out_.resize(lmdStart + 8 + tripleCount_ * 7 + 16);
    std::memset(out_.data() + lmdStart, 0, 8);
    fse::BitWriter lmdWriter(out_.data() + lmdStart + 8);
    std::uint32_t lState = 0, mState = 0, dState = 0;
    for (std::size_t k = tripleCount_; k > 0; --k) {
        const Triple& t = triples_[k - 1];
        const Symbols sym = symbols_[k - 1];
        // Everything is written in the reverse of reading order: D, M, L, and for each the extra
        // bits before the state bits. A reader coming from the end thus gets the symbol first and
        // then knows how many extra bits follow.
        lmdWriter.write(t.d - static_cast<std::uint32_t>(dBase[sym.d]), dExtraBits[sym.d]);
        encodeSymbol(lmdWriter, dState, dEnc[sym.d]);
        lmdWriter.write(t.m - static_cast<std::uint32_t>(mBase[sym.m]), mExtraBits[sym.m]);
        encodeSymbol(lmdWriter, mState, mEnc[sym.m]);
        lmdWriter.write(t.l - static_cast<std::uint32_t>(lBase[sym.l]), lExtraBits[sym.l]);
        encodeSymbol(lmdWriter, lState, lEnc[sym.l]);
        lmdWriter.flush();
    }
    const int lmdBits = lmdWriter.finish();
    const std::size_t lmdPayload = 8 + lmdWriter.size();
    out_.resize(lmdStart + lmdPayload);

    // Taken only now, since each resize above may have moved the buffer. The header needs the
    // payload sizes and final states, which are known only after encoding.
    std::uint8_t* h = out_.data() + blockStart;
    store32(h, v2Magic);
    store32(h + 4, rawBytes);
    // Counts and payload sizes get 20 bits each and the states 10. The bit counts from finish()
    // are stored with 7 added, in the 3 bits from bit 60 on.
    std::uint64_t w0 = std::uint64_t(literalCount) | (std::uint64_t(literalPayload) << 20) |
                       (std::uint64_t(tripleCount_) << 40) | (std::uint64_t(literalBits + 7) << 60);
    std::uint64_t w1 = std::uint64_t(ls[0]) | (std::uint64_t(ls[1]) << 10) | (std::uint64_t(ls[2]) << 20) |
                       (std::uint64_t(ls[3]) << 30) | (std::uint64_t(lmdPayload) << 40) |
                       (std::uint64_t(lmdBits + 7) << 60);
    std::uint64_t w2 = std::uint64_t(headerSize) | (std::uint64_t(lState) << 32) | (std::uint64_t(mState) << 42) |
                       (std::uint64_t(dState) << 52);
    store64(h + 8, w0);
    store64(h + 16, w1);
    store64(h + 24, w2);

    tripleCount_ = 0;
    literalCount_ = 0;
}

} // namespace

// Each segment starts with an empty table and no history, so its matches never reach into the one
// before. Size 0 appends nothing.
void appendLZFSEBlocks(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    for (std::size_t offset = 0; offset < size; offset += segmentSize) {
        BlockEncoder encoder(data + offset, 0, std::min(segmentSize, size - offset), out);
        encoder.run();
    }
}

// Rounds up to whole segments and then to a multiple of `segmentGroup`. It depends on the size
// alone, so the thread count does not change the encoded bytes.
std::size_t segmentCount(std::size_t size) {
    if (size <= segmentLimit) return 1;
    const std::size_t count = (size + segmentLimit - 1) / segmentLimit;
    return (count + segmentGroup - 1) / segmentGroup * segmentGroup;
}

// Requires `before` readable bytes ahead of `data`; they serve as history and are not encoded. If
// an exception is thrown, `out` may already hold the blocks of the first segments.
void appendSegmentedBlocks(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                           unsigned threads, std::size_t before) {
    const std::size_t count = segmentCount(size);
    if (count <= 1 && before == 0) {
        appendLZFSEBlocks(data, size, out);
        return;
    }
    // Equal parts, so that no segment is a short tail with little to match against.
    const std::size_t part = (size + count - 1) / count;
    auto encodeSegment = [&](std::size_t k, std::vector<std::uint8_t>& into) {
        // The segment starts after as much of the input before it as a match can reach.
        const std::size_t begin = k * part;
        const std::size_t end = std::min(begin + part, size);
        // With begin = 0 and before = 1000 the encoder gets data - 1000 and starts at offset 1000;
        // further in, the history stops at maxDValue bytes.
        const std::size_t history = std::min<std::size_t>(begin + before, maxDValue);
        into.reserve(into.size() + (end - begin) / 2 + 1024);
        BlockEncoder encoder(data + begin - history, history, end - begin + history, into);
        encoder.run();
    };

    // Threads take the segments in order, each encoding into a buffer of its own, and append them
    // to `out` in order, each waiting for its turn; so the stream is held once, beside a buffer
    // per thread.
    std::mutex lock;
    // `lock` guards `next`, `appended` and `failure`; `turn` is signalled whenever one of the last
    // two may have changed.
    std::condition_variable turn;
    std::size_t next = 0, appended = 0;
    std::exception_ptr failure;
    auto work = [&] {
        std::vector<std::uint8_t> buffer;
        std::unique_lock guard(lock);
        while (!failure && next < count) {
            const std::size_t k = next++;
            guard.unlock();
            std::exception_ptr error;
            try {
                buffer.clear();
                encodeSegment(k, buffer);
            } catch (...) {
                error = std::current_exception();
            }
            guard.lock();
            // Segments are claimed in rising order, so the one whose turn it is has already been
            // claimed by some thread and the wait ends. A thread with an error of its own does not
            // wait for its turn.
            turn.wait(guard, [&] { return error || failure || appended == k; });
            if (!error && !failure) {
                // Only the thread whose turn it is touches `out`.
                guard.unlock();
                try {
                    out.insert(out.end(), buffer.begin(), buffer.end());
                } catch (...) {
                    // Exceptions are kept instead of leaving the thread, which would end the
                    // program. The first one recorded wins and stops the other threads from
                    // claiming more.
                    error = std::current_exception();
                }
                guard.lock();
                ++appended;
            }
            if (error && !failure) failure = error;
            turn.notify_all();
        }
    };
    // The calling thread works too, so one helper fewer is requested; with 0 for `threads` it does
    // everything alone.
    const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), count);
    std::vector<std::thread> helpers = startThreads(wanted > 1 ? wanted - 1 : 0, work);
    work();
    // Helpers use this function's locals by reference, so they must be joined before it returns or
    // rethrows.
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

unsigned encoderThreads() {
    // hardware_concurrency() may return 0 when the count is unknown; that becomes 1.
    return std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(segmentGroup));
}

} // namespace lzfse
