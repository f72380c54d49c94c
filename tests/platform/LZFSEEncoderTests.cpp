/*
 * Checks the whole-buffer, segmented and piece encoders by decoding what they write and by walking
 * the block headers in the result. Inputs come either from stored vectors with a reference stream
 * beside them or from seeded generators, so a failing case can be repeated exactly. Most tests end
 * in expectStreamOf, which decodes the stream, compares the bytes and then uses blocksOf to hold
 * each LZFSE block to its limits. The segment and piece tests also compare whole streams, because
 * the way the input is cut or threaded must not change the bytes where the tests ask for equality.
 */
#include "LZFSETestSupport.h"

#include "platform/lzfse/Encoders.h"
#include "platform/lzfse/LZFSE.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace lzfsetest;
using lzfse::DecodeStatus;

namespace {

Bytes encodeBytes(const Bytes& b) { return lzfse::encode(b.data(), b.size()); }

// The four counts are filled for v2 blocks only and stay zero for raw, LZVN and end blocks. Check
// `magic` before judging them: a raw block would fail the lower limit on `lmdPayload`.
struct BlockInfo {
    std::uint32_t magic = 0;
    std::uint64_t literals = 0, matches = 0, literalPayload = 0, lmdPayload = 0;
};

// Copies through memcpy because block offsets need not be aligned for a 32-bit read. There is no
// range check, so the caller must leave four bytes at `o`.
std::uint32_t at32(const Bytes& b, std::size_t o) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + o, 4);
    return v;
}

// As at32, but eight bytes must be present at `o`.
std::uint64_t at64(const Bytes& b, std::size_t o) {
    std::uint64_t v;
    std::memcpy(&v, b.data() + o, 8);
    return v;
}

// The blocks of a stream our encoder wrote (raw, LZVN and v2 only), end marker included.
std::vector<BlockInfo> blocksOf(const Bytes& s) {
    std::vector<BlockInfo> blocks;
    std::size_t o = 0;
    // The walk goes from header to header, adding each block's full length to `o`. Only the four
    // magic bytes are checked against the size; the length fields are read on the strength of the
    // stream being whole.
    while (o + 4 <= s.size()) {
        BlockInfo info;
        info.magic = at32(s, o);
        // Stored before the kind is judged, so the end marker and an unknown magic are listed too.
        // BlockKindBySize relies on this when it looks for the marker at the back.
        blocks.push_back(info);
        if (info.magic == 0x24787662) break;
        // A raw block is an eight-byte header with the payload size at offset 4. A payload of 100
        // bytes moves `o` by 108.
        if (info.magic == 0x2D787662) {
            o += 8 + at32(s, o + 4);
        } else if (info.magic == 0x6E787662) {
            // An LZVN header is twelve bytes and holds its payload size at offset 8, not 4 as in a
            // raw block.
            o += 12 + at32(s, o + 8);
        } else if (info.magic == 0x32787662) {
            // The packed fields start at offset 8. Those read from `w0` and `w1` are 20 bits wide,
            // hence the mask 0xFFFFF after each shift.
            std::uint64_t w0 = at64(s, o + 8), w1 = at64(s, o + 16), w2 = at64(s, o + 24);
            // Refers to the element just stored, not to the local `info`. The reference holds
            // because nothing is pushed before the next pass.
            BlockInfo& b = blocks.back();
            b.literals = w0 & 0xFFFFF;
            b.literalPayload = (w0 >> 20) & 0xFFFFF;
            b.matches = (w0 >> 40) & 0xFFFFF;
            b.lmdPayload = (w1 >> 40) & 0xFFFFF;
            // The low half of `w2` is the size of the header itself, which varies in v2, so no
            // constant is added here as for the other kinds.
            o += (w2 & 0xFFFFFFFF) + b.literalPayload + b.lmdPayload;
        } else {
            // Without a known kind there is no length to skip by, so the walk stops with a failure
            // and returns what it has.
            ADD_FAILURE() << "unexpected block magic at " << o;
            break;
        }
    }
    return blocks;
}

