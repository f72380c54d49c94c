/*
 * Runs a Store on real files in a temporary directory and checks both what lands on disk and what
 * the store keeps in its index. Helpers of the fixture put files at cache paths without the
 * store's knowledge, which stages damage, leftovers and downloads. A second Store on the same root
 * starts with an empty index, so what it returns must come from the files. Errors are compared by
 * text, since the wording separates a corrupt file, which is deleted, from an undecodable object,
 * whose file stays.
 */
#include "Store.h"

#include "Core/Compression.h"
#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "Store/StoreTestSupport.h"
#include "support/Thrown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class StoreTest : public testing::Test {
protected:
    // The members are built from top to bottom: root needs the temporary directory and the store
    // needs root. They are destroyed in reverse, so the store goes before its directory.
    TemporaryDirectory temporary;
    fs::path root = temporary.path() / "Objects";
    Store store{root};

    // An id sits in a directory named by its first three characters and keeps its full length as
    // the file name: e69de2... becomes root/e69/e69de2.... The path is worked out here and not
    // asked of objectURL, so the tests do not lean on the code they check.
    fs::path fileOf(const std::string& id) const { return root / id.substr(0, 3) / id; }

    /// Puts a cache file holding the deflated bytes under the id, as a download would leave it.
    void putCacheFile(const std::string& id, ByteView inflatedBytes) const {
        // A new store has no directory for the id yet, so this relies on writeFileBytes making the
        // missing parents. Nothing is indexed, because the store takes no part.
        writeFileBytes(fileOf(id), deflated(inflatedBytes));
    }

    /// The header and content of the object, as a cache file holds them inflated.
    static Bytes looseForm(const Object& object) {
        // No separator is added between the two parts: the header from objectHeader has to bring
        // the zero byte that ends it.
        Bytes loose = toBytes(objectHeader(object.type, object.data.size()));
        loose.insert(loose.end(), object.data.begin(), object.data.end());
        return loose;
    }

    /// The names in the directory.
    static std::vector<std::string> namesIn(const fs::path& directory) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted to make them comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

/// The text of what the call throws as TextError, or "" when it throws nothing.
template <typename Call>
std::string textErrorOf(Call call) {
    try {
        call();
    } catch (const TextError& error) {
        return error.what();
    }
    return "";
}

std::string headerAndContent(std::string_view header, std::string_view content) {
    std::string raw(header);
    // The zero byte is pushed by hand because a view made from a plain literal stops at the first
    // one. "blob 3" and "abc" give 6 + 1 + 3 = 10 bytes.
    raw.push_back('\0');
    raw += content;
    return raw;
}

} // namespace

