/*
 * Checks lzfse::decode against stored vectors and against streams built byte by byte. The builders
 * each make one block, concat joins them and withEnd closes the stream, so a test can spoil one
 * field and keep the rest valid. The tests tell three outcomes apart: complete, truncated when the
 * input stops early, with the output decoded so far, and malformed when the data contradicts
 * itself.
 */
#include "LZFSETestSupport.h"

#include "platform/lzfse/LZFSE.h"

#include <gtest/gtest.h>

using namespace lzfsetest;
using lzfse::DecodeStatus;

namespace {

lzfse::DecodeResult decodeBytes(const Bytes& stream) { return lzfse::decode(stream.data(), stream.size()); }

// Takes a copy, so the caller's bytes stay as they are. Without this marker a stream of valid
// blocks decodes as truncated, which would hide the status a test is after.
Bytes withEnd(Bytes b) {
    put32(b, 0x24787662);
    return b;
}

// A v1 block whose tables give each coder one symbol of full frequency, so no bits are
// spent: every literal is `literal` and every triple is (l, m, d) with d coded as is.
struct V1Block {
    // A valid block needs rawBytes = matchCount * (l + m). The defaults give 1 * (4 + 3) = 7: four
    // literals 'a', then a match of three at distance 1, which makes "aaaaaaa".
    std::uint32_t rawBytes = 7;
    std::uint8_t literal = 'a';
    std::uint32_t literalCount = 4;
    std::uint32_t matchCount = 1;
    // A `d` of 0 means "repeat the previous distance", which the first triple of a block cannot
    // do.
    int l = 4, m = 3, d = 1; // symbols 0..15, 0..15, 0..3 carry no extra bits
    // Has to equal the number of literal states, 1024, when the block has literals. The tables for
    // l and m sum to 64 and the one for d to 256 in the same way.
    std::uint16_t literalFreq = 1024;
    std::uint32_t lmdPayload = 8;

