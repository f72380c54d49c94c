/*
 * Runs the LZFSE functions over stored streams and over blocks put together by hand. The stored
 * files are paired by name: a stream must decode to the .bin file that shares the part before its
 * first dot, and names containing ".bad." are left to the tests of damaged input. The hand-made
 * blocks carry a declared size separate from their content, so that a header can announce more
 * than follows. Two outcomes are kept apart throughout: input that merely stops early yields what
 * was decoded so far, while contradictory input raises a decompression error.
 */
#include "Core/Compression.h"
#include "Core/TextError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::filesystem::path vectors = std::filesystem::path(VORLANE_TESTDATA_DIR) / "lzfse";

// A file that can't be opened is recorded as a failure, but the test goes on with empty bytes.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every input with its streams: the reference stream and any hand-made equivalent.
std::vector<std::pair<std::string, std::filesystem::path>> validStreams() {
    std::vector<std::pair<std::string, std::filesystem::path>> streams;
    for (const auto& entry : std::filesystem::directory_iterator(vectors)) {
        const std::string name = entry.path().filename().string();
        // extension() returns only the last suffix, so a name such as "x.bad.lzfse" passes the
        // first check and has to be excluded by the second.
        if (entry.path().extension() != ".lzfse" || name.find(".bad.") != std::string::npos) continue;
        // Cutting at the first dot lets several streams share an input: "a.lzfse" and
        // "a.other.lzfse" both belong to "a.bin".
        streams.emplace_back(name.substr(0, name.find('.')), entry.path());
    }
    // Directory order is unspecified; sorting keeps the order of the checks the same from run to
    // run.
    std::sort(streams.begin(), streams.end());
    return streams;
}

// Turns the outcome into text, so a stream that decodes unexpectedly shows up as "no error" in the
// comparison. Exceptions other than TextError pass through.
std::string decompressionFailure(ByteView data) {
    try {
        lzfseDecompressed(data);
    } catch (const TextError& error) {
        return error.what();
    }
    return "no error";
}

// Least significant byte first: 10 becomes 0a 00 00 00.
void append32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes rawBlock(std::uint32_t declared, const Bytes& content) {
    Bytes b = toBytes("bvx-");
    append32(b, declared);
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

// An LZVN block of one small literal run and the end opcode.
Bytes lzvnBlock(std::uint32_t declared, const Bytes& literals) {
    Bytes b = toBytes("bvxn");
    append32(b, declared);
    // The payload size counts the opcode byte, the literals and the eight bytes of the end opcode:
    // 19 for ten literals.
    append32(b, static_cast<std::uint32_t>(1 + literals.size() + 8));
    // The literal count sits in the low four bits, so this helper is good for 1 to 15 literals;
    // ten give 0xEA.
    b.push_back(static_cast<std::uint8_t>(0xE0 | literals.size()));
    b.insert(b.end(), literals.begin(), literals.end());
    b.push_back(0x06);
    b.insert(b.end(), 7, 0);
    return b;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& part : parts) b.insert(b.end(), part.begin(), part.end());
    return b;
}

// The sizes must be compared first, since this form of std::equal would otherwise read past the
// end of `whole`.
bool isPrefix(const Bytes& prefix, const Bytes& whole) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

} // namespace

TEST(LZFSECompression, EmptyInputsGiveEmptyOutputs) {
    EXPECT_TRUE(lzfseCompressed({}).empty());
    EXPECT_TRUE(lzfseDecompressed({}).empty());
    EXPECT_TRUE(lzfseDecompressed(readFile(vectors / "empty.lzfse")).empty());
}

TEST(LZFSECompression, ReferenceStreamsDecodeToTheirInputs) {
    const auto streams = validStreams();
    // Without a minimum, a directory that had lost its streams would let the loop pass with
    // nothing checked.
    ASSERT_GE(streams.size(), 15u);
    for (const auto& [input, path] : streams) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(lzfseDecompressed(readFile(path)), readFile(vectors / (input + ".bin")));
    }
}

