/*
 * Runs the git command line against the server and judges the result by what lands in the clone. A
 * test builds a source repository in the workspace, uploads it under a name, clones or fetches
 * from url(name) and compares both sides with expectSameRepository. Uploading the changed source
 * under the same name again gives the server news for a later fetch. Trouble is brought in from
 * the side, by removing or damaging the cache, failing pack records in the cloud, or saving a
 * repository record that names an object nobody has. One test speaks pkt-lines by hand, because it
 * needs a conversation without multi_ack.
 */
#include "e2e/E2ESupport.h"

#include "cloud/RepositoryRecord.h"
#include "server/LoopbackSupport.h"
#include "server/PktLineClient.h"
#include "support/InternedIDs.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

using namespace e2e;

namespace {

class UploadPackE2E : public ServerFixture {
protected:
    // The ASSERT ends only this helper, not the test that calls it: after a failed fetch the
    // caller goes on to its own comparisons, and the git output is already in the report.
    void fetchOK(const std::filesystem::path& clone) {
        CommandResult fetch = workspace.git(clone, "fetch origin");
        ASSERT_EQ(fetch.exitCode, 0) << fetch.output;
    }
};

// Git ends its answers with a newline, which would break comparisons and ids built into longer
// strings. Only the end is cut: "abc \n" becomes "abc", and an empty string stays empty.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

/// A repository with master, a side branch, annotated and lightweight tags, a tag of a tag and
/// a tag of a blob.
std::filesystem::path taggedRepository(const Workspace& workspace) {
    std::filesystem::path source = workspace.newRepository("tagged");
    workspace.commit(source, 3, "base");
    workspace.gitOK(source, "tag -a -m 'release one' v1");
    workspace.gitOK(source, "tag light");
    // Here v1 names the annotated tag object, not its commit, so v1-note points at a tag and has
    // to be peeled twice to reach a commit.
    workspace.gitOK(source, "tag -a -m 'about the release' v1-note v1");
    workspace.gitOK(source, "checkout -q -b side");
    workspace.commit(source, 2, "side");
    // Back to master, so that HEAD names master and not the side branch when the repository is
    // uploaded.
    workspace.gitOK(source, "checkout -q master");
    std::string blob = trimmed(workspace.gitOK(source, "rev-parse HEAD:file-base-0.txt"));
    workspace.gitOK(source, "tag -a -m 'a file' file-tag " + blob);
    return source;
}

} // namespace

TEST_F(UploadPackE2E, LsRemoteListsHeadRefsAndPeeledTags) {
    std::filesystem::path source = taggedRepository(workspace);
    upload("tagged", source);
    std::string listed = workspace.gitOK(workspace.root, "ls-remote " + url("tagged"));
    std::string expected = trimmed(workspace.gitOK(source, "rev-parse master")) + "\tHEAD\n";
    // show-ref -d lists the refs in order, with an extra ^{} line after each annotated tag for the
    // object it peels to. It leaves HEAD out, which is why that line is put in front by hand.
    std::string shown = workspace.gitOK(source, "show-ref -d");
    for (char& c : shown) {
        // show-ref separates id and name with a space, ls-remote with a tab. Ref names cannot
        // contain spaces, so only separators are changed.
        if (c == ' ') c = '\t';
    }
    expected += shown;
    EXPECT_EQ(listed, expected);
}

TEST_F(UploadPackE2E, CloneOfAnEmptyRepository) {
    backend->createRepositorySync("empty");
    CommandResult clone = workspace.git(workspace.root, "clone " + url("empty") + " empty-clone");
    ASSERT_EQ(clone.exitCode, 0) << clone.output;
    // Git treats an empty remote as a success with a warning. The text shows that the client
    // understood an advertisement without refs, which the exit code alone would not tell.
    EXPECT_NE(clone.output.find("You appear to have cloned an empty repository."), std::string::npos) << clone.output;
    EXPECT_TRUE(refs(workspace, workspace.root / "empty-clone").empty());
}

TEST_F(UploadPackE2E, CloneOfAGeneratedRepositoryWithMasterBranchesMergesAndTags) {
    std::filesystem::path source = workspace.generatedRepository("generated", "--commits 60 --files 30 --merges");
    upload("generated", source);
    std::filesystem::path clone = cloneOK("generated", "generated-clone");
    expectSameRepository(source, clone);
    EXPECT_EQ(trimmed(workspace.gitOK(clone, "symbolic-ref HEAD")), "refs/heads/master");
    // An empty porcelain status means that index and working tree agree with HEAD, so the checkout
    // after the clone was complete.
    EXPECT_EQ(workspace.gitOK(clone, "status --porcelain"), "");
}