// `encoded` decodes to `input`, and its LZFSE blocks keep the per-block limits.
void expectStreamOf(const Bytes& encoded, const Bytes& input) {
    lzfse::DecodeResult r = lzfse::decode(encoded.data(), encoded.size());
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(r.status, DecodeStatus::complete);
    // Compared separately because the equality below says only true or false, while this shows
    // both sizes when they differ.
    EXPECT_EQ(r.bytes.size(), input.size());
    EXPECT_TRUE(r.bytes == input);
    for (const BlockInfo& b : blocksOf(encoded)) {
        if (b.magic != 0x32787662) continue;
        EXPECT_LE(b.literals, 40000u);
        // The format codes literals in groups of four, so a block of 39998 literals would be wrong
        // although it is under the limit.
        EXPECT_EQ(b.literals % 4, 0u);
        EXPECT_LE(b.matches, 10000u);
        EXPECT_GE(b.lmdPayload, 8u);
    }
}

void expectRoundTrip(const Bytes& input) { expectStreamOf(encodeBytes(input), input); }

Bytes proseLike(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"the ", "quick ", "brown ", "fox ",   "jumps ", "over ", "lazy ", "dog ",
                                  "and ", "runs ",  "far ",   "away, ", "while ", "a ",    "cat ",  "sleeps. "};
    // The generator's sequence is fixed by the C++ standard, so one seed gives the same text
    // everywhere, and a shorter text is a prefix of a longer one with the same seed.
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 16];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    // Whole words are added until the length is reached, then the surplus is cut. The text has
    // exactly `n` bytes and may end inside a word.
    b.resize(n);
    return b;
}

Bytes text8() {
    const char* s = "abcdefgh";
    // The range leaves out the terminating zero. No byte occurs twice, so there is nothing to
    // match.
    return Bytes(s, s + 8);
}

} // namespace

// Holds no state; the parameter is a vector's base name, to which the test adds `.bin` or
// `.lzfse`.
class LZFSEVectorEncode : public ::testing::TestWithParam<std::string> {};

