/*
 * Compresses a buffer into LZVN opcodes, without a block header. The search looks up positions by
 * their first three bytes, rates candidates by the bytes they save, and holds one match back to
 * compare it with the next. The chosen matches go to the writer, which puts out the literals
 * before a match and picks an opcode form by distance and length. Calls to the writer must follow
 * the input without gaps, which `emitted` ensures, and finish() comes last because it gives the
 * buffer away.
 */
#include "platform/lzfse/Encoders.h"

#include "platform/lzfse/LZFSEFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace lzfse {

using namespace format;

namespace {

constexpr int hashBits = 14;
constexpr int hashWidth = 4;
constexpr std::size_t maxDistance = 65535;
constexpr std::size_t smallDistanceLimit = 1536;
constexpr std::size_t mediumDistanceLimit = 16384;
constexpr std::size_t mediumMatchLimit = 34;
constexpr std::size_t largeLiteralLimit = 271;
constexpr std::size_t largeMatchLimit = 271;
// Waiting literals that force a literal run out.
constexpr std::size_t literalBacklog = 400;

struct Bucket {
    std::int32_t position[hashWidth];
    std::uint32_t value[hashWidth];
};

// end is exclusive, and gain is the length minus the opcode bytes charged for the match.
struct Match {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t distance = 0;
    std::int64_t gain = 0;
};

// Drops the fourth byte, so positions that agree in three bytes share a bucket and matches of
// length 3 can be found.
inline std::uint32_t hashOf(std::uint32_t x) { return (((x & 0xFFFFFF) * 4161u) >> 12) & ((1u << hashBits) - 1); }

// Low-order bytes two words share (0..4).
inline int commonLowBytes(std::uint32_t a, std::uint32_t b) {
    std::uint32_t diff = a ^ b;
    // For diff = 0x00120000 the lowest set bit is 17, and 17 >> 3 = 2 bytes agree.
    return diff == 0 ? 4 : std::countr_zero(diff) >> 3;
}

class OpcodeWriter {
public:
    explicit OpcodeWriter(const std::uint8_t* in) : in_(in) {}

    // Literal run with no match: large literals, then one small literal for the rest.
    void literals(std::size_t from, std::size_t to) {
        from = largeLiterals(from, to);
        std::size_t n = to - from;
        // 0xE0 with a count of zero introduces a large run, so an empty rest must write nothing.
        // 280 literals become a large run of 271 and a small one of 9, opcode 0xE9.
        if (n > 0) {
            out_.push_back(static_cast<std::uint8_t>(0xE0 | n));
            out_.insert(out_.end(), in_ + from, in_ + from + n);
        }
    }

    // length must be at least 3, because inOpcode - 3 is unsigned. Up to 3 literals travel inside
    // the match opcode; longer runs go out before it.
    void match(std::size_t from, std::size_t start, std::size_t length, std::size_t distance) {
        from = largeLiterals(from, start);
        std::size_t n = start - from;
        if (n >= 4) {
            out_.push_back(static_cast<std::uint8_t>(0xE0 | n));
            out_.insert(out_.end(), in_ + from, in_ + from + n);
            from += n;
            n = 0;
        }
        const std::size_t l = n;
        // With l literals inside, an opcode holds 10 - 2 * l match bytes: 10, 8, 6 or 4. The rest
        // follows in opcodes that repeat the distance.
        std::size_t inOpcode = std::min(length, 10 - 2 * l);
        std::size_t rest = length;
        // A repeated distance is not written again. previous_ starts at 0, which no match uses, so
        // the first match spells its distance out.
        if (distance == previous_) {
            if (l == 0) {
                out_.push_back(static_cast<std::uint8_t>(0xF0 | inOpcode));
            } else {
                out_.push_back(static_cast<std::uint8_t>((l << 6) | ((inOpcode - 3) << 3) | 6));
            }
            rest -= inOpcode;
        } else if (distance < smallDistanceLimit) {
            // distance >> 8 is 0 to 5 here, which leaves 6 and 7 in the low three bits to mark a
            // repeated and a 16-bit distance.
            out_.push_back(static_cast<std::uint8_t>((l << 6) | ((inOpcode - 3) << 3) | (distance >> 8)));
            out_.push_back(static_cast<std::uint8_t>(distance));
            rest -= inOpcode;
        } else if (distance >= mediumDistanceLimit || length <= inOpcode || length > mediumMatchLimit) {
            out_.push_back(static_cast<std::uint8_t>((l << 6) | ((inOpcode - 3) << 3) | 7));
            out_.push_back(static_cast<std::uint8_t>(distance));
            out_.push_back(static_cast<std::uint8_t>(distance >> 8));
            rest -= inOpcode;
        } else {
            // Packs 5 bits of length and 14 of distance into three bytes. Distance 5000 and length
            // 20 without literals give m = 17 and w = 20001 = 0x4E21, hence 0xA4, 0x21, 0x4E.
            std::size_t m = length - 3;
            std::uint32_t w = static_cast<std::uint32_t>((distance << 2) | (m & 3));
            out_.push_back(static_cast<std::uint8_t>(0xA0 | (l << 3) | (m >> 2)));
            out_.push_back(static_cast<std::uint8_t>(w));
            out_.push_back(static_cast<std::uint8_t>(w >> 8));
            rest = 0;
        }
        // The literals belong right behind the opcode they are counted in, before the opcodes that
        // extend the match.
        out_.insert(out_.end(), in_ + from, in_ + from + l);
        while (rest > 15) {
            std::size_t run = std::min(rest, largeMatchLimit);
            out_.push_back(0xF0);
            // run lies between 16 and 271, so run - 16 fills exactly one byte.
            out_.push_back(static_cast<std::uint8_t>(run - 16));
            rest -= run;
        }
        if (rest > 0) out_.push_back(static_cast<std::uint8_t>(0xF0 | rest));
        previous_ = distance;
    }

