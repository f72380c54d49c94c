/*
 * Drives real git commands, and in one test hand-written protocol bytes, against a git server on
 * the loopback address, then checks what the cloud holds. Most tests push a generated repository
 * whole, change it from the same directory or from clones, and work out by hand the refs that
 * should result. expectCloudHolds then compares those refs with a back end that has an empty cache
 * and with a clone made after the cache directory was removed, so a push that only reached the
 * cache does not pass. Refused pushes get the same check, with the old refs as the expected ones.
 * The last test goes through the application state instead of the fixture.
 */
#include "e2e/E2ESupport.h"

#include "cloud/AppState.h"
#include "cloud/Event.h"
#include "platform/dispatch/DispatchQueue.h"
#include "server/Constants.h"
#include "server/LoopbackSupport.h"
#include "server/PackBytes.h"
#include "server/PktLine.h"
#include "server/PktLineClient.h"
#include "server/ServerCommand.h"

#include <fstream>
#include <regex>
#include <sys/stat.h>

using namespace e2e;

namespace {

// Git ends the output of rev-parse and cat-file with a newline, which would make an id differ from
// the same id in a ref map. The test for empty comes first because back() has no meaning on an
// empty string.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Adds to the server fixture the steps the tests share. A test computes its expected refs itself
// and passes a pusher that has the commits of all expected branches, since expectCloudHolds looks
// up their trees there.
class ReceivePackE2E : public ServerFixture {
protected:
    /// The branches and tags of a local repository, as the cloud should hold them after a push of all.
    std::map<std::string, std::string> localRefs(const std::filesystem::path& directory) {
        std::map<std::string, std::string> result;
        for (const auto& [name, id] : refs(workspace, directory)) {
            // The same two namespaces as in pushSpecs. Others, such as the refs/remotes/origin/
            // refs of a clone, are never sent by push() and would make the comparison fail.
            if (name.starts_with("refs/heads/") || name.starts_with("refs/tags/")) result[name] = id;
        }
        return result;
    }

    std::string push(const std::filesystem::path& directory, const std::string& arguments, const std::string& name) {
        return workspace.gitOK(directory, "push " + arguments + " " + url(name) + " " + pushSpecs);
    }

    /// A new back end with a cache of its own loads the repository from the cloud, and a clone
    /// served from an emptied cache is complete: its refs are the expected ones, its objects
    /// pass fsck, and each branch's tree is the one the pushing repository has.
    void expectCloudHolds(const std::string& name, const std::map<std::string, std::string>& expected,
                          const std::filesystem::path& pusher) {
        // A new back end cannot answer from what the fixture's one has in memory. The counter goes
        // up before it is used, so the first check gets reload-cache-1 and the next
        // reload-cache-2, and no check finds objects an earlier one loaded.
        auto fresh =
            Backend::make(CKContainer::open(workspace.cloud(), "tester"),
                          std::make_shared<Store>(workspace.root / ("reload-cache-" + std::to_string(++reloads))));
        auto loaded = fresh->fetchRepositorySync(name, CKCurrentUserDefaultName);
        EXPECT_EQ((std::map<std::string, std::string>(loaded->refs.begin(), loaded->refs.end())), expected);

        // This has to come before the clone: with the cache gone, the server can complete the pack
        // only with objects it gets from the cloud.
        std::filesystem::remove_all(workspace.cache());
        // The counter has already moved on, so two checks of one repository in the same test clone
        // into different directories, such as more-check-1 and more-check-2.
        std::string directory = name + "-check-" + std::to_string(reloads);
        std::filesystem::path clone = cloneOK(name, directory, "--no-checkout");
        std::map<std::string, std::string> cloned;
        for (const auto& [ref, id] : refs(workspace, clone)) {
            // A clone keeps the server's branches as remote-tracking refs, so
            // refs/remotes/origin/side0 is turned back into refs/heads/side0. origin/HEAD is made
            // by the clone itself and would appear as a branch named HEAD. The clone's own
            // refs/heads/master matches neither case and is left out.
            if (ref.starts_with("refs/remotes/origin/") && ref != "refs/remotes/origin/HEAD") {
                cloned["refs/heads/" + ref.substr(std::string("refs/remotes/origin/").size())] = id;
            } else if (ref.starts_with("refs/tags/")) {
                cloned[ref] = id;
            }
        }
        EXPECT_EQ(cloned, expected);
        CommandResult fsck = workspace.git(clone, "fsck --full --strict");
        EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
        // Asks both repositories for the tree of the same commit id. The lookup fails if either
        // lacks the commit, which is why some tests pass a clone as the pusher instead of the
        // source.
        for (const auto& [ref, id] : expected) {
            if (!ref.starts_with("refs/heads/")) continue;
            EXPECT_EQ(workspace.gitOK(clone, "rev-parse " + id + "^{tree}"),
                      workspace.gitOK(pusher, "rev-parse " + id + "^{tree}"))
                << ref;
        }
        std::filesystem::remove_all(clone);
    }

