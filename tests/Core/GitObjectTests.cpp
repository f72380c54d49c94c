// Parsers and delta application against objects made by the real git command.
#include "Core/Commit.h"
#include "Core/RefDelta.h"
#include "Core/SHA1.h"
#include "Core/Tag.h"
#include "Core/Tree.h"
#include "support/GitRepository.h"
#include "support/InternedIDs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <sstream>

namespace {

// A line feed at the end adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b". The git log check relies on this for a commit without parents.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

// Throws when there is no timestamp, which fails the test.
double seconds(const CommitSignature& signature) { return signature.timestamp.value().time_since_epoch().count(); }

// A history with a merge of two branches, an octopus merge of three, and varied file modes.
void makeHistory(const GitRepository& repo) {
    repo.write("a file with spaces.txt", "one\n");
    repo.write("run.sh", "#!/bin/sh\necho hi\n");
    repo.write("dir/nested.txt", "nested\n");
    // The executable bit and the link must exist before "add -A", which records their modes.
    repo.run("chmod +x run.sh && ln -s 'a file with spaces.txt' link");
    repo.git("add -A");
    // The message file lies inside .git, so "add -A" does not pick it up as content.
    repo.write(".git/msg", "First commit\n\nWith a body line.\n");
    repo.git("commit -q -F .git/msg");
    for (const char* branch : {"left", "middle", "right"}) {
        // Each branch starts from main, so the three commits are siblings with the same parent.
        repo.git(std::string("checkout -q -b ") + branch + " main");
        repo.write(std::string(branch) + ".txt", branch);
        repo.git("add -A");
        repo.git(std::string("commit -q -m 'On ") + branch + "'");
    }
    repo.git("checkout -q main");
    // main has not moved since left was made, so without --no-ff git would just move it forward
    // and create no merge commit.
    repo.git("merge -q --no-ff -m 'Merge left' left");
    // The parents are main, middle and right, which makes three.
    repo.git("merge -q --no-ff -m 'Octopus' middle right");
}

} // namespace

TEST(GitObjects, CommitsMatchGitLog) {
    GitRepository repo;
    makeHistory(repo);
    auto ids = lines(repo.git("rev-list --all"));
    // One first commit, three on the branches and two merges.
    ASSERT_EQ(ids.size(), 6u);
    std::size_t merges = 0, octopus = 0;
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        Bytes content = repo.content(id);
        Commit commit(id, content);
        // Each field has its own line. The first commit has an empty parent line, and it still
        // counts towards the nine.
        auto fields = lines(repo.git("log -1 --format='%T%n%P%n%an%n%ae%n%at%n%cn%n%ce%n%ct%n%s' " + id));
        ASSERT_EQ(fields.size(), 9u);
        EXPECT_EQ(commit.id, id);
        EXPECT_EQ(commit.treeId, fields[0]);
        std::vector<std::string> parents;
        std::istringstream parentStream(fields[1]);
        for (std::string parent; parentStream >> parent;) parents.push_back(parent);
        EXPECT_EQ(commit.parentIds, parents);
        EXPECT_EQ(commit.author.name, fields[2]);
        EXPECT_EQ(commit.author.email, fields[3]);
        EXPECT_EQ(seconds(commit.author), std::stod(fields[4]));
        EXPECT_EQ(commit.committer.name, fields[5]);
        EXPECT_EQ(commit.committer.email, fields[6]);
        EXPECT_EQ(seconds(commit.committer), std::stod(fields[7]));
        EXPECT_EQ(commit.title(), fields[8]);
        // A comparison adds 0 or 1. The octopus merge has three parents and so counts in both
        // sums: two merges, one of them an octopus.
        merges += parents.size() >= 2;
        octopus += parents.size() == 3;
    }
    EXPECT_EQ(merges, 2u);
    EXPECT_EQ(octopus, 1u);

    // --max-parents=0 leaves only commits without parents, here the first one. Its message has a
    // body, so the blank line within it and the final line feed are checked too.
    std::string first = lines(repo.git("rev-list --max-parents=0 HEAD"))[0];
    EXPECT_EQ(Commit(first, repo.content(first)).body, "First commit\n\nWith a body line.\n");
}