    Bytes bytes() const {
        Bytes b;
        put32(b, 0x31787662);
        put32(b, rawBytes);
        // The size of the whole payload. It equals the L/M/D size written further down because the
        // literal payload, written just before that one, is 0.
        put32(b, lmdPayload);
        put32(b, literalCount);
        put32(b, matchCount);
        put32(b, 0);
        put32(b, lmdPayload);
        put32(b, 0); // literal bits
        for (int i = 0; i < 4; ++i) put16(b, 0);
        put32(b, 0); // L/M/D bits
        for (int i = 0; i < 3; ++i) put16(b, 0);
        for (int s = 0; s < 20; ++s) put16(b, s == l ? 64 : 0);
        for (int s = 0; s < 20; ++s) put16(b, s == m ? 64 : 0);
        for (int s = 0; s < 64; ++s) put16(b, s == d ? 256 : 0);
        for (int s = 0; s < 256; ++s) put16(b, s == literal ? literalFreq : 0);
        // Padding that belongs to the header: the fields take 50 bytes and the 360 frequencies
        // 720, and these two bytes bring 770 up to 772.
        put16(b, 0);
        // The content does not matter, as no bits are spent, but the length does: LZFSEBlockChecks
        // expects 7 bytes to pass and 6 to fail.
        b.insert(b.end(), lmdPayload, 0);
        return b;
    }
};

Bytes rawBlock(const std::string& text) {
    Bytes b;
    put32(b, 0x2D787662);
    put32(b, static_cast<std::uint32_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// `rawBytes` is written as given, so a test can misstate it, while the payload size always matches
// `opcodes`. The caller adds the end opcode itself.
Bytes lzvnBlock(std::uint32_t rawBytes, const Bytes& opcodes) {
    Bytes b;
    put32(b, 0x6E787662);
    put32(b, rawBytes);
    put32(b, static_cast<std::uint32_t>(opcodes.size()));
    b.insert(b.end(), opcodes.begin(), opcodes.end());
    return b;
}

// The end opcode takes eight bytes, and a payload has to finish with all of them.
const Bytes lzvnEnd = {0x06, 0, 0, 0, 0, 0, 0, 0};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Word 0 of the first v2 header sits at offset 8.
std::uint64_t word(const Bytes& b, std::size_t offset) {
    // Copying with memcpy works at any offset, aligned or not. setWord stores in the same byte
    // order, so a word that is read, changed and written back keeps its other fields. `b` has to
    // hold offset + 8 bytes.
    std::uint64_t v;
    std::memcpy(&v, b.data() + offset, 8);
    return v;
}

void setWord(Bytes& b, std::size_t offset, std::uint64_t v) { std::memcpy(b.data() + offset, &v, 8); }

} // namespace

class LZFSEVectorDecode : public ::testing::TestWithParam<std::string> {};

TEST_P(LZFSEVectorDecode, DecodesToItsInput) {
    const std::string name = GetParam();
    // Cuts at the first dot, so "text-4096.alt.lzfse" and "text-4096.lzfse" are both checked
    // against "text-4096.bin".
    const std::string base = name.substr(0, name.find('.'));
    Bytes expected = readVector(base + ".bin");
    lzfse::DecodeResult r = decodeBytes(readVector(name));
    ASSERT_EQ(r.status, DecodeStatus::complete);
    EXPECT_EQ(r.bytes.size(), expected.size());
    // Compared inside EXPECT_TRUE, so that a mismatch does not print the contents of vectors that
    // can be megabytes long.
    EXPECT_TRUE(r.bytes == expected);
}

INSTANTIATE_TEST_SUITE_P(Vectors, LZFSEVectorDecode,
                         ::testing::Values("empty.lzfse", "one-byte.lzfse", "seven-bytes.lzfse", "eight-bytes.lzfse",
                                           "hundred-bytes.lzfse", "text-4095.lzfse", "text-4096.lzfse",
                                           "text-4097.lzfse", "english-64k.lzfse", "json-ids-1m.lzfse",
                                           "random-300k.lzfse", "mixed-5m.lzfse", "zeros-1m.lzfse",
                                           "lzvn-backlog.lzfse", "lzfse-block-edge.lzfse", "text-4096.alt.lzfse",
                                           "english-64k.alt.lzfse"),
                         [](const auto& info) {
                             // Test names allow no dots or dashes, so "one-byte.lzfse" becomes
                             // "one_byte_lzfse". Two vectors must not become equal this way, since
                             // the names have to be unique.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(LZFSEDecode, MalformedVectorsAreErrors) {
    for (const char* name :
         {"bad-magic.bad.lzfse", "freq-sum.bad.lzfse", "lzvn-distance.bad.lzfse", "lzvn-no-distance.bad.lzfse"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decodeBytes(readVector(name)).status, DecodeStatus::malformed);
    }
}

TEST(LZFSEDecode, CutShortVectorsGiveAPrefix) {
    // Cut inside the first LZFSE block: nothing of it can be decoded.
    lzfse::DecodeResult cut = decodeBytes(readVector("truncated.bad.lzfse"));
    EXPECT_EQ(cut.status, DecodeStatus::truncated);
    EXPECT_TRUE(cut.bytes.empty());

    // Cut inside an LZVN block: the opcodes that are there are decoded.
    lzfse::DecodeResult lzvn = decodeBytes(readVector("lzvn-truncated.bad.lzfse"));
    EXPECT_EQ(lzvn.status, DecodeStatus::truncated);
    // Without a lower bound an empty output would pass, as it is a prefix of anything.
    EXPECT_GT(lzvn.bytes.size(), 1000u);
    EXPECT_TRUE(isPrefix(lzvn.bytes, readVector("text-4095.bin")));
}

TEST(LZFSEDecode, EveryCutOfAStreamGivesAPrefix) {
    for (const char* name : {"hundred-bytes", "english-64k.alt"}) {
        SCOPED_TRACE(name);
        Bytes stream = readVector(std::string(name) + ".lzfse");
        Bytes expected = readVector(std::string(name).substr(0, std::string(name).find('.')) + ".bin");
        // Short streams are cut at every length, longer ones at every 97th byte to limit the
        // number of decodes. The full length is never tried, so each cut has to report truncated.
        std::size_t step = stream.size() < 200 ? 1 : 97;
        std::size_t longest = 0;
        for (std::size_t cut = 0; cut < stream.size(); cut += step) {
            lzfse::DecodeResult r = lzfse::decode(stream.data(), cut);
            ASSERT_EQ(r.status, DecodeStatus::truncated) << "cut at " << cut;
            ASSERT_TRUE(isPrefix(r.bytes, expected)) << "cut at " << cut;
            // More input must never give less output.
            EXPECT_GE(r.bytes.size(), longest) << "cut at " << cut;
            longest = r.bytes.size();
        }
        // Rules out a decoder that holds back everything until the stream is whole, which would
        // satisfy the checks in the loop.
        EXPECT_GT(longest, 0u);
    }
}

TEST(LZFSEDecode, StreamBoundaries) {
    // No input at all counts as cut short, not as malformed.
    EXPECT_EQ(decodeBytes({}).status, DecodeStatus::truncated);

    lzfse::DecodeResult endOnly = decodeBytes(withEnd({}));
    EXPECT_EQ(endOnly.status, DecodeStatus::complete);
    EXPECT_TRUE(endOnly.bytes.empty());

    // Bytes after the end-of-stream block are not read.
    Bytes trailing = withEnd(rawBlock("abc"));
    trailing.insert(trailing.end(), {'x', 'y', 'z', 0xFF});
    lzfse::DecodeResult r = decodeBytes(trailing);
    EXPECT_EQ(r.status, DecodeStatus::complete);
    EXPECT_EQ(r.bytes, text("abc"));

    // A stream that stops at a block boundary is incomplete, with the blocks decoded.
    lzfse::DecodeResult noEnd = decodeBytes(rawBlock("abc"));
    EXPECT_EQ(noEnd.status, DecodeStatus::truncated);
    EXPECT_EQ(noEnd.bytes, text("abc"));

    // A raw block that claims more than is there.
    Bytes shortRaw = rawBlock("abcdef");
    // Drops 'e' and 'f' while the header still claims six bytes, so four can be delivered.
    shortRaw.resize(shortRaw.size() - 2);
    lzfse::DecodeResult partial = decodeBytes(shortRaw);
    EXPECT_EQ(partial.status, DecodeStatus::truncated);
    EXPECT_EQ(partial.bytes, text("abcd"));

    // An unknown block marker is an error even though a valid end marker follows later.
    EXPECT_EQ(decodeBytes(withEnd(text("bvx?0000"))).status, DecodeStatus::malformed);
}

TEST(LZFSEDecode, LZVNOpcodes) {
    struct Case {
        const char* name;
        std::uint32_t rawBytes;
        Bytes opcodes;
        DecodeStatus status;
        std::string output;
    };
    // In the overlapping case 0xE1 copies one literal 'z', then 0x20 0x01 is a match of 7 bytes at
    // distance 1, giving 1 + 7 = 8 bytes. The match reads bytes that it has only just written, so
    // the copy has to behave as if done byte by byte.
    const std::vector<Case> cases = {
        {"no-ops are skipped", 6, concat({{0x0E, 0xE3, 'a', 'b', 'c', 0x16, 0x00, 0x03}, lzvnEnd}),
         DecodeStatus::complete, "abcabc"},
        {"overlapping match repeats", 8, concat({{0xE1, 'z', 0x20, 0x01}, lzvnEnd}), DecodeStatus::complete,
         "zzzzzzzz"},
        {"medium distance", 9, concat({{0xE3, 'a', 'b', 'c', 0xA0, 0x0F, 0x00}, lzvnEnd}), DecodeStatus::complete,
         "abcabcabc"},
        {"large distance", 6, concat({{0xE3, 'a', 'b', 'c', 0x07, 0x03, 0x00}, lzvnEnd}), DecodeStatus::complete,
         "abcabc"},
        {"undefined opcode", 3, concat({{0xE3, 'a', 'b', 'c', 0x1E}, lzvnEnd}), DecodeStatus::malformed, ""},
        {"undefined opcode 0x70", 3, concat({{0xE3, 'a', 'b', 'c', 0x70}, lzvnEnd}), DecodeStatus::malformed, ""},
        {"output beyond the block's size", 5, concat({{0xE3, 'a', 'b', 'c', 0xF3}, lzvnEnd}), DecodeStatus::malformed,
         ""},
        {"output short of the block's size", 7, concat({{0xE3, 'a', 'b', 'c', 0xF3}, lzvnEnd}), DecodeStatus::malformed,
         ""},
        {"payload goes on after the end opcode", 3, concat({{0xE3, 'a', 'b', 'c'}, lzvnEnd, {0x0E}}),
         DecodeStatus::malformed, ""},
        {"payload without end opcode",
         3,
         {0xE3, 'a', 'b', 'c', 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E},
         DecodeStatus::malformed,
         ""},
        {"literals beyond the payload", 3, concat({{0xE3, 'a', 'b', 'c'}, lzvnEnd}), DecodeStatus::complete, "abc"},
        {"distance zero", 6, concat({{0xE3, 'a', 'b', 'c', 0x00, 0x00}, lzvnEnd}), DecodeStatus::malformed, ""},
        {"payload shorter than the end opcode", 0, {0x06, 0, 0}, DecodeStatus::malformed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lzfse::DecodeResult r = decodeBytes(withEnd(lzvnBlock(c.rawBytes, c.opcodes)));
        EXPECT_EQ(r.status, c.status);
        // Output is compared only for complete streams; these cases do not pin down what a
        // malformed one leaves behind.
        if (c.status == DecodeStatus::complete) {
            EXPECT_EQ(r.bytes, text(c.output));
        }
    }

    // A literal opcode whose bytes run past the declared payload.
    Bytes block = lzvnBlock(3, {0xE3, 'a'});
    // The payload is declared as 2 bytes, but the opcode wants three literals. The other two do
    // follow in the stream, so the decoder has to respect the declared size and not just the end
    // of the input.
    block.insert(block.end(), {'b', 'c'});
    EXPECT_EQ(decodeBytes(withEnd(concat({block, lzvnEnd}))).status, DecodeStatus::malformed);
}

TEST(LZFSEDecode, MatchesOfShortPeriodsRepeatTheirPattern) {
    // p literals, then one match at distance p of n bytes: a large-distance opcode, then large
    // and small matches at the previous distance.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQ";
    for (std::uint32_t p = 1; p <= 17; ++p) {
        for (std::uint32_t n : {3u, 5u, 10u, 15u, 16u, 17u, 31u, 32u, 33u, 40u, 100u, 287u, 2359u}) {
            SCOPED_TRACE(std::to_string(p) + " " + std::to_string(n));
            Bytes ops;
            // The one-byte literal opcode holds counts up to 15. Longer runs use 0xE0 and a second
            // byte with the count minus 16, so 17 is written as 1.
            if (p < 16) {
                ops.push_back(static_cast<std::uint8_t>(0xE0 | p));
            } else {
                ops.insert(ops.end(), {0xE0, static_cast<std::uint8_t>(p - 16)});
            }
            ops.insert(ops.end(), alphabet.begin(), alphabet.begin() + p);
            // The large-distance opcode has three bits for the match length and so covers 3 to 10.
            // Each n is at least 3, which keeps first - 3 from wrapping.
            const std::uint32_t first = std::min(n, 10u);
            ops.insert(ops.end(), {static_cast<std::uint8_t>(((first - 3) << 3) | 7), static_cast<std::uint8_t>(p), 0});
            std::uint32_t rest = n - first;
            // A large match covers 16 to 271 bytes, and a remainder of 1 to 15 goes to the small
            // match after the loop. For n = 287, first is 10 and rest is 277: one match of 271,
            // then one of 6.
            for (; rest >= 16; rest -= std::min(rest, 271u))
                ops.insert(ops.end(), {0xF0, static_cast<std::uint8_t>(std::min(rest, 271u) - 16)});
            if (rest > 0) ops.push_back(static_cast<std::uint8_t>(0xF0 | rest));
            std::string expected;
            // The output is the first p letters over and over: p = 3 and n = 5 give "ABCABCAB".
            for (std::uint32_t j = 0; j < p + n; ++j) expected += alphabet[j % p];
            lzfse::DecodeResult r = decodeBytes(withEnd(lzvnBlock(p + n, concat({ops, lzvnEnd}))));
            ASSERT_EQ(r.status, DecodeStatus::complete);
            EXPECT_EQ(r.bytes, text(expected));
        }
    }
}

TEST(LZFSEDecode, LZVNPreviousDistanceIsPerBlock) {
    // The second block's small match has no distance of its own block to reuse.
    Bytes first = lzvnBlock(6, concat({{0xE3, 'a', 'b', 'c', 0x00, 0x03}, lzvnEnd}));
    Bytes second = lzvnBlock(3, concat({{0xF3}, lzvnEnd}));
    EXPECT_EQ(decodeBytes(withEnd(concat({first, second}))).status, DecodeStatus::malformed);
    // Shows that the first block is valid by itself, so the failure above comes from the second
    // one.
    lzfse::DecodeResult one = decodeBytes(withEnd(first));
    EXPECT_EQ(one.status, DecodeStatus::complete);
    EXPECT_EQ(one.bytes, text("abcabc"));
}

TEST(LZFSEDecode, LZFSEBlockChecks) {
    struct Case {
        const char* name;
        V1Block block;
        DecodeStatus status;
        std::string output;
    };
    // Starts from the valid default block and applies a change, so each case differs only in the
    // fields it names.
    auto make = [](auto change) {
        V1Block b;
        change(b);
        return b;
    };
    // Where a change would upset a second rule, another field is adjusted to keep that rule. With
    // l = 5, rawBytes becomes 8 so that only the shortage of literals is wrong; 40004 is still a
    // multiple of 4, so it tests the upper limit.
    const std::vector<Case> cases = {
        {"valid", V1Block{}, DecodeStatus::complete, "aaaaaaa"},
        {"unused literals after the last triple", make([](V1Block& b) { b.l = 2, b.rawBytes = 5; }),
         DecodeStatus::complete, "aaaaa"},
        {"several triples", make([](V1Block& b) { b.matchCount = 3, b.l = 1, b.rawBytes = 12; }),
         DecodeStatus::complete, "aaaaaaaaaaaa"},
        {"L/M/D payload of 7 bytes", make([](V1Block& b) { b.lmdPayload = 7; }), DecodeStatus::complete, "aaaaaaa"},
        {"L/M/D payload of 6 bytes", make([](V1Block& b) { b.lmdPayload = 6; }), DecodeStatus::malformed, ""},
        {"repeat distance in the first triple", make([](V1Block& b) { b.d = 0; }), DecodeStatus::malformed, ""},
        {"distance before the start of the output", make([](V1Block& b) { b.l = 2, b.d = 3, b.rawBytes = 5; }),
         DecodeStatus::malformed, ""},
        {"more literals than coded", make([](V1Block& b) { b.l = 5, b.rawBytes = 8; }), DecodeStatus::malformed, ""},
        {"raw size larger than the triples make", make([](V1Block& b) { b.rawBytes = 8; }), DecodeStatus::malformed,
         ""},
        {"raw size smaller than the triples make", make([](V1Block& b) { b.rawBytes = 6; }), DecodeStatus::malformed,
         ""},
        {"literal frequencies short of the state count", make([](V1Block& b) { b.literalFreq = 1023; }),
         DecodeStatus::malformed, ""},
        {"literal frequencies above the state count", make([](V1Block& b) { b.literalFreq = 1025; }),
         DecodeStatus::malformed, ""},
        {"literal count not a multiple of 4", make([](V1Block& b) { b.literalCount = 5; }), DecodeStatus::malformed,
         ""},
        {"too many literals", make([](V1Block& b) { b.literalCount = 40004; }), DecodeStatus::malformed, ""},
        {"too many triples", make([](V1Block& b) { b.matchCount = 10001; }), DecodeStatus::malformed, ""},
        {"raw size beyond any block", make([](V1Block& b) { b.rawBytes = 0xFFFFFFFF; }), DecodeStatus::malformed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lzfse::DecodeResult r = decodeBytes(withEnd(c.block.bytes()));
        EXPECT_EQ(r.status, c.status);
        if (c.status == DecodeStatus::complete) {
            EXPECT_EQ(r.bytes, text(c.output));
        }
    }
}

TEST(LZFSEDecode, LZFSEMatchReachesIntoEarlierBlock) {
    V1Block b;
    b.literalCount = 0;
    // Frequencies that sum to 0 are accepted here because the block has no literals to decode.
    b.literalFreq = 0; // unused table, all zero
    b.l = 0;
    b.d = 3;
    b.rawBytes = 3;
    // The triple copies no literals and then three bytes at distance 3, all of them from the raw
    // block before it. Distances therefore count back through the whole output, not just through
    // the current block.
    lzfse::DecodeResult r = decodeBytes(withEnd(concat({rawBlock("xyz"), b.bytes()})));
    EXPECT_EQ(r.status, DecodeStatus::complete);
    EXPECT_EQ(r.bytes, text("xyzxyz"));

    // The same block on its own reaches before the output.
    EXPECT_EQ(decodeBytes(withEnd(b.bytes())).status, DecodeStatus::malformed);
}

TEST(LZFSEDecode, V2HeaderChecks) {
    // Header without tables and an empty block: decodes to nothing.
    auto emptyV2 = [](std::uint32_t headerSize, std::uint32_t lmdPayload) {
        Bytes b;
        put32(b, 0x32787662);
        put32(b, 0);
        // The bit counts in the top fields of words 0 and 1 are stored with 7 added, so 7 stands
        // for zero bits.
        std::uint64_t w0 = std::uint64_t(7) << 60;
        std::uint64_t w1 = (std::uint64_t(lmdPayload) << 40) | (std::uint64_t(7) << 60);
        std::uint64_t w2 = headerSize;
        // Writes each word with its lowest byte first, whatever the byte order of the machine.
        for (std::uint64_t w : {w0, w1, w2})
            for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
        // The fixed part is 4 + 4 + 3 * 8 = 32 bytes, and headerSize must not be smaller or the
        // subtraction wraps. The bytes beyond it are frequency codes; a code of zeros takes 2
        // bits, so 8 bytes hold 64 / 2 = 32 codes, while the tables need 20 + 20 + 64 + 256 = 360.
        b.insert(b.end(), headerSize - 32, 0);
        b.insert(b.end(), lmdPayload, 0);
        return withEnd(b);
    };
    lzfse::DecodeResult empty = decodeBytes(emptyV2(32, 8));
    EXPECT_EQ(empty.status, DecodeStatus::complete);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(decodeBytes(emptyV2(32, 4)).status, DecodeStatus::malformed);
    // 8 zero bytes hold only 32 of the 360 codes.
    EXPECT_EQ(decodeBytes(emptyV2(40, 8)).status, DecodeStatus::malformed);

    Bytes good = readVector("text-4096.lzfse");
    Bytes expected = readVector("text-4096.bin");
    // The unchanged vector has to decode first, so that a failure below can be put down to the
    // change made there.
    ASSERT_EQ(decodeBytes(good).status, DecodeStatus::complete);

    struct Case {
        const char* name;
        std::size_t offset;
        std::uint64_t mask;  // bits to clear
        std::uint64_t value; // bits to set
        DecodeStatus status;
    };
    // The three header words follow the marker and the raw size, at offsets 8, 16 and 24. The
    // literal count is the low 20 bits of the first, the header size the low 32 bits of the third.
    const std::uint64_t w0 = word(good, 8), w1 = word(good, 16), w2 = word(good, 24);
    const std::uint64_t literals = w0 & 0xFFFFF;
    const std::uint64_t headerSize = w2 & 0xFFFFFFFF;
    // A state has to be below its table's state count, so 64 for L and 256 for D are the first
    // values out of range. The reserved bits are ignored, so setting them has to leave the output
    // unchanged.
    const std::vector<Case> cases = {
        {"reserved bit of word 0 set", 8, 0, std::uint64_t(1) << 63, DecodeStatus::complete},
        {"reserved bits of word 2 set", 24, 0, std::uint64_t(3) << 62, DecodeStatus::complete},
        {"literal count off by one", 8, 0xFFFFF, literals - 1, DecodeStatus::malformed},
        {"header size below the fixed part", 24, 0xFFFFFFFF, 31, DecodeStatus::malformed},
        {"header size one byte too long", 24, 0xFFFFFFFF, headerSize + 1, DecodeStatus::malformed},
        {"header size far beyond the input", 24, 0xFFFFFFFF, 0xFFFFFFF0, DecodeStatus::malformed},
        {"L state out of range", 24, std::uint64_t(0x3FF) << 32, std::uint64_t(64) << 32, DecodeStatus::malformed},
        {"D state out of range", 24, std::uint64_t(0x3FF) << 52, std::uint64_t(256) << 52, DecodeStatus::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        // Clears the bits in `mask`, then sets those in `value`; a mask of 0 only adds bits.
        setWord(b, c.offset, (word(b, c.offset) & ~c.mask) | c.value);
        lzfse::DecodeResult r = decodeBytes(b);
        EXPECT_EQ(r.status, c.status);
        if (c.status == DecodeStatus::complete) {
            EXPECT_EQ(r.bytes, expected);
        }
    }

    // Raw size off by one.
    Bytes raw = good;
    // Byte 4 is the lowest byte of the raw size, just after the marker. A zero there wraps to 255;
    // either way the size no longer equals what the triples make.
    raw[4] = static_cast<std::uint8_t>(raw[4] - 1);
    EXPECT_EQ(decodeBytes(raw).status, DecodeStatus::malformed);

    // Moving 16 bytes from the L/M/D payload to the literal payload leaves the triples short of bits.
    Bytes moved = good;
    // Both payload sizes are 20-bit fields. Their sum stays the same, so the block still ends
    // where it did and only the split between the two payloads is wrong.
    std::uint64_t litPayload = (w0 >> 20) & 0xFFFFF;
    std::uint64_t lmdPayload = (w1 >> 40) & 0xFFFFF;
    setWord(moved, 8, (w0 & ~(std::uint64_t(0xFFFFF) << 20)) | ((litPayload + 16) << 20));
    setWord(moved, 16, (w1 & ~(std::uint64_t(0xFFFFF) << 40)) | ((lmdPayload - 16) << 40));
    EXPECT_EQ(decodeBytes(moved).status, DecodeStatus::malformed);
}

TEST(LZFSEDecode, HeaderSizesOfZeroEndTheDecode) {
    // Found by fuzzing: a v2 header whose sizes are all zero once made the output sizing loop forever.
    Bytes zeroSizes = text("bvx2");
    zeroSizes.resize(32, 0);
    // The result is malformed and not truncated even without an end marker: a header size of 0 is
    // below the fixed 32 bytes, and more input could not mend that.
    for (const Bytes& input : {zeroSizes, withEnd(zeroSizes)}) {
        EXPECT_EQ(decodeBytes(input).status, DecodeStatus::malformed);
        EXPECT_EQ(drive(lzfse::Operation::decode, input, 4096, 0).last, lzfse::Status::error);
    }
    std::ifstream in(std::string(VORLANE_SOURCE_DIR) + "/tests/platform/data/lzfse-empty-header-size.lzfse",
                     std::ios::binary);
    ASSERT_TRUE(in);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    Bytes found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Makes sure the stored input is the whole file, since an empty or shortened one would test
    // something else.
    ASSERT_EQ(found.size(), 724u);
    EXPECT_EQ(decodeBytes(found).status, DecodeStatus::malformed);
}
