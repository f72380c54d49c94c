/*
 * Checks the metadata asset as a whole: the JSON of an outline compressed with LZFSE, made in
 * memory by metadataAsset or in a file by writeMetadataAsset, and loaded by readMetadataAsset with
 * a version number. Small outlines show the format and the conversion of version 1, while one of
 * over 10 MiB takes the decoding through many pieces. The failure tests load into a filled
 * repository and compare it afterwards, because a load must either replace the outline or leave it
 * untouched.
 */
#include "Core/Compression.h"
#include "Core/TextError.h"
#include "cloud/RepositoryMeta.h"
#include "platform/file/WholeFile.h"
#include "support/TemporaryDirectory.h"
#include "support/TreeOutline.h"

#include <gtest/gtest.h>

namespace {

const std::string c1(40, '1'), c2(40, '2'), t1(40, 'a'), b1(40, 'c');

Repository outlined() {
    Repository repository;
    repository.refs = {{"refs/heads/master", c2}};
    repository.commits = {{c1, {t1, {}}}, {c2, {t1, {c1}}}};
    repository.trees = {{t1, treeOutline({}, {b1})}};
    repository.blobs = {{b1, 3}};
    repository.packs = {{"111", 40}};
    return repository;
}

// Gives "read" when nothing was thrown, so a test can tell success from a failure text. Only
// TextError is caught; an exception of another type fails the test that called this.
std::string failureOf(Repository& repository, ByteView file, std::int64_t version) {
    try {
        readMetadataAsset(repository, file, version);
    } catch (const TextError& error) {
        return error.what();
    }
    return "read";
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Compares the six members that version 2 stores. The size in metaSize and the state are left out,
// since the JSON does not carry them.
void expectSameOutline(const Repository& loaded, const Repository& source) {
    EXPECT_EQ(loaded.refs, source.refs);
    EXPECT_EQ(loaded.tags, source.tags);
    EXPECT_EQ(loaded.commits, source.commits);
    EXPECT_EQ(loaded.trees, source.trees);
    EXPECT_EQ(loaded.blobs, source.blobs);
    EXPECT_EQ(loaded.packs, source.packs);
}

TEST(MetadataAsset, IsLZFSECompressedVersion2JSON) {
    Repository repository = outlined();
    Bytes asset = metadataAsset(repository);
    EXPECT_EQ(lzfseDecompressed(asset), RepositoryMetaV2::encode(repository));

    Repository loaded;
    // A load must not touch metaSize, so it starts with a value that the reading would not produce
    // by chance.
    loaded.metaSize = 5;
    readMetadataAsset(loaded, asset, 2);
    expectSameOutline(loaded, repository);
    EXPECT_EQ(loaded.metaSize, 5);
    // The JSON of version 2 has no HEAD member, so this head is set by the load and not copied
    // from the source.
    EXPECT_EQ(loaded.state.head, "ref: refs/heads/master");
}

TEST(MetadataAsset, Version1IsConvertedAndHasNoSizes) {
    std::string json = R"({"HEAD":"ref: refs/heads/master","refs":{"refs/heads/master":")" + c1 +
                       R"("},"tags":{},"commits":{")" + c1 + R"(":{"id":")" + c1 + R"(","trees":[")" + t1 +
                       R"("],"parents":[]}},"trees":{}})";
    // Starting from a filled outline makes the empty maps below meaningful: trees, blobs and packs
    // had entries that the load must drop. Version 1 knows no sizes, so old ones must not survive
    // beside the new refs.
    Repository repository = outlined();
    readMetadataAsset(repository, lzfseCompressed(byteView(json)), 1);
    EXPECT_EQ(repository.refs, (RefMap{{"refs/heads/master", c1}}));
    EXPECT_EQ(repository.commits, (CommitMap{{c1, {t1, {}}}}));
    EXPECT_TRUE(repository.trees.empty());
    EXPECT_TRUE(repository.blobs.empty());
    EXPECT_TRUE(repository.packs.empty());
}

/// An outline whose JSON takes many megabytes, so that its text is decoded in many pieces.
Repository largeOutline() {
    Repository repository = outlined();
    for (int i = 0; i < 4000; ++i) {
        PartialTree tree;
        // Seven digits and 33 letters make the 40 characters of an object id, and 'b' is a
        // hexadecimal digit, which entries of a tree list must be. The number i * 60 + k differs
        // for each entry, so none repeats. The tree keys below end in 't', which is allowed
        // because keys are not held to that form.
        for (int k = 0; k < 60; ++k) tree.blobs.push_back(interned(std::to_string(1000000 + i * 60 + k) + std::string(33, 'b')));
        repository.trees.emplace(std::to_string(1000000 + i) + std::string(33, 't'), std::move(tree));
    }
    return repository;
}

