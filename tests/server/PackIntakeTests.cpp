/*
 * Pushes packs through the intake and checks what ends up in the local cache, the repository
 * outline and the cloud. Some tests run the intake alone over a socket pair; the others make a
 * whole push, so that refs and uploaded records can be checked after a reload. The packs are built
 * from blobs that share a long text and differ in their last line, which lets a delta copy the
 * text and insert a new tail. A new backend starts with an empty cache, so reading through one
 * proves that an object reached the cloud.
 */
#include "ReceivePackTestSupport.h"
#include "server/CacheWriter.h"
#include "server/PackIntake.h"
#include "support/Thrown.h"
#include "support/TreeOutline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Runs the intake without the rest of a push, so a test can look at the returned ids and at the
// outline in memory.
class PackIntakeTest : public ReceivePackTest {
protected:
    /// Takes the pack in as a push does, into the repository loaded for the test; the new ids.
    std::set<std::string> intake(const PackBuilder& pack) {
        SocketPair pair;
        Bytes bytes = pack.bytes();
        // The client writes on its own thread because a pack larger than the socket's buffers
        // would block the writer until somebody reads.
        std::thread client([&] { writeThenEnd(pair.client, bytes); });
        std::set<std::string> ids;
        // The failure is caught as text so that the join below is reached; destroying a thread
        // that is still joinable would end the process.
        std::string error = failureText([&] {
            GitSocket socket(pair.server);
            // The header has to be read first: the intake is told the object count and goes on
            // from the first entry.
            std::uint32_t count = socket.readPackHeader();
            CacheWriter writer(*backend->store(), {2, 8, std::size_t{1} << 20});
            ServerEnvironment both = environment();
            ids = PackIntake(socket, both, *repository, writer).run(count);
        });
        ::shutdown(pair.server, SHUT_RDWR);
        // The shutdown before this releases a client still blocked in a write when the intake
        // stopped early; otherwise the join could wait forever.
        client.join();
        EXPECT_EQ(error, "");
        return ids;
    }
};

} // namespace

TEST_F(PackIntakeTest, NewIDsAreTheObjectsTheOutlineLackedEachOnce) {
    const std::string text(300, 'n');
    Object known = blob(text + "known\n");
    Object fresh = blob(text + "fresh\n");
    Object made = blob(text + "made\n");
    // Only the outline learns of this object, not the cache. The pack's copy must therefore be
    // stored, yet its id must be missing from the new ones.
    repository->blobs[known.id] = static_cast<std::int64_t>(known.data.size());
    PackBuilder pack;
    // Four entries give two new ids: known is in the outline already, fresh comes twice, and the
    // delta copies the 300 shared bytes of fresh and appends "made\n".
    pack.add(known).add(fresh).add(fresh).addRefDelta(fresh.id, copyThenInsert(fresh, text.size(), "made\n"));

    EXPECT_EQ(intake(pack), (std::set<std::string>{fresh.id, made.id}));
    for (const Object& object : {known, fresh, made}) {
        EXPECT_EQ(backend->store()->readObject(object.id), object);
        EXPECT_EQ(repository->blobs.at(object.id), static_cast<std::int64_t>(object.data.size()));
    }
}

TEST_F(PackIntakeTest, TreesJoinTheOutlineWithTheirEntries) {
    Object file = blob("in a tree\n");
    Object tree = treeOf("100644", "file.txt", file.id);
    Object outer = treeOf("40000", "dir", tree.id);

    EXPECT_EQ(intake(PackBuilder().add(file).add(tree).add(outer)),
              (std::set<std::string>{file.id, tree.id, outer.id}));
    // The subtrees come first in an outline and the blobs second: tree holds one file, outer holds
    // one directory.
    EXPECT_EQ(repository->trees.at(tree.id), treeOutline({}, {file.id}));
    EXPECT_EQ(repository->trees.at(outer.id), treeOutline({tree.id}, {}));
    EXPECT_EQ(backend->store()->readObject(outer.id), outer);
}