// With no master to fall back on, the client can only learn the branch to check out from what the
// server says about HEAD.
TEST_F(UploadPackE2E, CloneOfARepositoryWithMainOnlyChecksOutMain) {
    std::filesystem::path source = workspace.newRepository("main-only", "main");
    workspace.commit(source, 4, "main");
    upload("main-only", source);
    std::filesystem::path clone = cloneOK("main-only", "main-clone");
    expectSameRepository(source, clone);
    EXPECT_EQ(trimmed(workspace.gitOK(clone, "symbolic-ref HEAD")), "refs/heads/main");
    // The four commits are numbered from 0, so this file comes from the last one; its presence
    // shows that the tip was checked out.
    EXPECT_TRUE(std::filesystem::exists(clone / "file-main-3.txt"));
}

TEST_F(UploadPackE2E, CloneWithAnnotatedAndLightweightTagsAndTagsOfTagsAndBlobs) {
    std::filesystem::path source = taggedRepository(workspace);
    upload("tagged", source);
    std::filesystem::path clone = cloneOK("tagged", "tagged-clone");
    expectSameRepository(source, clone);
    // The suffix ^{} peels until something other than a tag is reached, here the blob. With ^{tag}
    // peeling stops at the tag itself, and ^{commit} below follows v1-note through v1 to the
    // commit.
    EXPECT_EQ(trimmed(workspace.gitOK(clone, "cat-file -t file-tag^{}")), "blob");
    EXPECT_EQ(trimmed(workspace.gitOK(clone, "cat-file -t v1-note^{tag}")), "tag");
    EXPECT_EQ(workspace.gitOK(clone, "rev-parse v1-note^{commit}"), workspace.gitOK(source, "rev-parse v1^{commit}"));
}

TEST_F(UploadPackE2E, FetchAfterNewCommitsOnTheServer) {
    std::filesystem::path source = workspace.generatedRepository("long", "--commits 45 --files 20 --tags 2");
    upload("long", source);
    std::filesystem::path clone = cloneOK("long", "long-clone");
    // The second upload under the same name moves the server's master 41 commits ahead of the
    // clone, and the fetch has to close that gap.
    workspace.commit(source, 41, "later");
    upload("long", source);
    fetchOK(clone);
    expectSameRepository(source, clone);
}

TEST_F(UploadPackE2E, FetchOfNewCommitsReceivesOnlyTheObjectsTheCloneLacks) {
    std::filesystem::path source = workspace.generatedRepository("daily", "--commits 30 --files 40");
    upload("daily", source);
    std::filesystem::path clone = cloneOK("daily", "daily-clone");
    // Taken before the new commits: it is the tip the clone holds, and the lower end of the range
    // counted below.
    std::string oldTip = trimmed(workspace.gitOK(source, "rev-parse master"));
    workspace.commit(source, 5, "later");
    upload("daily", source);
    // Prints one line for each commit, tree and blob reachable from master but not from the old
    // tip, so counting newlines counts objects. A commit that adds one new file in the root folder
    // makes three lines: commit, root tree and blob.
    std::string lacking = workspace.gitOK(source, "rev-list --objects " + oldTip + "..master");
    std::size_t expected = static_cast<std::size_t>(std::count(lacking.begin(), lacking.end(), '\n'));

    // Kept as the pack that came, the received objects can be counted (unpacked, objects the
    // clone already holds would not show).
    auto packs = [&] {
        std::set<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(clone / ".git" / "objects" / "pack")) {
            // Each pack has one index beside it, so collecting the .idx files counts every pack
            // once.
            if (entry.path().extension() == ".idx") found.insert(entry.path());
        }
        return found;
    };
    const std::set<std::filesystem::path> packsBefore = packs();
    // Git unpacks a fetch with fewer objects than this limit into loose files. With a limit of 1
    // any pack that holds an object is kept as a pack.
    CommandResult fetch = workspace.git(clone, "-c fetch.unpackLimit=1 fetch origin");
    ASSERT_EQ(fetch.exitCode, 0) << fetch.output;
    std::vector<std::filesystem::path> received;
    for (const auto& index : packs()) {
        if (!packsBefore.contains(index)) received.push_back(index);
    }
    ASSERT_EQ(received.size(), 1u) << fetch.output;
    // show-index reads a pack index from its standard input and prints one line per object.
    std::string listed = workspace.gitOK(clone, "show-index < " + shellQuoted(received[0].string()));
    // Equality checks both directions: a higher count means objects the clone had already, a lower
    // one means that some are lacking. Bases that git appends to complete a thin pack would count
    // too.
    EXPECT_EQ(static_cast<std::size_t>(std::count(listed.begin(), listed.end(), '\n')), expected) << listed;
    expectSameRepository(source, clone);
}