    /// A generated repository pushed whole into a new cloud repository of the same name.
    std::filesystem::path pushedGeneratedRepository(const std::string& name, const std::string& arguments) {
        // The name serves both as the local directory and as the cloud repository, so a test has
        // to use a different name for each repository it generates.
        std::filesystem::path source = workspace.generatedRepository(name, arguments);
        backend->createRepositorySync(name);
        push(source, "-q", name);
        return source;
    }

    /// Installs a pre-push hook, which runs after the advertisement and before the commands.
    void prePushHook(const std::filesystem::path& directory, const std::string& script) {
        // Git runs hooks with variables such as GIT_DIR set for the repository being pushed. A
        // script that runs git in another repository has to unset them first, or the inner command
        // would work on the wrong one.
        std::filesystem::path hook = directory / ".git" / "hooks" / "pre-push";
        std::filesystem::create_directories(hook.parent_path());
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement. The mode is set next because git skips a hook that is not executable.
        std::ofstream(hook) << "#!/bin/sh\n" << script << "\n";
        ::chmod(hook.c_str(), 0755);
    }

    // The single quotes keep the shell from expanding the asterisks. There is no leading plus, so
    // git refuses to move a branch to a commit that does not descend from the old one.
    const std::string pushSpecs = "'refs/heads/*:refs/heads/*' 'refs/tags/*:refs/tags/*'";
    // Counts the calls of expectCloudHolds in one test and keeps their directories apart.
    int reloads = 0;
};

} // namespace

// The assertions on expected make sure that the generator produced a side branch, an annotated tag
// and a lightweight tag, so that the push really covers all three kinds of ref.
TEST_F(ReceivePackE2E, FirstPushOfAGeneratedRepositoryIntoAnEmptyOne) {
    std::filesystem::path source = workspace.generatedRepository("first", "--commits 40 --files 25 --merges --tags 4");
    backend->createRepositorySync("first");
    std::string output = push(source, "--progress", "first");
    auto expected = localRefs(source);
    ASSERT_TRUE(expected.contains("refs/heads/side0"));
    ASSERT_TRUE(expected.contains("refs/tags/v0.0"));
    ASSERT_TRUE(expected.contains("refs/tags/light1"));
    // An annotated tag is an object of its own that points to the commit, while a lightweight tag
    // is just a ref to the commit. The server has to store the first as an additional object.
    EXPECT_EQ(trimmed(workspace.gitOK(source, "cat-file -t v0.0")), "tag");
    EXPECT_EQ(trimmed(workspace.gitOK(source, "cat-file -t light1")), "commit");
    for (const auto& [ref, id] : expected)
        EXPECT_NE(output.find("[new " + std::string(ref.starts_with("refs/tags/") ? "tag" : "branch") + "]"),
                  std::string::npos)
            << output;
    expectCloudHolds("first", expected, source);
}