TEST_F(PackIntakeTest, RefDeltaBases) {
    const std::string text(400, 'b');
    Object base = blob(text + "base\n");
    Object earlier = blob(text + "earlier\n");
    // This push puts the base into the cache, the cloud and the saved repository before the cases
    // refer to it.
    ASSERT_EQ(push(concat({commandInput({command(std::nullopt, base.id, "refs/tags/base") + nulReport}),
                           PackBuilder().add(base).bytes()}))
                  .error,
              "");
    // Builds what the delta should produce: the 400 shared bytes of the base, without its last
    // line, and then the tail.
    auto resolved = [&](const Object& from, std::string_view tail) {
        return Object(ObjectType::blob, concat({ByteView(from.data).first(400), byteView(tail)}));
    };

    struct Case {
        const char* why;
        bool emptyCache;
        bool baseEarlierInPack;
        std::string base;
        std::string error;
    };
    // An id whose pack record exists but lacks it, and one whose pack record does not exist.
    std::string missing;
    // The first three hex digits of an id name its pack record, which gives 4096 possible records.
    // The search tries numbered blobs until one falls into the record of base, so that the record
    // is found but the id in it is not.
    for (int i = 0; missing.empty(); ++i) {
        std::string id = blob("in no pack " + std::to_string(i) + "\n").id;
        if (id.starts_with(base.id.substr(0, 3))) missing = id;
    }
    std::string noRecord = blob("in no pack\n").id;
    // If the two shared a record, the last case would fail with a missing object and not with a
    // missing record.
    ASSERT_NE(noRecord.substr(0, 3), base.id.substr(0, 3));
    const std::string noRecordError =
        "CloudKit error 11 (unknownItem): record " + noRecord.substr(0, 3) + " does not exist";
    const Case cases[] = {
        {"base in the cache", false, false, base.id, ""},
        {"base only in the cloud", true, false, base.id, ""},
        {"base earlier in the same pack", true, true, earlier.id, ""},
        {"base missing from its pack record", false, false, missing, "Missing object " + missing},
        {"base without a pack record", false, false, noRecord, noRecordError},
    };
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        // Later cases go on with the backend the case before them left, so the flag decides
        // whether the cache is emptied here.
        if (test.emptyCache) backend = backendFor(alice);
        if (test.base == base.id) {
            // Confirms the starting point of the case; a base that was cached by accident would
            // hide whether it is fetched from the cloud.
            ASSERT_EQ(backend->store()->hasObject(base.id), !test.emptyCache);
        }
        // The counter gives every case another tail, so each result has an id that no earlier case
        // has stored.
        std::string tail = "delta " + std::to_string(++n) + "\n";
        Object result = resolved(test.baseEarlierInPack ? earlier : base, tail);
        PackBuilder pack;
        if (test.baseEarlierInPack) pack.add(earlier);
        // In the two failing cases the delta is made from base although it names another id. Its
        // content does not matter there, since the named base is never found.
        const Object& deltaBase = test.baseEarlierInPack ? earlier : base;
        pack.addRefDelta(test.base, copyThenInsert(deltaBase, 400, tail));
        std::string ref = "refs/tags/delta" + std::to_string(n);
        PushResult pushed =
            push(concat({commandInput({command(std::nullopt, result.id, ref) + nulReport}), pack.bytes()}));
        EXPECT_EQ(pushed.error, test.error);
        auto saved = reloaded();
        // A failed push must leave the saved repository without the new ref.
        if (!test.error.empty()) {
            EXPECT_FALSE(saved->refs.contains(ref));
            continue;
        }
        EXPECT_EQ(saved->refs.at(ref), result.id);
        EXPECT_EQ(saved->blobs.at(result.id), static_cast<std::int64_t>(result.data.size()));
        EXPECT_EQ(backend->store()->readObject(result.id), result);
        // This backend has not seen the push, so what it reads back must have come from the cloud.
        auto fromCloud = backendFor(alice);
        fromCloud->fetchObjects({result.id}, *saved);
        EXPECT_EQ(fromCloud->store()->readObject(result.id), result);
    }
}