TEST_F(UploadPackE2E, FetchWithManyLocalCommitsTheServerDoesNotKnowNegotiatesWithMultiAckDetailed) {
    std::filesystem::path source = workspace.generatedRepository("ahead", "--commits 45 --files 20");
    upload("ahead", source);
    // Each round takes a new clone, so its local commits start from the server's current tip. The
    // source keeps growing by two commits per round, under a label with the round's number in it.
    for (int local : {20, 40, 100}) {
        SCOPED_TRACE(local);
        std::filesystem::path clone = cloneOK("ahead", "ahead-" + std::to_string(local));
        workspace.commit(clone, local, "local");
        workspace.commit(source, 2, "remote" + std::to_string(local));
        upload("ahead", source);
        // The trace prints each packet with its direction, fetch> for sent and fetch< for
        // received, and the checks below search the output for these lines. Exporting the variable
        // hands it to every process the command string starts.
        CommandResult fetch =
            RunningCommand("export GIT_TRACE_PACKET=1; " + workspace.gitCommand(clone, "fetch origin")).wait();
        ASSERT_EQ(fetch.exitCode, 0) << fetch.output;
        // git asked for the mode, was told which of its commits the server has, and got the
        // closing acknowledgement after "done" before the pack.
        EXPECT_TRUE(std::regex_search(fetch.output, std::regex("fetch> want [0-9a-f]{40} [^\n]*multi_ack_detailed")))
            << fetch.output;
        EXPECT_TRUE(std::regex_search(fetch.output, std::regex("fetch< ACK [0-9a-f]{40} common\n"))) << fetch.output;
        std::size_t done = fetch.output.find("fetch> done\n");
        std::smatch last;
        // A trace without "done" gives an empty string here, so the search below fails with the
        // trace in its message instead of substr throwing. The text needs a name of its own
        // because the match in last points into it.
        std::string afterDone = done == std::string::npos ? "" : fetch.output.substr(done);
        // The newline directly after the 40 digits keeps "ACK id common" lines from matching, so
        // only the closing acknowledgement counts.
        ASSERT_TRUE(std::regex_search(afterDone, last, std::regex("fetch< ACK [0-9a-f]{40}\n"))) << fetch.output;
        EXPECT_LT(static_cast<std::size_t>(last.position()), afterDone.find("sideband< PACK")) << fetch.output;
        expectSameRepository(source, clone);
    }
}