    std::vector<std::uint8_t> finish() {
        out_.push_back(lzvnEndOpcode);
        out_.insert(out_.end(), lzvnEndSize - 1, 0);
        return std::move(out_);
    }

private:
    // Large literals while more than 15 bytes remain; returns where they stop.
    std::size_t largeLiterals(std::size_t from, std::size_t to) {
        while (to - from > 15) {
            std::size_t run = std::min(to - from, largeLiteralLimit);
            out_.push_back(0xE0);
            out_.push_back(static_cast<std::uint8_t>(run - 16));
            out_.insert(out_.end(), in_ + from, in_ + from + run);
            from += run;
        }
        return from;
    }

    const std::uint8_t* in_;
    std::vector<std::uint8_t> out_;
    std::size_t previous_ = 0;
};

} // namespace

std::vector<std::uint8_t> lzvnOpcodes(const std::uint8_t* in, std::size_t n) {
    OpcodeWriter writer(in);
    // The search needs more than 8 bytes; shorter input, even empty, becomes literals and the end
    // marker.
    if (n < 9) {
        writer.literals(0, n);
        return writer.finish();
    }
    auto table = std::make_unique<Bucket[]>(std::size_t(1) << hashBits);
    // Unused entries hold position 0 with its real first four bytes, so they are true candidates
    // and need no empty marker. At i = 0 the distance check drops them.
    const std::uint32_t first = load32(in);
    for (std::size_t b = 0; b < (std::size_t(1) << hashBits); ++b) {
        for (int w = 0; w < hashWidth; ++w) {
            table[b].position[w] = 0;
            table[b].value[w] = first;
        }
    }

    std::size_t emitted = 0; // S
    std::size_t previousDistance = 0;
    Match pending;
    bool hasPending = false;

    // Extends a candidate both ways and rates it. With common == 3 the fourth byte is known to
    // differ, so only 4 is worth extending forward.
    auto measure = [&](std::size_t i, std::size_t distance, int common, std::int64_t cost) {
        Match m;
        std::size_t e = i + static_cast<std::size_t>(common);
        if (common == 4) {
            int c = 4;
            // The bound keeps the four-byte loads inside the input and makes a match end before n.
            while (c == 4 && n - e > 4) {
                c = commonLowBytes(load32(in + e), load32(in + e - distance));
                e += static_cast<std::size_t>(c);
            }
        }
        // Moves left over waiting literals, but not past `emitted`, whose bytes are already
        // written.
        std::size_t start = i;
        while (start > emitted && start - distance > 0 && in[start - 1] == in[start - 1 - distance]) --start;
        m.start = start;
        m.end = e;
        m.distance = distance;
        m.gain = static_cast<std::int64_t>(e - start) - cost;
        return m;
    };
    auto emit = [&](const Match& m) {
        writer.match(emitted, m.start, m.end - m.start, m.distance);
        emitted = m.end;
        previousDistance = m.distance;
    };

    for (std::size_t i = 0; i + 8 < n; ++i) {
        const std::uint32_t x = load32(in + i);
        Bucket& bucket = table[hashOf(x)];
        if (i >= emitted) {
            Match best;
            bool found = false;
            auto consider = [&](const Match& m) {
                // At equal gain a later candidate wins only if it ends at least 2 bytes further
                // on.
                if (!found || m.gain > best.gain || (m.gain == best.gain && m.end >= best.end + 2)) {
                    best = m;
                    found = true;
                }
            };
            for (int w = 0; w < hashWidth; ++w) {
                int common = commonLowBytes(bucket.value[w], x);
                if (common < 3) continue;
                std::size_t distance = i - static_cast<std::size_t>(bucket.position[w]);
                if (distance < 1 || distance > maxDistance) continue;
                // The cost is the opcode size: 2 bytes for a small distance, 3 for a larger one, 1
                // for a repeat. Four bytes at distance 2000 gain 1, at the previous distance 3.
                consider(measure(i, distance, common, distance < smallDistanceLimit ? 2 : 3));
            }
            // The second condition keeps the load from reaching before the start of the input.
            if (previousDistance > 0 && i >= previousDistance) {
                int common = commonLowBytes(load32(in + i - previousDistance), x);
                if (common >= 3) consider(measure(i, previousDistance, common, 1));
            }
            if (found) {
                if (!hasPending) {
                    pending = best;
                    hasPending = true;
                } else if (pending.end <= best.start) {
                    emit(pending);
                    pending = best;
                } else {
                    emit(best.gain > pending.gain ? best : pending);
                    hasPending = false;
                }
            } else if (i - emitted >= literalBacklog) {
                if (hasPending) {
                    emit(pending);
                    hasPending = false;
                } else {
                    // Writes the largest run one opcode can hold. At least 400 literals are
                    // waiting, so `emitted` stays behind i.
                    writer.literals(emitted, emitted + largeLiteralLimit);
                    emitted += largeLiteralLimit;
                }
            }
        }
        // Runs for positions inside emitted matches too, so that later matches can refer to them.
        for (int w = hashWidth - 1; w > 0; --w) {
            bucket.position[w] = bucket.position[w - 1];
            bucket.value[w] = bucket.value[w - 1];
        }
        bucket.position[0] = static_cast<std::int32_t>(i);
        bucket.value[0] = x;
    }
    writer.literals(emitted, n);
    return writer.finish();
}

} // namespace lzfse