TEST_F(PackIntakeTest, OffsetDeltasResolveAgainstEarlierEntriesOfThePack) {
    const std::string text(600, 'o');
    Object base = blob(text + "base\n");
    Object first = blob(text + "first\n");
    Object second = blob(text + "second\n");
    Object between = blob("between\n");
    // A chain of offset deltas with a whole object between them, and a ref delta on the end
    // of the chain.
    PackBuilder pack;
    // The number given to addOfsDelta is the index of the base entry: 0 is base and 1 is first.
    // The whole object between them makes the second distance span two entries.
    pack.add(base)
        .addOfsDelta(0, copyThenInsert(base, text.size(), "first\n"))
        .add(between)
        .addOfsDelta(1, copyThenInsert(first, text.size(), "second\n"))
        .addRefDelta(second.id, copyThenInsert(second, text.size(), "third\n"));
    // The pack has no whole copy of third; it exists only as the result of the last delta, and the
    // ref points at it.
    Object third = blob(text + "third\n");
    PushResult result =
        push(concat({commandInput({command(std::nullopt, third.id, "refs/tags/ofs") + nulReport}), pack.bytes()}));
    ASSERT_EQ(result.error, "");
    auto saved = reloaded();
    EXPECT_EQ(saved->refs.at("refs/tags/ofs"), third.id);
    for (const Object& object : {base, first, between, second, third}) {
        EXPECT_EQ(backend->store()->readObject(object.id), object);
        EXPECT_EQ(saved->blobs.at(object.id), static_cast<std::int64_t>(object.data.size()));
    }

    // A pack that git makes with offset deltas goes in whole: a large file edited twice.
    GitRepository git;
    std::string large;
    for (int i = 0; i < 400; ++i) large += "line " + std::to_string(i) + " of a file git stores as deltas\n";
    // The empty edit commits the file as it is; the next two rounds append a line each, giving
    // three versions that differ little.
    for (const char* edit : {"", "first edit\n", "second edit\n"}) {
        large += edit;
        git.write("large.txt", large);
        git.git("add -A");
        git.git("commit -q -m edit");
    }
    std::string head = GitRepository::trimmed(git.git("rev-parse HEAD"));
    Bytes made = gitPack(git, head + "\n", "--delta-base-offset");
    git.write("made.pack", std::string(textView(made)));
    git.git("index-pack -o made.idx made.pack");
    // Guards the test itself: if git had stored all versions whole, the push below would pass
    // without resolving a single delta.
    ASSERT_NE(git.git("verify-pack -v made.idx").find("chain length = 1"), std::string::npos) << "git made no deltas";
    backend = backendFor(alice);
    ASSERT_EQ(push(concat({commandInput({command(std::nullopt, head, "refs/heads/main") + nulReport}), made})).error,
              "");
    std::vector<std::string> ids;
    std::string listed = git.git("rev-list --objects --all");
    // Takes the 40 hex digits that start each line; trees and files have a path after them. The
    // loop relies on the final newline, after which the position equals the length of the list.
    for (std::size_t at = 0; at < listed.size(); at = listed.find('\n', at) + 1) ids.push_back(listed.substr(at, 40));
    auto fromCloud = backendFor(alice);
    fromCloud->fetchObjects(ids, *reloaded());
    // The expected contents come from git, so the resolved deltas are checked against another
    // implementation.
    for (const std::string& id : ids) EXPECT_EQ(fromCloud->store()->readObject(id).data, git.content(id)) << id;
}

TEST_F(PackIntakeTest, AnOffsetDeltaThatNamesNoEntryStartFailsAndKeepsWhatCameBefore) {
    Object before = blob("before the offset delta\n");
    Bytes entry = packEntry(ObjectType::blob, before.data);
    // The right distance would be entry.size(), which leads to offset 12. Of those tried, 0 names
    // the delta itself, 1 the last byte of the blob's entry, entry.size() + 1 offset 11 inside the
    // pack header, and 127 a place before the pack. All are below 128 and so fit in one byte
    // without a continuation bit.
    for (std::uint8_t distance :
         {std::uint8_t{0}, std::uint8_t{1}, static_cast<std::uint8_t>(entry.size() + 1), std::uint8_t{127}}) {
        SCOPED_TRACE(int(distance));
        Bytes pack =
            concat({packHeader(2), entry,
                    concat({packObjectHeader(ObjectType::ofsDelta, 3), Bytes{distance}, zlibStream(toBytes("abc"))})});
        // The digest is right for these bytes, so the base offset is the only thing left to
        // refuse.
        SHA1Digest digest = sha1Digest(pack);
        pack.insert(pack.end(), digest.begin(), digest.end());
        PushResult result =
            push(concat({commandInput({command(std::nullopt, before.id, "refs/tags/a") + nulSideBand}), pack}));
        EXPECT_TRUE(result.error.starts_with("Invalid ofs_delta base offset: ")) << result.error;
        // The blob before the bad delta stays in the cache, but no ref is saved.
        EXPECT_TRUE(backend->store()->hasObject(before.id));
        EXPECT_TRUE(reloaded()->refs.empty());
    }
}