/// The stream with its end-of-stream block turned into a block of no known kind.
Bytes damagedAtTheEnd(Bytes asset) {
    // The asset must have at least four bytes, since the unsigned size would wrap around below
    // that.
    for (std::size_t i = asset.size() - 4; i < asset.size(); ++i) asset[i] = 'x';
    return asset;
}

} // namespace

TEST(MetadataAsset, ALargeOutlineReadsBackWhole) {
    Repository source = largeOutline();
    // Each added tree takes 2646 bytes of JSON, so 4000 of them give 10,584,000, just above the
    // limit of 10,485,760. Fewer trees or shorter lists would miss it.
    Bytes asset = metadataAsset(source);
    // More text than the decoding may make ahead of the parsing.
    ASSERT_GT(RepositoryMetaV2::encode(source).size(), 10u << 20);
    Repository loaded;
    readMetadataAsset(loaded, asset, 2);
    expectSameOutline(loaded, source);
}

TEST(MetadataAsset, WrittenToAFileItIsTheWholeAssetOrReadsBackWholeFromParts) {
    TemporaryDirectory directory;
    const std::filesystem::path file = directory.path() / "meta";
    Repository source = largeOutline();
    const Bytes whole = metadataAsset(source);
    // Without a part size, this outline is written as one stream, identical to the one made in
    // memory.
    EXPECT_EQ(writeMetadataAsset(source, file), whole.size());
    EXPECT_TRUE(readWholeFile(file).toBytes() == whole);

    // In parts of 1 MiB, as a large outline is written: another stream of the same text.
    const std::size_t size = writeMetadataAsset(source, file, std::size_t(1) << 20);
    const Bytes parts = readWholeFile(file).toBytes();
    EXPECT_EQ(size, parts.size());
    // The bytes must differ, or the part size had no effect and the checks below would repeat
    // those above.
    EXPECT_FALSE(parts == whole);
    EXPECT_TRUE(lzfseDecompressed(parts) == RepositoryMetaV2::encode(source));
    Repository loaded;
    readMetadataAsset(loaded, parts, 2);
    expectSameOutline(loaded, source);

    EXPECT_THROW(writeMetadataAsset(source, directory.path() / "missing" / "meta"), std::filesystem::filesystem_error);
    // The text that is no UTF-8 must also surface as a TextError when the asset is written in
    // parts.
    source.refs["refs/heads/\xFF"] = c1;
    EXPECT_THROW(writeMetadataAsset(source, file, std::size_t(1) << 20), TextError);
}

TEST(MetadataAsset, ADamagedStreamFailsAsDamagedWhereverTheJSONFails) {
    Repository source = largeOutline();
    Bytes complete = damagedAtTheEnd(metadataAsset(source));
    // Makes sure that the changed bytes really break the stream; otherwise the loop below would
    // prove nothing.
    ASSERT_THROW(lzfseDecompressed(complete), TextError);
    std::string json = text(RepositoryMetaV2::encode(source));
    // The member "refs" comes first in the text, so opening it as a list makes the JSON wrong
    // almost at once, long before the damage at the end of the stream. The damage must still be
    // the failure reported, which means the stream is decoded to its end even after the JSON has
    // failed.
    json.replace(json.find("\"refs\":{"), 8, "\"refs\":[");
    Bytes failsEarly = damagedAtTheEnd(lzfseCompressed(byteView(json)));
    for (const Bytes* file : {&complete, &failsEarly}) {
        Repository repository = outlined();
        EXPECT_EQ(failureOf(repository, *file, 2), "Decompression error");
        EXPECT_EQ(repository.trees, outlined().trees);
    }
}

TEST(MetadataAsset, FailuresLeaveTheRepositoryAsItWas) {
    Repository source = outlined();
    Bytes asset = metadataAsset(source);
    Bytes notJSON = lzfseCompressed(byteView("{\"refs\":"));
    Bytes notLZFSE = toBytes("{\"refs\":{}}");
    Bytes badID = lzfseCompressed(byteView(R"({"refs":{},"tags":{},"commits":{},"trees":{")" + t1 +
                                           R"(":{"trees":[],"blobs":["not an id"]}},"blobs":{},"packs":{}})"));
    // A stream cut before its end gives what it holds, which is no whole document.
    Bytes cut(asset.begin(), asset.begin() + static_cast<std::ptrdiff_t>(asset.size() / 2));
    Bytes empty;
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
        {&badID, 2, "an element of \"blobs\" of PartialTree is no object id of 40 lower-case hexadecimal digits"},
        {&cut, 2, "JSON syntax error"},
        {&empty, 2, "JSON syntax error at byte 0: The document is empty."},
    };
    for (const auto& c : cases) {
        Repository repository = outlined();
        // The extra ref makes two, while the asset holds one. A load that replaced the refs before
        // failing would show in the count.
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