TEST_F(StoreTest, EmptyBlobFileAndReadBack) {
    Object empty(ObjectType::blob, {});
    ASSERT_EQ(empty.id, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    store.writeObject(empty);

    auto file = root / "e69" / "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
    EXPECT_EQ(store.objectURL(empty.id), file);
    ASSERT_TRUE(fs::is_regular_file(file));
    // The length 7 is given so that the view keeps the closing zero byte: "blob 0" is 6
    // characters, and the zero byte belongs to the header.
    EXPECT_EQ(inflated(readFileBytes(file)), toBytes(std::string_view("blob 0\0", 7)));
    EXPECT_EQ(namesIn(root / "e69"), std::vector<std::string>{empty.id}) << "no temporary file may stay";

    Store fresh(root);
    Object read = fresh.readObject(empty.id);
    EXPECT_EQ(read, empty);
    EXPECT_EQ(fresh.blobs[empty.id], std::optional<std::size_t>(0));
}

TEST_F(StoreTest, WriteAndReadEveryTypeIndexesParsedObjects) {
    auto sample = sampleObjects();
    for (const auto& object : {sample.blob, sample.tree, sample.commit, sample.tag}) store.writeObject(object);

    EXPECT_EQ(store.blobs[sample.blob.id], std::optional<std::size_t>(6));
    ASSERT_TRUE(store.trees.contains(sample.tree.id));
    EXPECT_EQ(store.trees[sample.tree.id]->entries.at(0).name, "hello.txt");
    ASSERT_TRUE(store.commits.contains(sample.commit.id));
    EXPECT_EQ(store.commits[sample.commit.id]->treeId, sample.tree.id);
    ASSERT_TRUE(store.tags.contains(sample.tag.id));
    EXPECT_EQ(store.tags[sample.tag.id]->target, sample.commit.id);

    // A store made later starts with an empty index and fills it from the files.
    Store fresh(root);
    EXPECT_EQ(fresh.commits.count(), 0u);
    for (const auto& object : {sample.blob, sample.tree, sample.commit, sample.tag}) {
        EXPECT_EQ(fresh.readObject(object.id), object) << objectTypeName(object.type);
        EXPECT_TRUE(fresh.hasObject(object.id));
    }
    EXPECT_EQ(fresh.commits[sample.commit.id], Commit(sample.commit.id, sample.commit.data));
    EXPECT_EQ(fresh.trees[sample.tree.id], Tree(sample.tree.id, sample.tree.data));
    EXPECT_EQ(fresh.tags[sample.tag.id], Tag(sample.tag.id, sample.tag.data));
    EXPECT_EQ(fresh.blobs[sample.blob.id], std::optional<std::size_t>(6));
}

TEST_F(StoreTest, CacheFilesAreGitLooseObjects) {
    // git's own loose files import unchanged, and git reads the files this store writes.
    auto repository = temporary.path() / "repo";
    runCommand("git init -q " + repository.string());
    writeFileBytes(repository / "file.txt", byteView("some content\n"));
    auto blobID = runCommand("git -C " + repository.string() + " hash-object -w file.txt");
    blobID.pop_back();
    // git splits an id after two characters and leaves them out of the file name, whereas the
    // store splits after three and keeps the whole id: e69de2... is e6/9de2... for git and
    // e69/e69de2... here. Only the path differs; the bytes have the same form.
    auto looseFile = repository / ".git" / "objects" / blobID.substr(0, 2) / blobID.substr(2);

    store.importObject(blobID, looseFile);
    EXPECT_EQ(store.readObject(blobID).data, toBytes("some content\n"));
    EXPECT_TRUE(fs::exists(looseFile)) << "the source stays";

    auto sample = sampleObjects();
    store.writeObject(sample.commit);
    auto gitFile = repository / ".git" / "objects" / sample.commit.id.substr(0, 2) / sample.commit.id.substr(2);
    fs::create_directories(gitFile.parent_path());
    fs::copy_file(store.objectURL(sample.commit.id), gitFile);
    EXPECT_EQ(runCommand("git -C " + repository.string() + " cat-file -t " + sample.commit.id), "commit\n");
    EXPECT_EQ(runCommand("git -C " + repository.string() + " cat-file commit " + sample.commit.id),
              std::string(textView(sample.commit.data)));
}

TEST_F(StoreTest, WriteReplacesAnExistingFile) {
    auto sample = sampleObjects();
    putCacheFile(sample.blob.id, byteView("garbage"));
    store.writeObject(sample.blob);
    EXPECT_EQ(store.readObject(sample.blob.id), sample.blob);
}

TEST_F(StoreTest, IdNotMatchingContentIsStoredThenDeletedOnRead) {
    auto sample = sampleObjects();
    // Giving the id explicitly makes an object whose content does not hash to it. As a blob it
    // needs no parsing when indexed, so the write goes through and the mismatch first shows when
    // the file is read back.
    Object wrong(sample.commit.id, ObjectType::blob, toBytes("not that commit"));
    store.writeObject(wrong);
    ASSERT_TRUE(store.hasObject(sample.commit.id));

    EXPECT_EQ(textErrorOf([&] { store.readObject(sample.commit.id); }),
              "Corrupted cache file for object " + sample.commit.id);
    EXPECT_FALSE(store.hasObject(sample.commit.id));
    EXPECT_FALSE(fs::exists(fileOf(sample.commit.id)));
}

TEST_F(StoreTest, ContentWithoutZeroByteIsDeleted) {
    std::string raw = "blob 3 abc";
    // The id is the true SHA-1 of these bytes, so the hash matches and the missing zero byte is
    // the only thing left to reject.
    auto id = hexString(sha1Digest(byteView(raw)));
    putCacheFile(id, byteView(raw));
    EXPECT_EQ(textErrorOf([&] { store.readObject(id); }), "Corrupted cache file for object " + id);
    EXPECT_FALSE(fs::exists(fileOf(id)));
}

TEST_F(StoreTest, TruncatedFileIsDeleted) {
    auto sample = sampleObjects();
    store.writeObject(sample.commit);
    auto bytes = readFileBytes(fileOf(sample.commit.id));
    bytes.resize(bytes.size() / 2);
    writeFileBytes(fileOf(sample.commit.id), bytes);

    EXPECT_EQ(textErrorOf([&] { store.readObject(sample.commit.id); }),
              "Corrupted cache file for object " + sample.commit.id);
    EXPECT_FALSE(fs::exists(fileOf(sample.commit.id)));
}

TEST_F(StoreTest, UndecodableHeadersFailAndTheFileStays) {
    struct Case {
        const char* reason;
        std::string raw;
    };
    // The content is 3 bytes long throughout, so 4 and 2 miss it on either side, and a sign or a
    // trailing blank is refused although a lenient number parser would read 3. In the last case
    // the blank after \xff ends the escape; a hexadecimal digit there would be taken into it.
    const Case cases[] = {
        {"type error", headerAndContent("error 3", "abc")},
        {"unknown type", headerAndContent("blub 3", "abc")},
        {"no blank", headerAndContent("blob3", "abc")},
        {"length too long", headerAndContent("blob 4", "abc")},
        {"length too short", headerAndContent("blob 2", "abc")},
        {"length not a number", headerAndContent("blob three", "abc")},
        {"length empty", headerAndContent("blob ", "abc")},
        {"length with sign", headerAndContent("blob +3", "abc")},
        {"length with trailing blank", headerAndContent("blob 3 ", "abc")},
        {"header not UTF-8", headerAndContent("blob\xff 3", "abc")},
    };
    for (const auto& c : cases) {
        // Filed under its own hash, a case passes the integrity check and fails only at the
        // header. Such a file holds exactly what its name promises, so it is reported but not
        // deleted, unlike a corrupt one.
        auto id = hexString(sha1Digest(byteView(c.raw)));
        putCacheFile(id, byteView(c.raw));
        EXPECT_EQ(textErrorOf([&] { store.readObject(id); }), "Failed to decode object " + id) << c.reason;
        EXPECT_TRUE(fs::exists(fileOf(id))) << c.reason;
    }
    EXPECT_EQ(store.blobs.count(), 0u);
}

TEST_F(StoreTest, FileThatDoesNotInflateIsRemovedAsCorruptAndTheNextImportHealsIt) {
    // Binding to a member of the temporary keeps the whole SampleObjects alive until the end of
    // the scope, so the reference stays valid.
    const auto& blob = sampleObjects().blob;
    fs::path download = temporary.path() / "download";
    Bytes loose = looseForm(blob);
    writeFileBytes(download, deflated(loose));

    // Overwritten with garbage, a header damaged by a crash, a stream that breaks off inside.
    Bytes stream = deflated(loose);
    Bytes damaged = stream;
    // In a zlib stream the low four bits of the first byte name the method, 8 for deflate. 0x77
    // leaves 7 there, so the header itself is refused.
    damaged[0] = 0x77;
    // Two header bytes and the first two of the compressed data stay valid, so inflating starts
    // but cannot finish.
    Bytes broken(stream.begin(), stream.begin() + 4);
    broken.insert(broken.end(), 16, 0xff);
    for (const Bytes& content : {toBytes("garbage"), damaged, broken}) {
        writeFileBytes(fileOf(blob.id), content);
        EXPECT_EQ(textErrorOf([&] { store.readObject(blob.id); }), "Corrupted cache file for object " + blob.id);
        EXPECT_FALSE(store.hasObject(blob.id));

        // The read has to remove the bad file first: an import checks a file already at the path
        // and does not look at the download.
        store.importObject(blob.id, download);
        EXPECT_EQ(store.readObject(blob.id).data, blob.data);
    }
}

TEST_F(StoreTest, ImportOntoAFileThatDoesNotInflateRemovesIt) {
    const auto& blob = sampleObjects().blob;
    fs::path download = temporary.path() / "download";
    Bytes loose = looseForm(blob);
    writeFileBytes(download, deflated(loose));
    // The path is taken, so the import judges this file instead of copying the download. It
    // removes the file and throws, and only a second call, with the path free, takes the download.
    writeFileBytes(fileOf(blob.id), toBytes("7 bytes"));

    EXPECT_EQ(textErrorOf([&] { store.importObject(blob.id, download); }),
              "Corrupted cache file for object " + blob.id);
    EXPECT_FALSE(store.hasObject(blob.id));
    store.importObject(blob.id, download);
    EXPECT_EQ(store.readObject(blob.id).data, blob.data);
}

TEST_F(StoreTest, RemovingACorruptFileSparesAGoodCopyMovedIntoPlaceSinceTheRead) {
    const auto& blob = sampleObjects().blob;
    fs::path file = fileOf(blob.id);
    writeFileBytes(file, toBytes("garbage"));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Device and inode together name the file itself and not its path, so they differ once another
    // file is moved to the path.
    const FileIdentity corrupt{status.st_dev, status.st_ino};

    // An import moves its verified copy over the path between the read and the removal.
    fs::path copy = temporary.path() / "copy";
    Bytes loose = looseForm(blob);
    // The copy is written while the garbage file still exists, so the two cannot share an inode.
    // If the old file were deleted first, its number could be given out again and the comparison
    // below would prove nothing.
    writeFileBytes(copy, deflated(loose));
    fs::rename(copy, file);

    EXPECT_FALSE(removeFileIfSame(file, corrupt));
    EXPECT_EQ(store.readObject(blob.id).data, blob.data);
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{blob.id});

    // The identity is taken afresh and now the removal goes through, which shows that the refusal
    // above came from the identity and not from the path.
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_TRUE(removeFileIfSame(file, FileIdentity{status.st_dev, status.st_ino}));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(namesIn(file.parent_path()).empty());
    // A path that names nothing is left alone.
    EXPECT_FALSE(removeFileIfSame(file, corrupt));
    EXPECT_TRUE(namesIn(file.parent_path()).empty());
}