TEST_F(PackIntakeTest, RefDeltaChainInOnePackReachesTheCacheWithoutTheCloud) {
    // Each delta's base is the object made from the delta just before it, so bases are mostly
    // still being written when their delta comes; whole objects sit between the links.
    const std::string text(3000, 'c');
    auto link = [&](int n) { return "link " + std::to_string(n) + "\n"; };
    Object base = blob(text + link(0));
    std::vector<Object> objects{base};
    PackBuilder pack;
    pack.add(base);
    for (int n = 1; n <= 60; ++n) {
        Object next = blob(text + link(n));
        // The base is named by id, and the delta copies the 3000 shared bytes and inserts the next
        // link's line.
        pack.addRefDelta(base.id, copyThenInsert(base, text.size(), link(n)));
        Object between = blob("between " + std::to_string(n) + "\n");
        pack.add(between);
        objects.push_back(between);
        objects.push_back(next);
        base = next;
    }
    const Object last = base;
    // The first object once more, made from the last: the same id twice, once from a delta.
    pack.addRefDelta(last.id, copyThenInsert(last, text.size(), link(0)));
    // Checks the loop above: last must be link 60, or the delta just added would have been made
    // from the wrong object.
    ASSERT_EQ(last.data, toBytes(text + link(60)));
    PushResult result =
        push(concat({commandInput({command(std::nullopt, last.id, "refs/tags/chain") + nulReport}), pack.bytes()}));
    ASSERT_EQ(result.error, "");

    auto saved = reloaded();
    EXPECT_EQ(saved->refs.at("refs/tags/chain"), last.id);
    // The first blob and two objects for each of 60 rounds; the copy of the first made at the end
    // adds no new one.
    ASSERT_EQ(objects.size(), 121u);
    for (const Object& object : objects) {
        EXPECT_EQ(backend->store()->readObject(object.id), object) << object.id;
        EXPECT_EQ(saved->blobs.at(object.id), static_cast<std::int64_t>(object.data.size())) << object.id;
    }
    auto fromCloud = backendFor(alice);
    // The two ends of the chain are fetched, the first being the id that also came as a delta.
    // Only the last is read back from the cloud's copy.
    fromCloud->fetchObjects({last.id, objects.front().id}, *saved);
    EXPECT_EQ(fromCloud->store()->readObject(last.id), last);
}

TEST_F(PackIntakeTest, AChainOfDeltasOnDeltasLongerThanTheWaitingLimitGoesInWhole) {
    // Each delta's base is the delta just before it: the objects made wait for their bases one
    // behind the other, more of them than may wait at once, so the reading pauses for writes.
    const std::string text(1000, 'w');
    auto link = [](int n) { return "link " + std::to_string(n) + "\n"; };
    Object base = blob(text + link(0));
    std::vector<Object> objects{base};
    PackBuilder pack;
    pack.add(base);
    for (int n = 1; n <= 400; ++n) {
        pack.addRefDelta(base.id, copyThenInsert(base, text.size(), link(n)));
        base = blob(text + link(n));
        objects.push_back(base);
    }

    // 401 different ids: the first blob and one result per delta. Comparing sets also shows that
    // nothing else was reported.
    std::set<std::string> ids;
    for (const Object& object : objects) ids.insert(object.id);
    EXPECT_EQ(intake(pack), ids);
    for (const Object& object : objects) {
        EXPECT_EQ(backend->store()->readObject(object.id), object);
        EXPECT_EQ(repository->blobs.at(object.id), static_cast<std::int64_t>(object.data.size()));
    }
}