TEST_F(UploadPackE2E, FetchWithManyUnknownHavesWithoutMultiAckGetsOneAcknowledgement) {
    std::filesystem::path source = workspace.generatedRepository("single", "--commits 30 --files 12");
    upload("single", source);
    std::filesystem::path clone = cloneOK("single", "single-clone");
    // The tip both sides share. The source moves on afterwards, so the server still knows this
    // commit but has a newer master to offer.
    const std::string common = trimmed(workspace.gitOK(clone, "rev-parse origin/master"));
    workspace.commit(source, 3, "remote");
    upload("single", source);
    const std::string wanted = trimmed(workspace.gitOK(source, "rev-parse master"));
    for (int unknown : {20, 40, 100}) {
        SCOPED_TRACE(unknown);
        int fd = connectToLoopback(server->port());
        ASSERT_GE(fd, 0);
        PktLineClient client(fd);
        client.write("git-upload-pack /single" + std::string("\0host=127.0.0.1\0", 16));
        // Reads the ref advertisement up to its flush-pkt, for which read gives no value. Only
        // then is it the client's turn to write.
        while (client.read()) {}
        // The capabilities named here leave out multi_ack and multi_ack_detailed, which puts the
        // server into the mode with a single acknowledgement. The empty write after it ends the
        // list of wants.
        client.write("want " + wanted + " side-band-64k agent=hand/1\n");
        client.write("");
        // Rounds of haves as git sends them, 16 then 32 at most, the client's own commits
        // first; the common commit comes last.
        std::vector<std::string> expected;
        int sent = 0;
        // The limit caps the doubling: 20 haves go out as 16 and 4, 40 as 16 and 24, 100 as 16,
        // 32, 32 and 20. Each round ends with a flush and earns one NAK, so 100 haves expect four.
        for (int round = 16; sent < unknown; round = std::min(round * 2, 32)) {
            for (int i = 0; i < round && sent < unknown; ++i, ++sent) {
                // Hashing a blob with made-up content gives a well-formed id that the repository
                // does not hold.
                client.write("have " + Object(ObjectType::blob, toBytes("local " + std::to_string(sent))).id + "\n");
            }
            client.write("");
            expected.push_back("NAK\n");
        }
        // The first have the server knows is acknowledged at once. Neither the flush nor "done" is
        // answered again after that, so one ACK line is expected for all three writes.
        client.write("have " + common + "\n");
        client.write("");
        client.write("done\n");
        expected.push_back("ACK " + common + "\n");
        std::vector<std::string> answers;
        // Reads exactly as many lines as are expected. A flush-pkt arrives as no value and is
        // noted as "0000", so it cannot pass for a NAK.
        for (std::size_t i = 0; i < expected.size(); ++i) answers.push_back(client.read().value_or("0000"));
        EXPECT_EQ(answers, expected);

        // Then the pack, on band 1, and a flush-pkt.
        std::string pack;
        for (;;) {
            std::optional<std::string> line = client.read();
            if (!line) break;
            // Keeps the look at the first byte below from reading an empty line. That byte is the
            // band: 1 carries pack data, and lines on other bands, such as progress, are left out
            // of the pack.
            ASSERT_FALSE(line->empty());
            if ((*line)[0] == '\x01') pack += line->substr(1);
        }
        EXPECT_TRUE(client.atEnd());
        ::close(fd);
        std::filesystem::path packFile = workspace.root / ("single-" + std::to_string(unknown) + ".pack");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before index-pack reads it.
        std::ofstream(packFile, std::ios::binary) << pack;
        workspace.gitOK(clone, "index-pack --stdin < " + shellQuoted(packFile.string()));
        // index-pack only stores the objects. Moving the ref is the part of a fetch that has to be
        // done by hand before the repositories can compare equal. Later rounds run on the same
        // clone, but the conversation does not depend on that, as the haves are made up above.
        workspace.gitOK(clone, "update-ref refs/remotes/origin/master " + wanted);
        expectSameRepository(source, clone);
    }
}

TEST_F(UploadPackE2E, FetchBringsANewAnnotatedTag) {
    std::filesystem::path source = workspace.newRepository("tags-later");
    workspace.commit(source, 3, "first");
    upload("tags-later", source);
    std::filesystem::path clone = cloneOK("tags-later", "tags-later-clone");
    // The tag sits on a commit the clone has already and no branch moves, so the tag object is the
    // only news. Git follows such a tag because it points into history that is being fetched or
    // already present.
    workspace.gitOK(source, "tag -a -m 'new release' v2 HEAD~1");
    upload("tags-later", source);
    fetchOK(clone);
    EXPECT_EQ(workspace.gitOK(clone, "rev-parse v2"), workspace.gitOK(source, "rev-parse v2"));
    expectSameRepository(source, clone);
}

TEST_F(UploadPackE2E, CloneFromAnEmptyCacheDownloadsEveryObjectFromTheCloud) {
    std::filesystem::path source = workspace.generatedRepository("cold", "--commits 30 --files 25");
    upload("cold", source);
    // Without the cache the cloud is the only place the server can take the objects from.
    std::filesystem::remove_all(workspace.cache());
    std::filesystem::path clone = cloneOK("cold", "cold-clone");
    expectSameRepository(source, clone);
}

TEST_F(UploadPackE2E, CacheFilesOverwrittenWithGarbageAreDownloadedAgain) {
    std::filesystem::path source = workspace.generatedRepository("garbled", "--commits 12 --files 10 --tags 2");
    upload("garbled", source);
    // Overwritten, cut inside the stream's header, or left empty, as a crash or another program
    // may leave them; every third cache file, and among them commits, trees and blobs.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(workspace.cache()))
        if (entry.is_regular_file() && entry.path().parent_path().filename() != "zzz") files.push_back(entry.path());
    // Directory order is not defined; sorting makes the choice of damaged files the same for the
    // same set of names.
    std::sort(files.begin(), files.end());
    // With at least 31 files, every third one makes 11 or more damaged files, so each of the three
    // kinds of damage occurs at least three times.
    ASSERT_GT(files.size(), 30u);
    const std::vector<std::string> damages = {"garbage", "\x78", ""};
    // Opening for output empties the file first, so only the damage remains. The kinds take turns:
    // file 0 gets "garbage", file 3 the single byte, file 6 nothing, file 9 "garbage" again.
    for (std::size_t i = 0; i < files.size(); i += 3) std::ofstream(files[i], std::ios::binary) << damages[i / 3 % 3];

    std::filesystem::path clone = cloneOK("garbled", "garbled-clone");
    expectSameRepository(source, clone);
    // Healed: each damaged file holds its object again.
    for (std::size_t i = 0; i < files.size(); i += 3) {
        // A cache file is named after its object, so the name gives the id to read back and
        // compare.
        std::string id = files[i].filename().string();
        EXPECT_EQ(store->readObject(id).id, id);
    }
}