TEST_P(LZFSEVectorEncode, RoundTripsAndMatchesReferenceSize) {
    const std::string name = GetParam();
    Bytes input = readVector(name + ".bin");
    Bytes reference = readVector(name + ".lzfse");
    Bytes encoded = encodeBytes(input);
    lzfse::DecodeResult r = lzfse::decode(encoded.data(), encoded.size());
    ASSERT_EQ(r.status, DecodeStatus::complete);
    EXPECT_TRUE(r.bytes == input);
    // Divides by the reference stream's size, not the input's, which is zero for the empty vector.
    double ratio = static_cast<double>(encoded.size()) / static_cast<double>(reference.size());
    std::printf("%s: %zu bytes, reference %zu bytes, ratio %.4f\n", name.c_str(), encoded.size(), reference.size(),
                ratio);
    RecordProperty("encoded_bytes", static_cast<int>(encoded.size()));
    RecordProperty("reference_bytes", static_cast<int>(reference.size()));
    EXPECT_LE(encoded.size(), reference.size());
    // The one vector where the encoder must differ from the reference. The twelve extra bytes are
    // the raw header of eight and the end marker of four.
    if (name == "random-300k") {
        // The reference keeps LZFSE blocks larger than the input; a raw block is smaller.
        EXPECT_EQ(encoded.size(), input.size() + 12);
        EXPECT_EQ(blocksOf(encoded).front().magic, 0x2D787662u);
    } else {
        // The block choices follow the reference encoder's, so the streams are the same.
        EXPECT_TRUE(encoded == reference);
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, LZFSEVectorEncode,
                         ::testing::Values("empty", "one-byte", "seven-bytes", "eight-bytes", "hundred-bytes",
                                           "text-4095", "text-4096", "text-4097", "english-64k", "json-ids-1m",
                                           "random-300k", "mixed-5m", "zeros-1m", "lzvn-backlog", "lzfse-block-edge"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so `text-4095` becomes `text_4095`.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

TEST(LZFSEEncode, BlockKindBySize) {
    struct Case {
        const char* name;
        Bytes input;
        std::uint32_t firstMagic;
    };
    // The prose rows fix the switch from LZVN to LZFSE between 4095 and 4096 bytes. The random
    // rows show that on both sides of it the encoder falls back to a raw block when coding does
    // not pay.
    const std::vector<Case> cases = {
        {"empty input is an empty raw block", {}, 0x2D787662},
        {"seven bytes are raw", proseLike(7, 1), 0x2D787662},
        {"eight distinct bytes do not pay as LZVN", text8(), 0x2D787662},
        {"repetitive small input is LZVN", Bytes(100, 'q'), 0x6E787662},
        {"random small input is raw", randomBytes(4095, 2), 0x2D787662},
        {"4095 bytes of prose are LZVN", proseLike(4095, 3), 0x6E787662},
        {"4096 bytes of prose are LZFSE", proseLike(4096, 3), 0x32787662},
        {"random large input is raw", randomBytes(100000, 4), 0x2D787662},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes encoded = encodeBytes(c.input);
        std::vector<BlockInfo> blocks = blocksOf(encoded);
        // Even empty input gives a block and the end marker. Asserted, since front() and back()
        // need a list that is not empty.
        ASSERT_GE(blocks.size(), 2u);
        EXPECT_EQ(blocks.front().magic, c.firstMagic);
        EXPECT_EQ(blocks.back().magic, 0x24787662u);
        expectRoundTrip(c.input);
    }
}

TEST(LZFSEEncode, RoundTripsOfMadeInputs) {
    for (std::size_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        expectRoundTrip(proseLike(n, 7));
        expectRoundTrip(Bytes(n, 0));
    }
    // Sizes on both sides of the switch at 4096 bytes, one just under twice that, and one well
    // beyond.
    for (std::size_t n : {4095u, 4096u, 4097u, 8191u, 70000u}) {
        SCOPED_TRACE(n);
        expectRoundTrip(proseLike(n, 8));
        Bytes half = proseLike(n, 9);
        Bytes noise = randomBytes(n / 2, 10);
        // Overwrites the first half with noise, so the encoder meets bytes that do not compress
        // before text that does. For 4095 bytes that is 2047 of noise and 2048 of prose.
        std::copy(noise.begin(), noise.end(), half.begin());
        expectRoundTrip(half);
    }
}

TEST(LZFSEEncode, LongRunsAndFarMatches) {
    // Runs far longer than one triple and one block can carry.
    expectRoundTrip(Bytes(3 * 1024 * 1024 + 5, 'z'));

    // A random block repeated at the largest distance a triple can carry, and one beyond.
    for (std::size_t distance : {262139u, 262140u, 300000u}) {
        SCOPED_TRACE(distance);
        // The extra 5000 bytes give the copy room to end exactly at the end of the buffer. Being
        // random, the rest offers no useful matches.
        Bytes b = randomBytes(distance + 5000, 11);
        std::copy(b.begin(), b.begin() + 5000, b.begin() + static_cast<std::ptrdiff_t>(distance));
        Bytes encoded = encodeBytes(b);
        expectRoundTrip(b);
        // Only at this distance must the stream shrink, which random bytes allow only if the copy
        // was matched. The larger distances need only decode correctly.
        if (distance == 262139u) {
            EXPECT_LT(encoded.size(), b.size());
        }
    }
}

TEST(LZFSEEncode, ManySmallMatchesFillBlocksToTheTripleLimit) {
    // Short words from a small vocabulary give about one triple per five bytes.
    std::mt19937 rng(12);
    Bytes b;
    while (b.size() < 400000) {
        // Twelve random bits choose three letters of sixteen, four bits each: 0x321 gives `bcd`.
        // The low-valued byte after them breaks up longer matches between words.
        std::uint32_t w = rng() % 4096;
        b.push_back(static_cast<std::uint8_t>('a' + (w & 15)));
        b.push_back(static_cast<std::uint8_t>('a' + ((w >> 4) & 15)));
        b.push_back(static_cast<std::uint8_t>('a' + ((w >> 8) & 15)));
        b.push_back(static_cast<std::uint8_t>(rng() % 3));
        b.push_back(' ');
    }
    Bytes encoded = encodeBytes(b);
    std::uint64_t fullest = 0;
    for (const BlockInfo& info : blocksOf(encoded)) fullest = std::max(fullest, info.matches);
    // With a limit of 10000 matches for each block, more than 9000 shows that a block was closed
    // close to it. The limit itself is checked in expectStreamOf.
    EXPECT_GT(fullest, 9000u);
    expectRoundTrip(b);
}

namespace {

// Hexadecimal text: compressible by its literal coding, with few matches of its own.
Bytes hexText(std::size_t n, std::uint32_t seed) {
    Bytes b = randomBytes(n, seed);
    // Keeps the low four bits of each random byte, so 0xA7 becomes `7`. Sixteen equally likely
    // characters carry four bits each, so literal coding can at best about halve the text.
    for (std::uint8_t& c : b) c = static_cast<std::uint8_t>("0123456789abcdef"[c & 15]);
    return b;
}

// Takes its argument by value, so the caller's blocks stay without a marker and can be measured
// afterwards. The append functions write blocks only; encode adds the marker.
Bytes withEndMarker(Bytes blocks) {
    put32(blocks, 0x24787662);
    return blocks;
}

} // namespace

TEST(LZFSEEncode, SegmentsComeInWholeGroups) {
    EXPECT_EQ(lzfse::segmentCount(0), 1u);
    EXPECT_EQ(lzfse::segmentCount(lzfse::segmentLimit), 1u);
    // One byte past the limit leads to a whole group at once, not to two segments. The next step,
    // past a full group, again adds a group.
    EXPECT_EQ(lzfse::segmentCount(lzfse::segmentLimit + 1), lzfse::segmentGroup);
    EXPECT_EQ(lzfse::segmentCount(lzfse::segmentGroup * lzfse::segmentLimit), lzfse::segmentGroup);
    EXPECT_EQ(lzfse::segmentCount(lzfse::segmentGroup * lzfse::segmentLimit + 1), 2 * lzfse::segmentGroup);
}

TEST(LZFSEEncode, InputsUpToTheSegmentLimitAreOneRunOfBlocks) {
    const Bytes input = proseLike(lzfse::segmentLimit, 13);
    Bytes oneRun;
    lzfse::appendLZFSEBlocks(input.data(), input.size(), oneRun);
    EXPECT_TRUE(encodeBytes(input) == withEndMarker(oneRun));
}

TEST(LZFSEEncode, LargeInputsAreSegmentsThatDecodeAsOneStream) {
    // Just after each segment's start comes a copy of text from before it, which only a match
    // into the previous segment can take. Zeros elsewhere keep the test quick.
    const std::size_t size = 2 * lzfse::segmentLimit + 1;
    const std::size_t count = lzfse::segmentCount(size);
    ASSERT_EQ(count, lzfse::segmentGroup);
    // Rounds up, so the last segment may be shorter: 10 bytes in 4 segments would give parts of 3
    // and starts at 3, 6 and 9. The copies land on the boundaries only while this agrees with the
    // encoder's own split.
    const std::size_t part = (size + count - 1) / count;
    Bytes input(size, 0);
    for (std::size_t k = 1; k < count; ++k) {
        const std::size_t start = k * part;
        // Seeding with the start gives each boundary its own text, so a copy cannot be matched
        // against another boundary's.
        const Bytes text = hexText(100000, static_cast<std::uint32_t>(start));
        // The first copy ends 50000 bytes before the boundary and the second starts on it. Their
        // distance of 150000 is within the 262139 a triple can carry.
        std::copy(text.begin(), text.end(), input.begin() + static_cast<std::ptrdiff_t>(start - 150000));
        std::copy(text.begin(), text.end(), input.begin() + static_cast<std::ptrdiff_t>(start));
    }

    const Bytes encoded = encodeBytes(input);
    // One thread and three must give the same bytes as encode, so the thread count may affect
    // speed only.
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        Bytes segmented;
        lzfse::appendSegmentedBlocks(input.data(), input.size(), segmented, threads);
        EXPECT_TRUE(withEndMarker(segmented) == encoded);
    }
    expectStreamOf(encoded, input);
    const Driven streamed = drive(lzfse::Operation::decode, encoded, 4096, 0);
    EXPECT_EQ(streamed.last, lzfse::Status::end);
    EXPECT_TRUE(streamed.output == input);

    // Segments cost next to nothing against one run of blocks: the copies are matched.
    Bytes oneRun;
    lzfse::appendLZFSEBlocks(input.data(), input.size(), oneRun);
    // The streams must differ, or the input was never segmented and the size comparison below
    // would prove nothing.
    EXPECT_FALSE(withEndMarker(oneRun) == encoded);
    // A copy that was not matched would cost about 50000 bytes as literals, so even one miss
    // breaks this bound.
    EXPECT_LE(encoded.size(), oneRun.size() + 1000);
    std::printf("%zu segments: %zu bytes, one run: %zu bytes\n", count, encoded.size(), oneRun.size() + 4);
}

TEST(LZFSEEncode, SegmentedRunsAndIncompressibleInputs) {
    // A run across every segment boundary, and random bytes, which still become one raw block.
    expectRoundTrip(Bytes(2 * lzfse::segmentLimit + 3, 'z'));
    const Bytes noise = randomBytes(lzfse::segmentLimit + 100, 15);
    const Bytes encoded = encodeBytes(noise);
    // Eight bytes of raw header and four of end marker. One raw block for each segment would add
    // at least 20.
    EXPECT_EQ(encoded.size(), noise.size() + 12);
    EXPECT_EQ(blocksOf(encoded).front().magic, 0x2D787662u);
    expectRoundTrip(noise);
}

namespace {

/// The stream the piece encoder makes of the input, written in pieces of `piece` bytes.
Bytes pieceEncoded(const Bytes& input, std::size_t partSize, std::size_t piece) {
    Bytes stream;
    // The callback may run during write and finish, and appends to `stream` by reference, so
    // `stream` is declared first and outlives the encoder.
    lzfse::PieceEncoder encoder([&](const std::uint8_t* data, std::size_t size) { stream.insert(stream.end(), data, data + size); },
                                partSize);
    // The last piece is shortened to what is left: 10 bytes in pieces of 4 go in as 4, 4 and 2.
    // `piece` must not be zero, or the loop would not advance. Empty input skips it, and finish
    // alone makes the stream.
    for (std::size_t at = 0; at < input.size(); at += piece)
        encoder.write(input.data() + at, std::min(piece, input.size() - at));
    encoder.finish();
    return stream;
}

} // namespace

TEST(LZFSEPieceEncoder, ATextThatNeverFillsAPartIsTheWholeBufferStream) {
    for (std::size_t size : {std::size_t(0), std::size_t(5), std::size_t(3000), std::size_t(100000)}) {
        SCOPED_TRACE(size);
        const Bytes input = proseLike(size, 21);
        // Pieces of 777 bytes divide none of the sizes except zero, so the last write is a short
        // one.
        EXPECT_TRUE(pieceEncoded(input, lzfse::PieceEncoder::defaultPartSize, 777) == encodeBytes(input));
    }
}

TEST(LZFSEPieceEncoder, PartsDecodeAsOneStreamWithMatchesIntoThePartBefore) {
    // Parts of 64 KiB: prose ending in a hex run, prose starting with a copy of that run (which
    // only a match into the part before takes), random bytes (a raw part), and a tail too short
    // for a block of its own kind (raw too).
    const std::size_t part = std::size_t(64) << 10;
    const Bytes hex = hexText(20000, 4);
    Bytes first = proseLike(part, 3);
    // The run starts 30000 bytes before the part's end and is 20000 long, so 10000 bytes of prose
    // follow it. The copy at the start of the next part is thus 30000 bytes away.
    std::copy(hex.begin(), hex.end(), first.end() - 30000);
    Bytes second = proseLike(part, 7);
    std::copy(hex.begin(), hex.end(), second.begin());
    const Bytes noise = randomBytes(part, 5);
    const Bytes tail = proseLike(100, 6);
    Bytes input;
    for (const Bytes* piece : std::initializer_list<const Bytes*>{&first, &second, &noise, &tail})
        input.insert(input.end(), piece->begin(), piece->end());

    // The first size takes the whole input in one write, the second makes writes straddle the part
    // boundaries, and the last fills parts a byte at a time.
    for (std::size_t piece : {std::size_t(1) << 20, std::size_t(4093), std::size_t(1)}) {
        SCOPED_TRACE(piece);
        const Bytes stream = pieceEncoded(input, part, piece);
        expectStreamOf(stream, input);
        const Driven streamed = drive(lzfse::Operation::decode, stream, 4096, 0);
        EXPECT_EQ(streamed.last, lzfse::Status::end);
        EXPECT_TRUE(streamed.output == input);
        std::vector<std::uint32_t> kinds;
        for (const BlockInfo& block : blocksOf(stream)) kinds.push_back(block.magic);
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 0x2D787662u), 2) << "the noise and the short tail are raw";
        // The copied run costs next to nothing: far less than the parts encoded on their own.
        const std::size_t alone = encodeBytes(first).size() + encodeBytes(second).size() + noise.size() + tail.size();
        // Coding the copy as literals would cost around 10000 bytes, so a saving above 5000 needs
        // the match into the part before.
        EXPECT_LT(stream.size() + 5000, alone);
    }
}
