#include "Core/Compression.h"
#include "Core/TextError.h"
#include "cloud/RepositoryMeta.h"

#include <gtest/gtest.h>

namespace {

const std::string c1(40, '1'), c2(40, '2'), t1(40, 'a'), b1(40, 'c');

Repository outlined() {
    Repository repository;
    repository.refs = {{"refs/heads/master", c2}};
    repository.commits = {{c1, {t1, {}}}, {c2, {t1, {c1}}}};
    repository.trees = {{t1, {{}, {b1}}}};
    repository.blobs = {{b1, 3}};
    repository.packs = {{"111", 40}};
    return repository;
}

std::string failureOf(Repository& repository, ByteView file, std::int64_t version) {
    try {
        readMetadataAsset(repository, file, version);
    } catch (const TextError& error) {
        return error.what();
    }
    return "read";
}

} // namespace

TEST(MetadataAsset, IsLZFSECompressedVersion2JSON) {
    Repository repository = outlined();
    Bytes asset = metadataAsset(repository);
    EXPECT_EQ(lzfseDecompressed(asset), RepositoryMetaV2::encode(repository));

    Repository loaded;
    loaded.metaSize = 5;
    readMetadataAsset(loaded, asset, 2);
    EXPECT_EQ(loaded.refs, repository.refs);
    EXPECT_EQ(loaded.commits, repository.commits);
    EXPECT_EQ(loaded.trees, repository.trees);
    EXPECT_EQ(loaded.blobs, repository.blobs);
    EXPECT_EQ(loaded.packs, repository.packs);
    EXPECT_EQ(loaded.metaSize, 5);
    EXPECT_EQ(loaded.state.head, "ref: refs/heads/master");
}

TEST(MetadataAsset, Version1IsConvertedAndHasNoSizes) {
    std::string json = R"({"HEAD":"ref: refs/heads/master","refs":{"refs/heads/master":")" + c1 +
                       R"("},"tags":{},"commits":{")" + c1 + R"(":{"id":")" + c1 + R"(","trees":[")" + t1 +
                       R"("],"parents":[]}},"trees":{}})";
    Repository repository = outlined();
    readMetadataAsset(repository, lzfseCompressed(byteView(json)), 1);
    EXPECT_EQ(repository.refs, (RefMap{{"refs/heads/master", c1}}));
    EXPECT_EQ(repository.commits, (CommitMap{{c1, {t1, {}}}}));
    EXPECT_TRUE(repository.trees.empty());
    EXPECT_TRUE(repository.blobs.empty());
    EXPECT_TRUE(repository.packs.empty());
}

TEST(MetadataAsset, FailuresLeaveTheRepositoryAsItWas) {
    Repository source = outlined();
    Bytes asset = metadataAsset(source);
    Bytes notJSON = lzfseCompressed(byteView("{\"refs\":"));
    Bytes notLZFSE = toBytes("{\"refs\":{}}");
    struct Case {
        const Bytes* file;
        std::int64_t version;
        std::string text;
    } cases[] = {
        {&asset, 3, "Unsupported repository version. Try updating Vorlane."},
        {&asset, 0, "Unsupported repository version. Try updating Vorlane."},
        {&asset, 1, "lacks the key"},
        {&notJSON, 2, "JSON syntax error"},
        {&notLZFSE, 2, "Decompression error"},
    };
    for (const auto& c : cases) {
        Repository repository = outlined();
        repository.refs["refs/heads/mine"] = c1;
        std::string failure = failureOf(repository, *c.file, c.version);
        EXPECT_NE(failure, "read") << c.version;
        EXPECT_NE(failure.find(c.text), std::string::npos) << failure;
        EXPECT_EQ(repository.refs.size(), 2u);
        EXPECT_EQ(repository.commits, source.commits);
        EXPECT_EQ(repository.blobs, source.blobs);
        EXPECT_EQ(repository.packs, source.packs);
    }
}