TEST_F(UploadPackE2E, ACloudErrorOnCachedObjectsDoesNotStopTheClone) {
    std::filesystem::path source = workspace.generatedRepository("faulty", "--commits 12 --files 10");
    std::shared_ptr<Repository> repository = upload("faulty", source);
    for (const auto& [key, size] : repository->packs) {
        // Every pack record is made to fail, so a clone that succeeds now got its objects from the
        // cache the upload filled.
        container->faults().failRecord(CKRecordID(key, repositoryZoneID("faulty", CKCurrentUserDefaultName)),
                                       CKError::Code::serverRejectedRequest);
    }
    std::filesystem::path clone = cloneOK("faulty", "faulty-clone");
    expectSameRepository(source, clone);

    // The faults are real: without the cache the same clone fails.
    std::filesystem::remove_all(workspace.cache());
    CommandResult failed = workspace.git(workspace.root, "clone -q " + url("faulty") + " faulty-cold");
    EXPECT_NE(failed.exitCode, 0) << failed.output;
    EXPECT_NE(failed.output.find("Failed to fetch object "), std::string::npos) << failed.output;
    // The server logs the failed exchange once the fetches have ended.
    EXPECT_TRUE(errorLogged("No such file or directory"));
}

TEST_F(UploadPackE2E, AnObjectMissingEverywhereFailsTheCloneWithItsMessageAndTheServerGoesOn) {
    std::filesystem::path source = workspace.newRepository("holey");
    workspace.commit(source, 2, "holey");
    upload("holey", source);
    std::shared_ptr<Repository> repository = backend->fetchRepositorySync("holey", CKCurrentUserDefaultName);
    // The record stores trees by id. Adding the made-up blob to the root tree of HEAD puts it
    // among the objects a clone has to receive.
    std::string root = trimmed(workspace.gitOK(source, "rev-parse HEAD^{tree}"));
    const std::string missing = "0123456789abcdef0123456789abcdef01234567";
    repository->trees[root].blobs.push_back(interned(missing));
    backend->saveRepository(repository);

    CommandResult clone = workspace.git(workspace.root, "clone " + url("holey") + " holey-clone");
    EXPECT_NE(clone.exitCode, 0);
    // The pack record the id would live in does not exist: the cloud's error follows the id.
    EXPECT_NE(clone.output.find("remote: Failed to fetch object " + missing + ": "), std::string::npos) << clone.output;

    EXPECT_TRUE(errorLogged(missing));
    // A second request after the failure shows that only the one exchange ended, and not the
    // server.
    CommandResult listed = workspace.git(workspace.root, "ls-remote " + url("holey"));
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("refs/heads/master"), std::string::npos);
}

TEST_F(UploadPackE2E, TwoClonesAtOnce) {
    std::filesystem::path source = workspace.generatedRepository("shared", "--commits 40 --files 40 --merges");
    upload("shared", source);
    // Both clones now have to download the same objects and fill the same cache files at the same
    // time.
    std::filesystem::remove_all(workspace.cache());
    RunningCommand first(workspace.gitCommand(workspace.root, "clone -q " + url("shared") + " one"));
    RunningCommand second(workspace.gitCommand(workspace.root, "clone -q " + url("shared") + " two"));
    // Both processes are waited for before either result is checked, so a failure of the first
    // does not end the test with the second still running.
    CommandResult a = first.wait(), b = second.wait();
    ASSERT_EQ(a.exitCode, 0) << a.output;
    ASSERT_EQ(b.exitCode, 0) << b.output;
    expectSameRepository(source, workspace.root / "one");
    expectSameRepository(source, workspace.root / "two");
}

TEST_F(UploadPackE2E, AnUnknownRepositoryFailsAndTheServerGoesOn) {
    CommandResult listed = workspace.git(workspace.root, "ls-remote " + url("nothing-here"));
    EXPECT_NE(listed.exitCode, 0);
    // Created only after the failed request, so the answer below also shows that the server finds
    // repositories that are newer than itself.
    backend->createRepositorySync("later");
    CommandResult again = workspace.git(workspace.root, "ls-remote " + url("later"));
    EXPECT_EQ(again.exitCode, 0) << again.output;
}