TEST_F(PackIntakeTest, FailureMidPackIsTheFirstInPackOrderAndKeepsWhatCameBefore) {
    const std::string text(2000, 'f');
    Object first = blob(text + "first\n");
    Object made = blob(text + "made\n");
    Object again = blob(text + "again\n");
    Bytes toMade = copyThenInsert(first, text.size(), "made\n");
    Bytes toAgain = copyThenInsert(made, text.size(), "again\n");
    // A delta whose base size is not the base's: it does not apply.
    Bytes broken = toAgain;
    // A delta starts with the size of its base in groups of 7 bits, lowest first. made has 2005
    // bytes, so flipping the lowest bit makes the delta ask for a base of 2004.
    broken[0] ^= 1;
    // An object whose pack-key directory cannot be made: a file has that name.
    Object blocked;
    // Looks for a blob whose three-digit prefix differs from those of first and made. With a
    // shared prefix, the file put in the directory's place would also stop objects that the cases
    // expect to be cached. The empty id lets the loop start.
    for (int i = 0; blocked.id.empty() || blocked.id.substr(0, 3) == first.id.substr(0, 3) ||
                    blocked.id.substr(0, 3) == made.id.substr(0, 3);
         ++i) {
        blocked = blob("blocked " + std::to_string(i) + "\n");
    }
    Object after = blob("after the failure\n");
    Object corruptTree(ObjectType::tree, toBytes("not a tree"));

    struct Case {
        const char* why;
        PackBuilder pack;
        /// Bytes of the pack's end left out: the stream ends early.
        std::size_t cut;
        // Parts that must all occur in the message, so that text which varies between runs can be
        // left out.
        std::vector<std::string> error;
        // Objects that must read back although the push failed.
        std::vector<Object> cached;
        /// Files that stay although their objects do not read back.
        std::vector<std::string> written = {};
    };
    // A cut of 21 removes the 20-byte digest and the last byte of the entry before it, so the
    // stream ends inside the object named after. In the third case the write of blocked fails
    // while reading goes on; its error must win over the later EOF because its entry comes earlier
    // in the pack.
    const Case cases[] = {
        {"a delta that does not apply, after a chain",
         PackBuilder().add(first).addRefDelta(first.id, toMade).addRefDelta(made.id, broken).add(after),
         0,
         {"Invalid ref_delta"},
         {first, made}},
        {"the stream ends after a delta whose base is being written",
         PackBuilder().add(first).addRefDelta(first.id, toMade).addRefDelta(made.id, toAgain).add(after),
         21,
         {"EOF"},
         {first, made, again}},
        {"a failed write comes before the stream's end read after it",
         PackBuilder().add(first).add(blocked).addRefDelta(blocked.id, copyThenInsert(blocked, 3, "x")).add(after),
         21,
         {"Cannot create a temporary file", blocked.id},
         {first}},
        {"a tree that does not parse stays written",
         PackBuilder().add(first).addRefDelta(first.id, toMade).add(corruptTree).add(after),
         0,
         {"Corrupted tree object " + corruptTree.id},
         {first, made},
         {corruptTree.id}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        // Every case starts from a new backend and an emptied cache directory, so no object of an
        // earlier case can pass for one of this case.
        backend = backendFor(alice);
        auto root = backend->store()->root;
        fs::remove_all(root);
        fs::create_directories(root);
        // A plain file takes the name of the directory that blocked needs. It is there in all
        // cases, though only one of them has blocked in its pack.
        std::ofstream(root / blocked.id.substr(0, 3)) << "not a directory";
        Bytes bytes = test.pack.bytes();
        bytes.resize(bytes.size() - test.cut);
        PushResult result =
            push(concat({commandInput({command(std::nullopt, first.id, "refs/tags/failed") + nulReport}), bytes}));
        for (const std::string& part : test.error)
            EXPECT_NE(result.error.find(part), std::string::npos) << result.error;
        for (const Object& object : test.cached) EXPECT_EQ(backend->store()->readObject(object.id), object);
        for (const std::string& id : test.written) EXPECT_TRUE(backend->store()->hasObject(id)) << id;
        // Holds in the other cases too, since their packs do not contain this object.
        EXPECT_FALSE(backend->store()->hasObject(blocked.id));
        EXPECT_FALSE(reloaded()->refs.contains("refs/tags/failed"));
    }
}