TEST(GitObjects, SignedCommitParsesAsUnsigned) {
    GitRepository repo;
    makeHistory(repo);
    std::string head = GitRepository::trimmed(repo.git("rev-parse HEAD"));
    std::string text = repo.git("cat-file commit " + head);
    std::size_t blank = text.find("\n\n");
    // blank is the position of the first double line feed, where the header ends. The cut keeps
    // one feed to close the committer line; the signature text ends without one, because the rest
    // starts with both.
    std::string signedText = text.substr(0, blank + 1) +
                             "gpgsig -----BEGIN PGP SIGNATURE-----\n"
                             " \n"
                             " iHUEABYKAB0WIQRm7yCk5KpO1xUhhRvLCAVH0123RAUCZVVVVQAKCRDLCAVH0123\n"
                             " RBv+AQDdqKqu6Yh5U2hSZpVuZ1lD4q6e1Bq0pYv/6c5hB8LVwgD/XHq3=\n"
                             " =AbCd\n"
                             " -----END PGP SIGNATURE-----" +
                             text.substr(blank);
    std::string signedID = repo.hashObject("commit", signedText);
    // A different id shows that the header really became part of the stored object.
    ASSERT_NE(signedID, head);
    // git itself reads the signature header.
    EXPECT_NE(repo.git("cat-file -p " + signedID).find("gpgsig -----BEGIN PGP SIGNATURE-----"), std::string::npos);

    Commit signedCommit(signedID, repo.content(signedID));
    Commit plain(head, repo.content(head));
    EXPECT_EQ(signedCommit.id, signedID);
    // The id is the one field that should differ, so it is made equal and the comparison then
    // covers all the others.
    signedCommit.id = head;
    EXPECT_EQ(signedCommit, plain);
    EXPECT_EQ(plain.parentIds.size(), 3u);
}

TEST(GitObjects, CommitWithUTF8NamesAndFractionlessZone) {
    GitRepository repo;
    repo.write("f", "x");
    repo.git("add f");
    // The variables hold for this one command and override only the author. The seconds count from
    // the epoch, so the zone of +1345 must not shift them.
    repo.run("GIT_AUTHOR_NAME='Zoë Åström' GIT_AUTHOR_EMAIL='zoe@example.org' "
             "GIT_AUTHOR_DATE='1234567890 +1345' git commit -q -m 'Ünïcode subject'");
    std::string head = GitRepository::trimmed(repo.git("rev-parse HEAD"));
    Commit commit(head, repo.content(head));
    EXPECT_EQ(commit.author.name, "Zoë Åström");
    EXPECT_EQ(commit.author.email, "zoe@example.org");
    EXPECT_EQ(seconds(commit.author), 1234567890.0);
    EXPECT_EQ(commit.title(), "Ünïcode subject");
    EXPECT_TRUE(commit.parentIds.empty());
}