TEST(LZFSECompression, CompressionRoundTripsEveryInput) {
    for (const auto& entry : std::filesystem::directory_iterator(vectors)) {
        if (entry.path().extension() != ".bin") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes input = readFile(entry.path());
        const Bytes stream = lzfseCompressed(input);
        if (!input.empty()) {
            ASSERT_GE(stream.size(), 4u);
            // The fourth byte tells the block kinds apart, as in "bvx-" and "bvxn". It is left
            // open here, because the choice belongs to the compressor.
            EXPECT_EQ(textView(ByteView(stream).first(3)), "bvx");
        }
        EXPECT_EQ(lzfseDecompressed(stream), input);
    }
}

TEST(LZFSECompression, MalformedStreamsAreDecompressionErrors) {
    for (const std::string name : {"bad-magic", "freq-sum", "lzvn-distance", "lzvn-no-distance"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decompressionFailure(readFile(vectors / (name + ".bad.lzfse"))), "Decompression error");
    }
    EXPECT_EQ(decompressionFailure(byteView("this is not an LZFSE stream at all")), "Decompression error");
}

TEST(LZFSECompression, StreamsThatEndEarlyGiveAPrefix) {
    const Bytes json = readFile(vectors / "json-ids-1m.bin");
    const Bytes stream = readFile(vectors / "json-ids-1m.lzfse");
    // The shortest cut keeps just the four magic bytes of the first block; the others end at
    // arbitrary places in the stream.
    for (std::size_t length : {std::size_t{4}, std::size_t{1000}, stream.size() / 3, stream.size() / 2}) {
        SCOPED_TRACE(length);
        const Bytes content = lzfseDecompressed(ByteView(stream).first(length));
        EXPECT_TRUE(isPrefix(content, json));
        EXPECT_LT(content.size(), json.size());
    }
    // Without its end-of-stream marker all blocks are there.
    EXPECT_EQ(lzfseDecompressed(ByteView(stream).first(stream.size() - 4)).size(), json.size());
    // An empty result would also count as a prefix, so this asks for some actual output from half
    // the stream.
    EXPECT_GT(lzfseDecompressed(ByteView(stream).first(stream.size() / 2)).size(), 0u);
    EXPECT_TRUE(isPrefix(lzfseDecompressed(readFile(vectors / "truncated.bad.lzfse")), json));
    EXPECT_TRUE(isPrefix(lzfseDecompressed(readFile(vectors / "lzvn-truncated.bad.lzfse")),
                         readFile(vectors / "text-4095.bin")));
}

// The same driver compresses or decompresses depending on the step function it is given.
TEST(LZFSECompression, TheDriverRunsEitherStep) {
    const Bytes input = readFile(vectors / "mixed-5m.bin");
    const Bytes stream = lzfseStream(input, lzfseEncodeStep);
    EXPECT_LT(stream.size(), input.size());
    EXPECT_EQ(lzfseStream(stream, lzfseDecodeStep), input);
}

TEST(LZFSECompression, OutputsLargerOrSmallerThanTheHeadersAnnounce) {
    // Far more output than the blocks' headers let the driver size ahead for, and several segments.
    const Bytes zeros(20 << 20, 0);
    const Bytes stream = lzfseCompressed(zeros);
    EXPECT_LT(stream.size(), 100000u);
    EXPECT_EQ(lzfseDecompressed(stream), zeros);

    const Bytes ten = toBytes("0123456789");
    const Bytes fiveThousand(5000, 'x');
    const Bytes end = toBytes("bvx$");
    struct Case {
        const char* name;
        Bytes stream;
        Bytes content;
    };
    const std::vector<Case> cases = {
        {"raw block cut short of what it declares", rawBlock(1000000, ten), ten},
        {"bytes after the end marker", joined({rawBlock(10, ten), end, toBytes("trailing")}), ten},
        {"blocks larger than a chunk", joined({rawBlock(5000, fiveThousand), rawBlock(5000, fiveThousand), end}),
         Bytes(10000, 'x')},
        {"LZVN block making what it declares", joined({lzvnBlock(10, ten), end}), ten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lzfseDecompressed(c.stream), c.content);
    }
    // Unlike the raw block that ran out of input, this one reaches its end opcode after 10 of 1000
    // declared bytes, which is a contradiction and not a cut.
    EXPECT_EQ(decompressionFailure(joined({lzvnBlock(1000, ten), end})), "Decompression error");
    // An error in a later block discards the ten good bytes of the first.
    EXPECT_EQ(decompressionFailure(joined({rawBlock(10, ten), lzvnBlock(1000000, ten), end})), "Decompression error");
}