// Pushes deltas twice, once while the server's cache can still hold their bases and once after it
// was emptied. In the second case the server has to get the bases from the cloud before it can
// rebuild the new blobs.
TEST_F(ReceivePackE2E, MoreCommitsWithDeltasAgainstTheCacheAndAgainstTheCloudOnly) {
    std::filesystem::path source = pushedGeneratedRepository("more", "--commits 20 --files 15 --blob-kib 8");
    std::filesystem::path work = cloneOK("more", "more-work");

    // Small edits of large files: git sends the new blobs as deltas against the old ones,
    // which the pack does not carry.
    auto editFiles = [&](const std::string& label) {
        int edited = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(work)) {
            // Leaves out everything under .git, where an appended line would damage the clone's
            // own data, and the .bin files.
            if (!entry.is_regular_file() || entry.path().string().find("/.git") != std::string::npos ||
                entry.path().extension() == ".bin")
                continue;
            std::ofstream(entry.path(), std::ios::app) << label << "\n";
            if (++edited == 3) break;
        }
        // The -a option stages the edited files, which are tracked already, so no separate add is
        // needed.
        workspace.gitOK(work, "commit -q -am " + shellQuoted(label));
    };

    // git counts the deltas it sent: offset deltas within the pack, ref deltas against bases
    // the pack leaves out.
    auto pushWithDeltas = [&] {
        // Git prints its "Total" line only when it shows progress, and without a terminal it does
        // that only when asked by --progress.
        std::string output = workspace.gitOK(work, "push --progress origin master");
        // The first digit after "delta" must not be zero: "Total 9 (delta 3)" matches, "Total 9
        // (delta 0)" does not. Without this check the test could pass with a pack of whole objects
        // and never reach the delta code.
        EXPECT_TRUE(std::regex_search(output, std::regex("Total [0-9]+ \\(delta [1-9]"))) << output;
    };

    editFiles("cached bases");
    pushWithDeltas();
    // The source still has the refs of the first push and the clone moves only master, so
    // replacing that one entry gives the full expected state.
    auto expected = localRefs(source);
    expected["refs/heads/master"] = trimmed(workspace.gitOK(work, "rev-parse master"));
    expectCloudHolds("more", expected, work);

    // expectCloudHolds left only what its clone brought into the cache; empty it for good.
    std::filesystem::remove_all(workspace.cache());
    editFiles("bases in the cloud only");
    // An empty commit has the same tree as its parent, so this push also carries a commit that
    // brings no tree or blob of its own.
    workspace.gitOK(work, "commit -q --allow-empty -m 'second commit'");
    pushWithDeltas();
    expected["refs/heads/master"] = trimmed(workspace.gitOK(work, "rev-parse master"));
    expectCloudHolds("more", expected, work);
}

TEST_F(ReceivePackE2E, DeleteABranch) {
    std::filesystem::path source = pushedGeneratedRepository("delete", "--commits 10 --files 8");
    // A refspec with nothing before the colon asks the server to delete the ref. The source keeps
    // its own side1, so the test has to take it out of the expected refs.
    workspace.gitOK(source, "push -q " + url("delete") + " :refs/heads/side1");
    auto expected = localRefs(source);
    // A count of 1 shows that side1 existed and was pushed. With 0 there would have been nothing
    // to delete.
    ASSERT_EQ(expected.erase("refs/heads/side1"), 1u);
    expectCloudHolds("delete", expected, source);
}

// After the reset and the new commit, the source's master no longer descends from the master in
// the cloud.
TEST_F(ReceivePackE2E, ForcePush) {
    std::filesystem::path source = pushedGeneratedRepository("force", "--commits 10 --files 8");
    workspace.gitOK(source, "reset -q --hard HEAD~3");
    workspace.commit(source, 2, "rewritten");

    // The source still has the old commits among its objects, so git itself can see that this is
    // no fast-forward and refuses.
    CommandResult plain = workspace.git(source, "push " + url("force") + " master");
    EXPECT_NE(plain.exitCode, 0) << plain.output;
    EXPECT_NE(plain.output.find("rejected"), std::string::npos) << plain.output;

    // With -f the client sends the command anyway, and the server has to accept a new id that does
    // not descend from the old one.
    workspace.gitOK(source, "push -q -f " + url("force") + " master");
    expectCloudHolds("force", localRefs(source), source);
}