TEST(GitObjects, TreeWithEveryModeMatchesLsTree) {
    GitRepository repo;
    makeHistory(repo);
    // A submodule entry holds the id of a commit. Any commit will do, as git does not need the
    // submodule itself to write the tree.
    std::string sub = GitRepository::trimmed(repo.git("rev-parse HEAD~1"));
    repo.git("update-index --add --cacheinfo 160000," + sub + ",'sub module'");
    // Writes the index as a tree without a commit, so the submodule entry gets into a tree object
    // while HEAD stays as it was.
    std::string treeID = GitRepository::trimmed(repo.git("write-tree"));

    Bytes content = repo.content(treeID);
    // Hashing the content again must give the id that git gave, which shows that the bytes are the
    // raw tree and not a printed form.
    EXPECT_EQ(objectID(ObjectType::tree, content), treeID);
    Tree tree(treeID, content);
    EXPECT_EQ(tree.id, treeID);

    // ls-tree -z: "<mode> <type> <id>\t<name>\0" per entry, in stored order.
    std::string listing = repo.git("ls-tree -z " + treeID);
    // The expected entries are built from git's listing in its order, so comparing the vectors
    // checks the order as well. -z also keeps git from quoting names.
    std::vector<TreeEntry> expected;
    std::vector<InternedID> expectedTrees, expectedBlobs;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\0', start);
        std::string record = listing.substr(start, end - start);
        start = end + 1;
        // The tab splits the record because names may hold spaces, as in "sub module"; the three
        // words before it hold none.
        std::size_t tab = record.find('\t');
        std::istringstream head(record.substr(0, tab));
        std::string mode, type, id;
        head >> mode >> type >> id;
        // Modes are printed in octal, so base 8 turns "100644" into the same number as the literal
        // 0100644 below.
        expected.push_back({id, record.substr(tab + 1), static_cast<std::uint16_t>(std::stoul(mode, nullptr, 8))});
        // The submodule is listed with type commit and goes into neither list, so splitTreeEntries
        // must leave it out too.
        if (type == "tree") expectedTrees.push_back(interned(id));
        if (type == "blob") expectedBlobs.push_back(interned(id));
    }
    EXPECT_EQ(tree.entries, expected);

    std::map<std::string, std::uint16_t> modes;
    // A name that is not in the tree would read as mode 0 below and fail its comparison.
    for (const auto& entry : tree.entries) modes[entry.name] = entry.mode;
    EXPECT_EQ(modes["a file with spaces.txt"], 0100644);
    EXPECT_EQ(modes["run.sh"], 0100755);
    EXPECT_EQ(modes["link"], 0120000);
    EXPECT_EQ(modes["dir"], 040000);
    EXPECT_EQ(modes["sub module"], 0160000);

    auto [trees, blobs] = splitTreeEntries(tree.entries);
    EXPECT_EQ(trees, expectedTrees);
    EXPECT_EQ(blobs, expectedBlobs);
    EXPECT_EQ(trees.size(), 1u);
    EXPECT_EQ(blobs.size(), 6u); // three files, a link, and the three branch files
}

TEST(GitObjects, AnnotatedTagsMatchForEachRef) {
    GitRepository repo;
    makeHistory(repo);
    std::string tree = GitRepository::trimmed(repo.git("rev-parse HEAD^{tree}"));
    std::string blob = GitRepository::trimmed(repo.git("rev-parse 'HEAD:run.sh'"));
    repo.write(".git/msg", "Release 1.0\n\nNotes follow.\n");
    repo.git("tag -a -F .git/msg v1.0");
    repo.git("tag -a -m 'A tree' tree-tag " + tree);
    repo.git("tag -a -m 'A blob' blob-tag " + blob);
    // The target is the tag object of v1.0 and not the commit behind it, so all four target types
    // occur.
    repo.git("tag -a -m 'A tag of a tag' nested v1.0");

    const std::map<std::string, ObjectType> types = {{"commit", ObjectType::commit},
                                                     {"tree", ObjectType::tree},
                                                     {"blob", ObjectType::blob},
                                                     {"tag", ObjectType::tag}};
    // %(object) is the direct target. The name comes last, after a bar, because it may hold spaces
    // that would upset the word-by-word reading of the other fields.
    auto refs = lines(repo.git("for-each-ref refs/tags --format='%(objectname) %(object) %(type) %(taggerdate:unix) "
                               "%(taggeremail)|%(taggername)'"));
    ASSERT_EQ(refs.size(), 4u);
    for (const auto& ref : refs) {
        SCOPED_TRACE(ref);
        std::istringstream fields(ref.substr(0, ref.find('|')));
        std::string id, target, type, date, email;
        fields >> id >> target >> type >> date >> email;
        Tag tag(id, repo.content(id));
        EXPECT_EQ(tag.id, id);
        EXPECT_EQ(tag.target, target);
        EXPECT_EQ(tag.type, types.at(type));
        EXPECT_EQ(tag.tagger.name, ref.substr(ref.find('|') + 1));
        // git prints the address with its angle brackets, whereas the parsed email has none.
        EXPECT_EQ("<" + tag.tagger.email + ">", email);
        EXPECT_EQ(seconds(tag.tagger), std::stod(date));
    }
    std::string v1 = GitRepository::trimmed(repo.git("rev-parse v1.0"));
    EXPECT_EQ(Tag(v1, repo.content(v1)).body, "Release 1.0\n\nNotes follow.\n");
}

