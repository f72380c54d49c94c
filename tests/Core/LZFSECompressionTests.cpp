#include "Core/Compression.h"
#include "Core/TextError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const std::filesystem::path vectors = std::filesystem::path(VORLANE_TESTDATA_DIR) / "lzfse";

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
        if (entry.path().extension() != ".lzfse" || name.find(".bad.") != std::string::npos) continue;
        streams.emplace_back(name.substr(0, name.find('.')), entry.path());
    }
    std::sort(streams.begin(), streams.end());
    return streams;
}

std::string decompressionFailure(ByteView data) {
    try {
        lzfseDecompressed(data);
    } catch (const TextError& error) {
        return error.what();
    }
    return "no error";
}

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
    for (std::size_t length : {std::size_t{4}, std::size_t{1000}, stream.size() / 3, stream.size() / 2}) {
        SCOPED_TRACE(length);
        const Bytes content = lzfseDecompressed(ByteView(stream).first(length));
        EXPECT_TRUE(isPrefix(content, json));
        EXPECT_LT(content.size(), json.size());
    }
    // Without its end-of-stream marker all blocks are there.
    EXPECT_EQ(lzfseDecompressed(ByteView(stream).first(stream.size() - 4)).size(), json.size());
    EXPECT_GT(lzfseDecompressed(ByteView(stream).first(stream.size() / 2)).size(), 0u);
    EXPECT_TRUE(isPrefix(lzfseDecompressed(readFile(vectors / "truncated.bad.lzfse")), json));
    EXPECT_TRUE(isPrefix(lzfseDecompressed(readFile(vectors / "lzvn-truncated.bad.lzfse")),
                         readFile(vectors / "text-4095.bin")));
}

TEST(LZFSECompression, TheDriverRunsEitherStep) {
    const Bytes input = readFile(vectors / "mixed-5m.bin");
    const Bytes stream = lzfseStream(input, lzfseEncodeStep);
    EXPECT_LT(stream.size(), input.size());
    EXPECT_EQ(lzfseStream(stream, lzfseDecodeStep), input);
}