// Of the two refs in the push, side0 alone could be updated and only master is stale. The test
// shows that the stale one holds the other back.
TEST_F(ReceivePackE2E, AtomicPushWithOneStaleRefAppliesNeither) {
    std::filesystem::path source = pushedGeneratedRepository("atomic", "--commits 10 --files 8");
    std::filesystem::path other = cloneOK("atomic", "atomic-other");
    workspace.commit(other, 1, "other");
    auto before = localRefs(source);

    // The other clone moves master after this push has read the refs and before it sends
    // its commands, so this push's old id for master is stale when it arrives.
    prePushHook(source, "unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE; " +
                            workspace.gitCommand(other, "push -q origin master") + " >/dev/null 2>&1");
    // Both branches get a new commit, so both commands are really sent. The refs in before were
    // read earlier and still hold the ids from the first push.
    workspace.gitOK(source, "checkout -q side0");
    workspace.commit(source, 1, "side");
    workspace.gitOK(source, "checkout -q master");
    workspace.commit(source, 1, "mine");
    CommandResult atomic = workspace.git(source, "push --atomic " + url("atomic") + " master side0");
    EXPECT_NE(atomic.exitCode, 0) << atomic.output;

    // side0 keeps its old id and master has the commit the hook pushed. The other clone serves as
    // the pusher because the source never receives that commit.
    auto expected = before;
    expected["refs/heads/master"] = trimmed(workspace.gitOK(other, "rev-parse master"));
    expectCloudHolds("atomic", expected, other);
}

TEST_F(ReceivePackE2E, TwoClonesPushTheSameBranchAtOnce) {
    std::filesystem::path source = pushedGeneratedRepository("race", "--commits 10 --files 8");
    std::filesystem::path first = cloneOK("race", "race-first");
    std::filesystem::path second = cloneOK("race", "race-second");
    workspace.commit(first, 2, "first");
    workspace.commit(second, 3, "second");
    auto before = localRefs(source);

    // Both commands are created before either is waited for, so the pushes can overlap. The loser
    // may be stopped by its own git, if it reads the refs late, or by the server, so only the exit
    // codes are compared and not the messages.
    RunningCommand one(workspace.gitCommand(first, "push origin master"));
    RunningCommand two(workspace.gitCommand(second, "push origin master"));
    CommandResult results[] = {one.wait(), two.wait()};
    // A comparison counts as 1 when true, so the sum is the number of pushes that succeeded. Both
    // failing is as wrong as both succeeding.
    int succeeded = (results[0].exitCode == 0) + (results[1].exitCode == 0);
    EXPECT_EQ(succeeded, 1) << results[0].output << "\n---\n" << results[1].output;
    const std::filesystem::path& winner = results[0].exitCode == 0 ? first : second;

    auto expected = before;
    expected["refs/heads/master"] = trimmed(workspace.gitOK(winner, "rev-parse master"));
    expectCloudHolds("race", expected, winner);
}