TEST_F(StoreTest, MissingFileGivesTheFileSystemError) {
    auto id = sampleObjects().blob.id;
    auto error = thrown<fs::filesystem_error>([&] { store.readObject(id); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_EQ(error->code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(error->path1(), fileOf(id));
    EXPECT_FALSE(store.hasObject(id));
}

TEST_F(StoreTest, ParseFailureOnWriteKeepsTheFile) {
    // The id is computed from the content, so the file is intact and only the commit parser
    // rejects it. writeObject stores the file before it parses, hence the file remains after the
    // error, and a later read reports the same and spares it too.
    Object badCommit(ObjectType::commit, toBytes("no blank line here"));
    EXPECT_EQ(textErrorOf([&] { store.writeObject(badCommit); }), "Corrupted commit object " + badCommit.id);
    EXPECT_TRUE(store.hasObject(badCommit.id));
    EXPECT_FALSE(store.commits.contains(badCommit.id));

    EXPECT_EQ(textErrorOf([&] { store.readObject(badCommit.id); }), "Corrupted commit object " + badCommit.id);
    EXPECT_TRUE(store.hasObject(badCommit.id));
}

TEST_F(StoreTest, IndexedObjectsAreNotParsedAgain) {
    auto sample = sampleObjects();
    putCacheFile(sample.commit.id, byteView(objectHeader(ObjectType::commit, sample.commit.data.size()) +
                                            std::string(textView(sample.commit.data))));
    EXPECT_FALSE(store.commits.contains(sample.commit.id));
    store.readObject(sample.commit.id);
    ASSERT_TRUE(store.commits.contains(sample.commit.id));
    EXPECT_EQ(store.readObject(sample.commit.id), sample.commit);

    // Content that would not parse shows that a second indexing skips the parser.
    Object sameIdOtherContent(sample.commit.id, ObjectType::commit, toBytes("unparsable"));
    EXPECT_NO_THROW(store.indexObject(sameIdOtherContent));
    EXPECT_EQ(store.commits[sample.commit.id], Commit(sample.commit.id, sample.commit.data));
    // The same content under its own id does reach the parser and fails, so it was the known id
    // that made the call above skip it.
    EXPECT_EQ(textErrorOf([&] { store.indexObject(Object(ObjectType::commit, toBytes("unparsable"))); }),
              "Corrupted commit object " + Object(ObjectType::commit, toBytes("unparsable")).id);

    // Blob sizes are stored every time.
    store.indexObject(Object(sample.blob.id, ObjectType::blob, toBytes("12345678")));
    EXPECT_EQ(store.blobs[sample.blob.id], std::optional<std::size_t>(8));

    // Other types index nothing.
    store.indexObject(Object(sample.tag.id, ObjectType::refDelta, toBytes("x")));
    EXPECT_FALSE(store.tags.contains(sample.tag.id));
}

TEST_F(StoreTest, TextsThatAreNoObjectIdsNeverBecomePaths) {
    auto sample = sampleObjects();
    auto source = temporary.path() / "source";
    store.writeObject(sample.blob);
    // The source is a valid cache file, so a refused import can only be due to the id. With the
    // root gone, a directory made for a bad id would be seen afterwards.
    fs::copy_file(fileOf(sample.blob.id), source);
    fs::remove_all(root);

    // Length and alphabet are both tried: 39 and 41 digits, upper case, and two texts of the full
    // 40 characters that end in a zero byte or in g. The explicit 40 keeps that zero byte in the
    // string.
    const std::string ids[] = {
        "",
        "e69",
        "E69DE29BB2D1D6434B8B29AE775AD8C2E48C5391",
        "e69de29bb2d1d6434b8b29ae775ad8c2e48c539",
        "e69de29bb2d1d6434b8b29ae775ad8c2e48c53911",
        "../../../../../../../../../../../tmp/x",
        "e69/../../../../../../../../../../../etc",
        "..",
        std::string("e69de29bb2d1d6434b8b29ae775ad8c2e48c539\0", 40),
        "e69de29bb2d1d6434b8b29ae775ad8c2e48c539g",
    };
    for (const auto& id : ids) {
        Object object(id, ObjectType::blob, sample.blob.data);
        EXPECT_THAT(textErrorOf([&] { store.writeObject(object); }), StartsWith("Invalid object id ")) << id;
        EXPECT_THAT(textErrorOf([&] { store.readObject(id); }), StartsWith("Invalid object id ")) << id;
        EXPECT_THAT(textErrorOf([&] { store.importObject(id, source); }), StartsWith("Invalid object id ")) << id;
        EXPECT_THAT(textErrorOf([&] { store.objectURL(id); }), StartsWith("Invalid object id ")) << id;
        EXPECT_FALSE(store.hasObject(id)) << id;
    }
    EXPECT_FALSE(fs::exists(root)) << "nothing was made";
    EXPECT_FALSE(fs::exists(temporary.path() / "tmp"));
    // Bytes outside printable text are not copied into the message.
    EXPECT_EQ(textErrorOf([&] { store.readObject(std::string("a\nb\0c", 5)); }), "Invalid object id a?b?c");
}

TEST_F(StoreTest, ImportCopiesVerifiesAndIndexes) {
    auto sample = sampleObjects();
    Store other(temporary.path() / "other");
    other.writeObject(sample.tree);
    auto source = other.objectURL(sample.tree.id);
    auto sourceBytes = readFileBytes(source);

    store.importObject(sample.tree.id, source);
    EXPECT_EQ(readFileBytes(fileOf(sample.tree.id)), sourceBytes);
    EXPECT_EQ(readFileBytes(source), sourceBytes) << "the source stays";
    EXPECT_TRUE(store.trees.contains(sample.tree.id));
    EXPECT_EQ(namesIn(fileOf(sample.tree.id).parent_path()), std::vector<std::string>{sample.tree.id});
}

TEST_F(StoreTest, ImportOntoAValidFileKeepsIt) {
    auto sample = sampleObjects();
    store.writeObject(sample.blob);
    auto existingBytes = readFileBytes(fileOf(sample.blob.id));
    struct stat existing {};
    ASSERT_EQ(::stat(fileOf(sample.blob.id).c_str(), &existing), 0);

    // The source is never read when a file is already in place.
    auto source = temporary.path() / "download";
    writeFileBytes(source, byteView("not even zlib"));
    Store fresh(root);
    fresh.importObject(sample.blob.id, source);

    struct stat after {};
    ASSERT_EQ(::stat(fileOf(sample.blob.id).c_str(), &after), 0);
    // The same inode shows that the file was left in place; equal bytes alone could also come from
    // a rewritten copy.
    EXPECT_EQ(after.st_ino, existing.st_ino);
    EXPECT_EQ(readFileBytes(fileOf(sample.blob.id)), existingBytes);
    EXPECT_EQ(fresh.blobs[sample.blob.id], std::optional<std::size_t>(6)) << "the existing file was read";
}

TEST_F(StoreTest, ImportOntoACorruptFileDeletesIt) {
    auto sample = sampleObjects();
    putCacheFile(sample.blob.id, byteView("blob 3\0xyz"));
    auto source = temporary.path() / "download";
    writeFileBytes(source, deflated(byteView(headerAndContent("blob 6", "hello\n"))));

    EXPECT_EQ(textErrorOf([&] { store.importObject(sample.blob.id, source); }),
              "Corrupted cache file for object " + sample.blob.id);
    EXPECT_FALSE(store.hasObject(sample.blob.id));

    // The next import then brings the good copy.
    store.importObject(sample.blob.id, source);
    EXPECT_EQ(store.readObject(sample.blob.id), sample.blob);
}

TEST_F(StoreTest, ImportOfACorruptDownloadLeavesNothing) {
    auto sample = sampleObjects();
    auto source = temporary.path() / "download";
    // The download is a well-formed object of 5 bytes, but it hashes to another id.
    writeFileBytes(source, deflated(byteView(headerAndContent("blob 5", "other"))));
    EXPECT_EQ(textErrorOf([&] { store.importObject(sample.blob.id, source); }),
              "Corrupted cache file for object " + sample.blob.id);
    EXPECT_FALSE(store.hasObject(sample.blob.id));
    EXPECT_TRUE(fs::exists(source));
    // Listing a missing directory would throw, so the import has made the directory and left it
    // empty.
    EXPECT_TRUE(namesIn(fileOf(sample.blob.id).parent_path()).empty());
}

TEST_F(StoreTest, ADownloadThatIsNoIntactObjectNeverEntersTheCache) {
    const std::string undecodable = headerAndContent("bogus 3", "abc");
    const std::string undecodableID = hexString(sha1Digest(byteView(undecodable)));
    struct Case {
        const char* what;
        std::string id;
        Bytes download;
        std::string error;
    };
    // A download that does not inflate passes on the inflater's error, not the text for a corrupt
    // cache file, since no cached file was at fault. Only the beginning is compared, because the
    // inflater's own detail follows it.
    const Case cases[] = {
        {"no zlib stream", sampleObjects().blob.id, toBytes("not even zlib"), "Inflate error: "},
        {"header names no type", undecodableID, deflated(byteView(undecodable)),
         "Failed to decode object " + undecodableID},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        auto source = temporary.path() / "download";
        writeFileBytes(source, item.download);
        EXPECT_THAT(textErrorOf([&] { store.importObject(item.id, source); }), StartsWith(item.error));
        EXPECT_FALSE(store.hasObject(item.id));
        EXPECT_TRUE(namesIn(fileOf(item.id).parent_path()).empty()) << "no temporary file is left";
        EXPECT_EQ(readFileBytes(source), item.download) << "the source stays";
    }
}

TEST_F(StoreTest, ImportOfAMissingSourceGivesTheFileSystemError) {
    auto id = sampleObjects().blob.id;
    auto error = thrown<fs::filesystem_error>([&] { store.importObject(id, temporary.path() / "absent"); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_EQ(error->code(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(store.hasObject(id));
    EXPECT_TRUE(namesIn(fileOf(id).parent_path()).empty());
}

TEST_F(StoreTest, DirectoryThatCannotBeMadeFailsTheWrite) {
    writeFileBytes(temporary.path() / "file", byteView("x"));
    // The root would lie below a regular file, so no directory can be created there.
    Store blocked(temporary.path() / "file" / "Objects");
    auto sample = sampleObjects();
    EXPECT_THROW(blocked.writeObject(sample.blob), fs::filesystem_error);
    // The source exists, so the exception can only come from the directory.
    EXPECT_THROW(blocked.importObject(sample.blob.id, temporary.path() / "file"), fs::filesystem_error);
    EXPECT_FALSE(blocked.hasObject(sample.blob.id));
    EXPECT_EQ(blocked.blobs.count(), 0u);
}

TEST_F(StoreTest, TemporaryURLMakesOnlyTheDirectory) {
    auto url = store.temporaryURL("owner.repository");
    EXPECT_EQ(url, root / "zzz" / "owner.repository");
    EXPECT_TRUE(fs::is_directory(root / "zzz"));
    EXPECT_FALSE(fs::exists(url));

    writeFileBytes(url, byteView("kept"));
    EXPECT_EQ(store.temporaryURL("owner.repository"), url);
    EXPECT_EQ(readFileBytes(url), toBytes("kept")) << "the file is not emptied";

    // A directory that cannot be made is no failure.
    writeFileBytes(temporary.path() / "file", byteView("x"));
    Store blocked(temporary.path() / "file" / "Objects");
    // The path is returned all the same; the trouble shows only when a caller uses it.
    EXPECT_EQ(blocked.temporaryURL("movie.mov"), temporary.path() / "file" / "Objects" / "zzz" / "movie.mov");
}

TEST_F(StoreTest, TemporaryNamesThatWouldLeaveTheDirectoryAreRefused) {
    // An empty name and "." would mean the directory itself, and a slash or a zero byte would
    // change which file is meant. The length 3 keeps the zero byte in the last name.
    const std::string names[] = {"", ".", "..", "../escape", "a/b", "/etc/passwd", std::string("a\0b", 3)};
    for (const auto& name : names) {
        EXPECT_THAT(textErrorOf([&] { store.temporaryURL(name); }), StartsWith("Invalid temporary file name ")) << name;
    }
    // Two leading dots are harmless as part of a longer name; only the whole name ".." leads out.
    EXPECT_EQ(store.temporaryURL("..hidden"), root / "zzz" / "..hidden");
    EXPECT_EQ(store.temporaryURL("name with spaces.mp4"), root / "zzz" / "name with spaces.mp4");
}