namespace {

// One object of a pack: its offset, pack type, and for ref deltas the base id and the inflated delta.
struct PackEntry {
    std::size_t offset;
    unsigned type;
    std::string base;
    // For a delta these are the instructions that applyRefDelta takes; for other entries, the
    // object's own content.
    Bytes data;
};

// Reads every object of a version-2 pack (as written by pack-objects) by its own walk.
std::vector<PackEntry> readPack(const Bytes& pack) {
    EXPECT_EQ(std::string(pack.begin(), pack.begin() + 4), "PACK");
    // Reads a big-endian number. The casts come before the shifts because a byte would otherwise
    // widen to a signed int, and shifting it by 24 could reach the sign bit.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(pack[at]) << 24 | std::uint32_t(pack[at + 1]) << 16 | std::uint32_t(pack[at + 2]) << 8 |
               pack[at + 3];
    };
    EXPECT_EQ(be32(4), 2u);
    std::uint32_t count = be32(8);
    std::vector<PackEntry> entries;
    // The entries start after 12 bytes: the four letters, the version and the count.
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The offset is taken before the header is read, since git's listing gives the position
        // where an entry's header starts.
        PackEntry entry{at, 0, "", {}};
        std::uint8_t byte = pack[at++];
        entry.type = (byte >> 4) & 7;
        // The first byte holds the low four bits of the size, and each further byte adds seven,
        // for as long as the top bit is set. For 0x95 0x0A the type is 1 and the size 5 + (10 <<
        // 4) = 165.
        std::uint64_t size = byte & 15;
        for (unsigned shift = 4; byte & 0x80; shift += 7) {
            byte = pack[at++];
            size |= std::uint64_t(byte & 0x7f) << shift;
        }
        // A ref delta has the 20 raw bytes of its base id between the header and the compressed
        // data. pack-objects writes deltas against an offset only when asked to, so type 6 needs
        // no branch here.
        if (entry.type == 7) {
            entry.base = hexString(ByteView(pack).subspan(at, 20));
            at += 20;
        }
        // The size in the header is that of the inflated data, so the buffer fits exactly and one
        // call with Z_FINISH reaches the end.
        entry.data.resize(size);
        z_stream stream{};
        EXPECT_EQ(inflateInit(&stream), Z_OK);
        stream.next_in = const_cast<Bytef*>(pack.data() + at);
        stream.avail_in = static_cast<uInt>(pack.size() - at);
        stream.next_out = entry.data.data();
        stream.avail_out = static_cast<uInt>(size);
        EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(stream.total_out, size);
        // A pack does not store the compressed length. The input is given up to the end of the
        // pack, and total_in tells how much zlib used, which is where the next entry begins.
        at += stream.total_in;
        inflateEnd(&stream);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

TEST(GitObjects, RefDeltasFromPackObjectsRebuildGitsObjects) {
    GitRepository repo;
    // A large text that changes a little per commit: lines edited, inserted, moved; and a file past 64 KiB.
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of the file that changes slowly\n";
    std::string big;
    // The multiplication scatters the numbers, so neighbouring rows differ: i = 1 gives 7919 and i
    // = 2 gives 15838 % 10007 = 5831.
    for (int i = 0; i < 6000; ++i) big += "row " + std::to_string(i * 7919 % 10007) + "\n";
    for (int round = 0; round < 5; ++round) {
        text.insert(text.size() / (round + 2), "inserted in round " + std::to_string(round) + "\n");
        // The new text is 20 characters long like the part it replaces, so this edit shifts
        // nothing, while the insertion above does.
        text.replace(round * 300, 20, "EDITED EDITED EDITED");
        // Moves the first third to the end behind a new line, so a delta has to copy blocks from
        // the base out of their order.
        big = big.substr(big.size() / 3) + "round " + std::to_string(round) + "\n" + big.substr(0, big.size() / 3);
        repo.write("text.txt", text);
        repo.write("big.txt", big);
        // One more file per round gives the directory a new tree that shares entries with the last
        // one, so trees become deltas too, as the last check demands.
        repo.write("dir/file" + std::to_string(round), "content " + std::to_string(round) + "\n");
        repo.git("add -A");
        repo.git("commit -q -m 'round " + std::to_string(round) + "'");
    }
    // Packs every object into out-*.pack and its index. --no-reuse-delta makes git work the deltas
    // out anew, and --depth lets a delta's base be a delta itself, up to ten deep.
    repo.run(
        "git rev-list --objects --all | git pack-objects -q --no-reuse-delta --window=50 --depth=10 out >/dev/null");
    std::string packName = GitRepository::trimmed(repo.run("ls out-*.pack"));
    // Cuts the five characters of ".pack" so that the index name can be built.
    std::string indexName = packName.substr(0, packName.size() - 5) + ".idx";

    // verify-pack -v: "<id> <type> <size> <packed size> <offset> [<depth> <base id>]".
    std::map<std::size_t, std::string> idAtOffset;
    std::map<std::string, std::string> baseOfDelta;
    for (const auto& line : lines(repo.git("verify-pack -v " + indexName))) {
        std::istringstream fields(line);
        std::string id, type, size, packed, depth, base;
        std::size_t offset;
        // The listing ends with summary lines. "chain length = 1: 3 objects" even reads as five
        // fields with offset 3, so the id check is what drops it.
        if (!(fields >> id >> type >> size >> packed >> offset) || !isSHA1(id)) continue;
        idAtOffset[offset] = id;
        // Lines of whole objects stop after the offset, so this read fails for them and only
        // deltas are recorded.
        if (fields >> depth >> base) baseOfDelta[id] = base;
    }
    // Without this, a pack with hardly any deltas would let the loop below pass while proving
    // nothing.
    ASSERT_GT(baseOfDelta.size(), 5u);

    std::ifstream file(repo.root / packName, std::ios::binary);
    Bytes pack((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t rebuilt = 0, trees = 0;
    for (const auto& entry : readPack(pack)) {
        if (entry.type != 7) continue;
        // at() throws when git lists no object at this offset, so an error in the walk over the
        // pack cannot go unnoticed.
        const std::string& expectedID = idAtOffset.at(entry.offset);
        SCOPED_TRACE(expectedID);
        EXPECT_EQ(baseOfDelta.at(expectedID), entry.base);
        std::string baseType = repo.type(entry.base);
        // The base content comes from git, even where the base is itself a delta, so each delta is
        // tested by itself and an error does not carry on along a chain.
        Object base(entry.base, *objectTypeFromName(baseType), repo.content(entry.base));
        Object result = applyRefDelta(entry.data, base);
        EXPECT_EQ(result.id, expectedID);
        EXPECT_EQ(objectTypeName(result.type), repo.type(expectedID));
        EXPECT_EQ(result.data, repo.content(expectedID));
        ++rebuilt;
        trees += result.type == ObjectType::tree;
    }
    // Both counts come from the same pack, one by our walk and one by git's listing, so a delta
    // skipped by either shows here.
    EXPECT_EQ(rebuilt, baseOfDelta.size());
    EXPECT_GT(trees, 0u);
}