// The pushes touch different refs, so none makes another's old id stale, and the server has no
// reason to refuse one of them even when they overlap.
TEST_F(ReceivePackE2E, FivePushesToFiveBranchesAtOnceAllGoIn) {
    std::filesystem::path source = pushedGeneratedRepository("five", "--commits 8 --files 6");
    auto expected = localRefs(source);
    std::vector<std::filesystem::path> clones;
    for (int i = 0; i < 5; ++i) {
        std::string branch = "branch" + std::to_string(i);
        clones.push_back(cloneOK("five", "five-" + std::to_string(i)));
        workspace.gitOK(clones.back(), "checkout -q -b " + branch);
        workspace.commit(clones.back(), 3, branch);
        expected["refs/heads/" + branch] = trimmed(workspace.gitOK(clones.back(), "rev-parse HEAD"));
    }
    // The commands are held by pointer, so they stay in place when the vector grows.
    std::vector<std::unique_ptr<RunningCommand>> pushes;
    for (int i = 0; i < 5; ++i) {
        pushes.push_back(std::make_unique<RunningCommand>(
            workspace.gitCommand(clones[i], "push origin branch" + std::to_string(i))));
    }
    for (auto& push : pushes) {
        CommandResult result = push->wait();
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
    // Each branch's history reached the cloud with it: a clone from an empty cache has all.
    for (int i = 0; i < 5; ++i) {
        std::string branch = "branch" + std::to_string(i);
        // expectCloudHolds looks up each branch's tree in the source, which does not have the
        // clones' commits until they are fetched here. The expected refs are complete already and
        // do not change.
        workspace.gitOK(source, "fetch -q " + shellQuoted(clones[i].string()) + " " + branch + ":" + branch);
    }
    expectCloudHolds("five", expected, source);
}

// All five clones start from the same master, so at most one update can find the old id it names.
// The other four have to fail with the server's own message.
TEST_F(ReceivePackE2E, FivePushesToOneBranchAtOnceGiveOneWinnerAndFourRejections) {
    std::filesystem::path source = pushedGeneratedRepository("one", "--commits 8 --files 6");
    auto before = localRefs(source);
    std::vector<std::filesystem::path> clones;
    for (int i = 0; i < 5; ++i) {
        clones.push_back(cloneOK("one", "one-" + std::to_string(i)));
        workspace.commit(clones.back(), 2, "pusher" + std::to_string(i));
    }
    std::vector<std::unique_ptr<RunningCommand>> pushes;
    for (const auto& clone : clones)
        pushes.push_back(std::make_unique<RunningCommand>(workspace.gitCommand(clone, "push origin master")));
    std::vector<std::size_t> winners;
    for (std::size_t i = 0; i < pushes.size(); ++i) {
        CommandResult result = pushes[i]->wait();
        if (result.exitCode == 0) {
            winners.push_back(i);
            continue;
        }
        // git knew nothing newer when it started: the server is the one that refuses.
        EXPECT_NE(result.output.find("! [remote rejected] master -> master (fetch first)"), std::string::npos)
            << result.output;
    }
    // Stops the test here if there is no single winner, since the lines below read winners[0].
    ASSERT_EQ(winners.size(), 1u);
    auto expected = before;
    expected["refs/heads/master"] = trimmed(workspace.gitOK(clones[winners[0]], "rev-parse master"));
    expectCloudHolds("one", expected, clones[winners[0]]);
}

// The hook makes the race happen in a fixed order, so unlike the tests with parallel pushes this
// one knows who loses and can check the exact message.
TEST_F(ReceivePackE2E, PushRefusedBecauseTheRefMovedLeavesTheRepositoryUnchanged) {
    std::filesystem::path source = pushedGeneratedRepository("moved", "--commits 10 --files 8");
    std::filesystem::path winner = cloneOK("moved", "moved-winner");
    std::filesystem::path loser = cloneOK("moved", "moved-loser");
    workspace.commit(winner, 2, "winner");
    workspace.commit(loser, 2, "loser");
    // The winner pushes between the loser's advertisement and its commands.
    prePushHook(loser, "unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE; " +
                           workspace.gitCommand(winner, "push -q origin master") + " >/dev/null 2>&1");

    CommandResult refused = workspace.git(loser, "push origin master");
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(refused.output.find("! [remote rejected] master -> master (fetch first)"), std::string::npos)
        << refused.output;

    // The source has not changed since the first push, so its refs are the old state, and only the
    // winner's master is put over it.
    auto expected = localRefs(source);
    expected["refs/heads/master"] = trimmed(workspace.gitOK(winner, "rev-parse master"));
    expectCloudHolds("moved", expected, winner);

    // After a fetch the loser's push goes through on top of the winner's commits.
    workspace.gitOK(loser, "pull -q --no-rebase --no-edit origin master");
    // The hook would otherwise run the winner's push again in the middle of this one.
    std::filesystem::remove(loser / ".git" / "hooks" / "pre-push");
    workspace.gitOK(loser, "push -q origin master");
    expected["refs/heads/master"] = trimmed(workspace.gitOK(loser, "rev-parse master"));
    expectCloudHolds("moved", expected, loser);
}

TEST_F(ReceivePackE2E, RefNamesGitRefusesAreRejectedWithTheReasonAndTheRepositoryStaysCloneable) {
    std::filesystem::path source = pushedGeneratedRepository("names", "--commits 4 --files 4");
    // Leaves the source one commit ahead of the cloud, so the push has something to send for both
    // refs.
    workspace.commit(source, 1, "named");
    // The client lets a ref of one level below refs/ through; git's own server refuses it.
    CommandResult refused = workspace.git(source, "push " + url("names") + " master:refs/x master:refs/heads/fine");
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(refused.output.find("! [remote rejected] master -> refs/x (funny refname)"), std::string::npos)
        << refused.output;
    // The push does not ask for --atomic, yet the good ref is expected to fail together with the
    // bad one: the server takes the commands of one push all together or not at all.
    EXPECT_NE(refused.output.find("! [remote rejected] master -> fine (atomic push failure)"), std::string::npos)
        << refused.output;
    auto expected = localRefs(source);
    // Nothing of the push may have gone in, so the cloud's master is still the parent of the
    // commit made above.
    expected["refs/heads/master"] = trimmed(workspace.gitOK(source, "rev-parse master~1"));
    expectCloudHolds("names", expected, source);
}

// Speaks the protocol directly, because the git client would not send these requests. Each case is
// meant to have a single defect, so that the expected answer names that defect and not another
// one.
TEST_F(ReceivePackE2E, HandMadePushesThatWouldBreakTheRepositoryAreRefusedAndItStillClones) {
    std::filesystem::path source = pushedGeneratedRepository("guarded", "--commits 6 --files 5");
    const std::string master = trimmed(workspace.gitOK(source, "rev-parse master"));
    Object blob(ObjectType::blob, toBytes("sent by hand\n"));
    // A pack ends with the SHA-1 of all bytes before it, so the digest is computed before it is
    // appended.
    auto withTrailer = [](Bytes pack) {
        SHA1Digest digest = sha1Digest(pack);
        pack.insert(pack.end(), digest.begin(), digest.end());
        return pack;
    };
    Bytes onePack = withTrailer(concat({packHeader(1), packEntry(ObjectType::blob, blob.data)}));
    // Changing one bit of the last byte damages only the checksum. The entry before it stays
    // readable, so the checksum alone has to cause the refusal.
    Bytes badTrailer = onePack;
    badTrailer.back() ^= 0x40;
    // Ten bytes of content under a header that claims 2 GiB.
    Bytes claim = concat(
        {packHeader(1), packObjectHeader(ObjectType::blob, std::uint64_t{1} << 31), zlibStream(toBytes("ten bytes."))});
    // The capabilities follow the ref name after a NUL byte. The NUL is built as a string of
    // length one because a literal that starts with it would convert to an empty string.
    const std::string capabilities = std::string(1, '\0') + "report-status side-band-64k";
    auto create = [&](const std::string& ref, const std::string& id) {
        // An old id of all zeros tells the server that the ref is to be created.
        return std::string(zeroObjectID) + " " + id + " " + ref + capabilities;
    };
    struct Case {
        const char* why;
        std::string command;
        Bytes pack;
        std::string answer;
    };
    // The second case sends a valid pack of zero objects, so the id of forty a's is neither in the
    // pack nor in the repository. The last one gives the real old id of master, so its command is
    // not stale and the entry itself has to fail.
    const Case cases[] = {
        {"a ref name git cannot use", create("refs/heads/../x", blob.id), onePack, "ng refs/heads/../x funny refname"},
        {"a ref to an object that is nowhere", create("refs/heads/nowhere", std::string(40, 'a')),
         withTrailer(packHeader(0)), "ng refs/heads/nowhere missing necessary objects"},
        {"a trailer that is not the pack's checksum", create("refs/tags/sent", blob.id), badTrailer,
         "unpack pack checksum mismatch"},
        {"an entry that claims more than it holds", master + " " + blob.id + " refs/heads/master" + capabilities, claim,
         "Inflate error: truncated output"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        int fd = connectToLoopback(server->port());
        ASSERT_GE(fd, 0);
        PktLineClient client(fd);
        // The length is given because the literal contains NUL bytes: one NUL, 5 characters of
        // "host=", 9 of the address and a closing NUL make 16.
        client.write("git-receive-pack /guarded" + std::string("\0host=127.0.0.1\0", 16));
        // Reads the advertisement up to the packet that ends it. The commands may follow only
        // after that.
        while (client.read()) {}
        client.write(test.command);
        // The list of commands ends with a flush packet. The pack then follows as raw bytes
        // without packet lengths, so it goes straight to the descriptor.
        client.write("");
        writeAll(fd, test.pack);
        std::string answer;
        while (!client.atEnd()) answer += client.read().value_or("0000");
        ::close(fd);
        EXPECT_NE(answer.find(test.answer), std::string::npos) << debugDescription(answer);
        // Checked after each case, so damage shows up under the case that caused it. The cache is
        // emptied each time, so leftovers of a refused pack cannot hide a missing object.
        expectCloudHolds("guarded", localRefs(source), source);
    }
}

TEST_F(ReceivePackE2E, UploadProgressOnTheTerminalUnlessQuiet) {
    std::filesystem::path source = pushedGeneratedRepository("progress", "--commits 5 --files 5");
    workspace.commit(source, 2, "progress");
    // `script` gives git a terminal, so that it shows progress by itself.
    auto onTerminal = [&](const std::string& arguments) {
        // The whole git command is quoted once more because script takes it as one argument. With
        // -e script returns git's exit code, which the assertions below rely on, -q drops its own
        // messages, and the typescript goes to /dev/null.
        std::string command = "script -qec " + shellQuoted(workspace.gitCommand(source, arguments)) + " /dev/null";
        return RunningCommand(command).wait();
    };
    CommandResult shown = onTerminal("push " + url("progress") + " master");
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("remote: Uploading "), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find(" objects to iCloud: done"), std::string::npos) << shown.output;

    // The quiet push needs new objects of its own. With nothing to upload, the missing progress
    // text would prove nothing.
    workspace.commit(source, 2, "quiet");
    CommandResult quiet = onTerminal("push -q " + url("progress") + " master");
    ASSERT_EQ(quiet.exitCode, 0) << quiet.output;
    EXPECT_EQ(quiet.output.find("Uploading"), std::string::npos) << quiet.output;
    expectCloudHolds("progress", localRefs(source), source);
}

TEST_F(ReceivePackE2E, PushFromAShallowCloneIsRefusedWithAMessage) {
    std::filesystem::path source = pushedGeneratedRepository("shallow", "--commits 6 --files 5");
    workspace.gitOK(workspace.root, "clone -q --depth 1 file://" + source.string() + " shallow-clone");
    std::filesystem::path shallow = workspace.root / "shallow-clone";
    workspace.commit(shallow, 1, "shallow");
    CommandResult refused = workspace.git(shallow, "push " + url("shallow") + " master");
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_NE(refused.output.find("pushing from a shallow repository is not supported"), std::string::npos)
        << refused.output;
    expectCloudHolds("shallow", localRefs(source), source);
}

namespace {

/// Keeps the URLs of the repositoryModified events it is handed.
class ModifiedURLs : public EventDelegate {
public:
    void handle(const Event& event) override {
        // Events of other kinds give an empty result here and are passed over.
        if (auto modified = event.get<Event::RepositoryModified>()) urls.push_back(modified->url);
    }
    std::vector<std::string> urls;
};

} // namespace

// Follows a push from the server to the application state and its delegates. It uses the
// process-wide state, so the configuration comes before the first call of appState().
TEST(ReceivePackAppStateE2E, APushHandsTheSavedRepositoryToTheApplicationState) {
    Workspace workspace;
    AppState::configure(workspace.cache(), workspace.cloud(), "tester");
    AppState& state = appState();
    auto modified = std::make_shared<ModifiedURLs>();
    state.registerDelegate(modified);
    // Port 0 lets the system choose a free port, which the test later reads from the server.
    std::shared_ptr<Server> server = Server::make(applicationServerEnvironment(), 0);
    ASSERT_TRUE(server);
    // The lambda holds its own shared pointer, so the server stays alive for as long as the accept
    // loop runs.
    serverQueue().async([server] { server->acceptLoop(); });

    const std::string url = state.backend()->createRepositorySync("app")->url;
    std::filesystem::path source = workspace.generatedRepository("app", "--commits 8 --files 6");
    // Pushes master alone, so the refs the state should end up with are exactly one entry.
    workspace.gitOK(source, "push -q git://127.0.0.1:" + std::to_string(server->port()) + "/app master");
    const std::string head = trimmed(workspace.gitOK(source, "rev-parse master"));

    // The update reaches the state on the main queue, which this test runs.
    ASSERT_TRUE(runMainQueue(
        [&] {
            // Waits for both signs of the update, the event and the new refs, so it does not
            // matter which of them comes first.
            auto found = state.repositories().find(url);
            return !modified->urls.empty() && found != state.repositories().end() &&
                   found->second->refs == RefMap{{"refs/heads/master", head}};
        },
        std::chrono::seconds(60)));
    // Exactly one event is expected: the push gives one, and creating the repository adds none.
    EXPECT_EQ(modified->urls, std::vector<std::string>{url});
    EXPECT_TRUE(state.repositories().at(url)->commits.contains(head));

    ::shutdown(server->socket.descriptor(), SHUT_RDWR);
    // Let the fetcher finish a pass before the process ends.
    Object settle(ObjectType::blob, toBytes("settle"));
    // The object is stored before it is asked for, so the request names an id that the local store
    // already has.
    state.store()->writeObject(settle);
    state.backend()->fetchObjects({settle.id}, Repository());
}
