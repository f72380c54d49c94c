/*
 * Drives the receiving side of a Git push over a socket pair and compares both what is sent back
 * and what is stored afterwards. The first tests call advertiseRefs, readCommands and updateRefs
 * one by one; the later ones send a whole request, command lines and then a pack, through push()
 * or run(). Stored state is read back with reloaded(), and a second backend from backendFor(alice)
 * starts with an empty cache, so an object it returns was really uploaded. Cases of one table
 * share the stored repository, so a loop must leave it as it found it.
 */
#include "ReceivePackTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <poll.h>

namespace fs = std::filesystem;

// With no ref to carry the capabilities, the zero id and the placeholder name "capabilities^{}"
// stand in for one, since the capability list can only follow a NUL on a ref line.
TEST_F(ReceivePackTest, EmptyRepositoryAdvertisesTheCapabilitiesLine) {
    SocketPair pair;
    GitSocket socket(pair.server);
    ReceivePack pack(socket, repository, environment());
    pack.advertiseRefs();
    ::shutdown(pair.server, SHUT_WR);
    // The write side is shut before this read so that readAll reaches an end of stream;
    // pair.server itself is still open here. The NUL is appended as a char because a string
    // literal containing it would be cut short at that point.
    EXPECT_EQ(pktLines(readAll(pair.client)),
              (std::vector<std::string>{std::string(zeroObjectID) + " capabilities^{}" + '\0' + capabilityText + "\n",
                                        "0000"}));
}

TEST_F(ReceivePackTest, RefsAreAdvertisedByNameTheFirstWithTheCapabilities) {
    // Listed out of order on purpose: sorted by full name, refs/heads/a comes first, so oid(2),
    // the last entry here, is the one whose line must carry the capabilities.
    repository->refs = {{"refs/tags/v1", oid(3)}, {"refs/heads/master", oid(1)}, {"refs/heads/a", oid(2)}};
    SocketPair pair;
    GitSocket socket(pair.server);
    ReceivePack pack(socket, repository, environment());
    pack.advertiseRefs();
    ::shutdown(pair.server, SHUT_WR);
    EXPECT_EQ(pktLines(readAll(pair.client)),
              (std::vector<std::string>{oid(2) + " refs/heads/a" + '\0' + capabilityText + "\n",
                                        oid(1) + " refs/heads/master\n", oid(3) + " refs/tags/v1\n", "0000"}));
}

// Feeds raw command lines to readCommands and compares the parsed result, or the error text,
// without running the rest of a push.
TEST_F(ReceivePackTest, ReadCommands) {
    // An empty error means the lines must parse and the other fields are compared. With an error
    // set those fields are ignored, which is why the failing cases leave them blank.
    struct Case {
        const char* why;
        std::vector<std::string> lines;
        std::vector<RefUpdate> updates;
        std::set<Capability> capabilities;
        bool shallow;
        std::string error;
    };
    // Built with the count constructor, because std::string("\0") would be an empty string.
    const std::string nul(1, '\0');
    // A command is exactly three words split at single spaces: old id, new id, ref name. Only the
    // first command's NUL starts a capability list. On a later line "refs/heads/b", NUL, "quiet"
    // contains no space and is still one word, so it parses as an odd name; "quiet atomic" adds a
    // space, hence a fourth word and an error. A missing old or new id comes back as nullopt,
    // meaning a creation or a deletion.
    const Case cases[] = {
        {"no commands", {}, {}, {}, false, ""},
        {"capabilities of the first line only, agent dropped",
         {command(std::nullopt, oid(1), "refs/heads/new") + nul + "report-status side-band-64k agent=git/2.39.5",
          command(oid(2), std::nullopt, "refs/heads/gone")},
         {{"refs/heads/new", std::nullopt, oid(1)}, {"refs/heads/gone", oid(2), std::nullopt}},
         {Capability::reportStatus, Capability::sideBand64k},
         false,
         ""},
        {"a NUL on a later line stays in the ref name",
         {command(oid(1), oid(2), "refs/heads/a"), command(oid(1), oid(2), "refs/heads/b" + nul + "quiet")},
         {{"refs/heads/a", oid(1), oid(2)}, {"refs/heads/b" + nul + "quiet", oid(1), oid(2)}},
         {},
         false,
         ""},
        {"capabilities of a later line make it more than three words",
         {command(oid(1), oid(2), "refs/heads/a"), command(oid(1), oid(2), "refs/heads/b" + nul + "quiet atomic")},
         {},
         {},
         false,
         "Invalid receive-pack command"},
        {"shallow lines before the commands",
         {"shallow " + oid(9), "shallow " + oid(8), command(oid(1), oid(2), "refs/heads/a") + nul + "side-band-64k"},
         {{"refs/heads/a", oid(1), oid(2)}},
         {Capability::sideBand64k},
         true,
         ""},
        {"upper-case id",
         {command("ABCDEF" + oid(1).substr(6), oid(2), "refs/heads/a")},
         {},
         {},
         false,
         "Invalid receive-pack command"},
        {"short id",
         {command(oid(1).substr(1), oid(2), "refs/heads/a")},
         {},
         {},
         false,
         "Invalid receive-pack command"},
        {"two words", {oid(1) + " " + oid(2)}, {}, {}, false, "Invalid receive-pack command"},
        {"an empty word from two spaces",
         {oid(1) + "  " + oid(2) + " refs/heads/a"},
         {},
         {},
         false,
         "Invalid receive-pack command"},
        {"shallow after a command",
         {command(oid(1), oid(2), "refs/heads/a"), "shallow " + oid(3)},
         {},
         {},
         false,
         "Invalid receive-pack command"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        SocketPair pair;
        // The whole input is written before anything reads it, on the same thread, so it has to
        // fit into the socket's buffer; a much larger case would block here.
        writeAll(pair.client, commandInput(test.lines));
        GitSocket socket(pair.server);
        ReceivePack pack(socket, repository, environment());
        // Declared outside the lambda so that the result outlives the call whose exception
        // failureText catches.
        PushCommands commands;
        EXPECT_EQ(failureText([&] { commands = pack.readCommands(); }), test.error);
        // When readCommands threw, the assignment never happened and commands is still
        // default-made, so there is nothing to compare.
        if (!test.error.empty()) continue;
        EXPECT_EQ(commands.updates, test.updates);
        EXPECT_EQ(commands.capabilities, test.capabilities);
        EXPECT_EQ(commands.shallow, test.shallow);
    }
}

// Pins the all-or-nothing rule: each command's old id is compared with the stored refs first, and
// a single mismatch leaves every ref as it was.
TEST_F(ReceivePackTest, UpdateRefsChecksEveryCommandThenAppliesAll) {
    const RefMap initial = {{"refs/heads/master", oid(1)}, {"refs/heads/topic", oid(2)}};
    // The after map is compared with what is read back from storage. The saved flag is separate
    // from success: an accepted command that changes nothing, such as setting master to the id it
    // already holds, must not cause a save.
    struct Case {
        const char* why;
        std::vector<RefUpdate> commands;
        /// The refused commands' reason, by index; none refused: every command "ok".
        std::map<std::size_t, std::string> refused;
        // Every ref expected afterwards, not just the touched ones, so that a ref lost by accident
        // shows up too.
        RefMap after;
        bool saved;
    };
    // In the last case both commands give oid(1) as the old id of master. Both pass because each
    // is checked against the refs as they were before the push; were the second checked against
    // the first one's result, oid(5), it would be refused. They are then applied in order, which
    // leaves oid(6). Deleting an absent ref without an old id counts as done and saves nothing.
    const Case cases[] = {
        {"create a ref that does not exist",
         {{"refs/heads/new", std::nullopt, oid(5)}},
         {},
         {{"refs/heads/master", oid(1)}, {"refs/heads/topic", oid(2)}, {"refs/heads/new", oid(5)}},
         true},
        {"create a ref that exists",
         {{"refs/heads/master", std::nullopt, oid(5)}},
         {{0, "fetch first"}},
         initial,
         false},
        {"update from the current id",
         {{"refs/heads/master", oid(1), oid(5)}},
         {},
         {{"refs/heads/master", oid(5)}, {"refs/heads/topic", oid(2)}},
         true},
        {"update from a stale id", {{"refs/heads/master", oid(7), oid(5)}}, {{0, "fetch first"}}, initial, false},
        {"update of a ref that does not exist",
         {{"refs/heads/none", oid(1), oid(5)}},
         {{0, "fetch first"}},
         initial,
         false},
        {"delete with the current id",
         {{"refs/heads/topic", oid(2), std::nullopt}},
         {},
         {{"refs/heads/master", oid(1)}},
         true},
        {"delete of a ref that does not exist", {{"refs/heads/none", std::nullopt, std::nullopt}}, {}, initial, false},
        {"set to the id it holds", {{"refs/heads/master", oid(1), oid(1)}}, {}, initial, false},
        {"first valid, second stale: neither",
         {{"refs/heads/new", std::nullopt, oid(5)}, {"refs/heads/topic", oid(9), oid(6)}},
         {{1, "fetch first"}},
         initial,
         false},
        {"two commands on one ref: the later wins",
         {{"refs/heads/master", oid(1), oid(5)}, {"refs/heads/master", oid(1), oid(6)}},
         {},
         {{"refs/heads/master", oid(6)}, {"refs/heads/topic", oid(2)}},
         true},
    };
    // The starting refs have to be stored, not just set in memory, since each case loads its own
    // copy.
    repository->refs = initial;
    backend->saveRepository(repository);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        // Each case starts from the saved state again.
        auto current = reloaded();
        // An assertion rather than an expectation: if an earlier case failed to put the refs back,
        // the results of all later ones would mean nothing.
        ASSERT_EQ(current->refs, initial);
        auto fresh = load();
        SocketPair pair;
        GitSocket socket(pair.server);
        // Set by hand because readCommands, which normally finds the capabilities, is not called
        // here. Without report-status the reply would be a lone flush-pkt and the comparison of
        // report lines below would fail.
        socket.capabilities = {Capability::reportStatus};
        ReceivePack pack(socket, fresh, environment());
        // Made anew for each case and before updateRefs runs, so the count below covers this
        // case's saves alone.
        LogCapture log;
        std::string error = failureText([&] { pack.updateRefs(test.commands); });
        if (test.refused.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_TRUE(error.starts_with("Push refused: ")) << error;
        auto texts = log.texts();
        // Counting, rather than looking for the line, also catches a save per command: the case
        // with two commands on master must save once.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), ">> saving repository demo"), test.saved ? 1 : 0);
        EXPECT_EQ(reloaded()->refs, test.after);
        ::shutdown(pair.server, SHUT_WR);
        // A refusal is reported too: the refused commands with their reason, the others as
        // refused with them.
        std::vector<std::string> expected = {"unpack ok\n"};
        // For the case with a valid first and a stale second command this builds "ng
        // refs/heads/new atomic push failure" and then "ng refs/heads/topic fetch first": one line
        // per command, in the order they were sent.
        for (std::size_t i = 0; i < test.commands.size(); ++i) {
            const std::string& ref = test.commands[i].ref;
            if (test.refused.empty())
                expected.push_back("ok " + ref + "\n");
            else if (test.refused.contains(i))
                expected.push_back("ng " + ref + " " + test.refused.at(i) + "\n");
            else
                expected.push_back("ng " + ref + " atomic push failure\n");
        }
        // The first flush-pkt ends the report and the second ends the whole reply. Both are
        // visible at this level because no side-band wraps the report here.
        expected.insert(expected.end(), {"0000", "0000"});
        EXPECT_EQ(pktLines(readAll(pair.client)), expected);
        // Restore the saved state for the next case.
        if (test.saved) {
            // This save is logged as well, while log is still capturing, but it does no harm as
            // the count was taken earlier.
            auto restore = load();
            restore->refs = initial;
            backend->saveRepository(restore);
        }
    }
}

// Compares the reply byte for byte instead of splitting it into packets, so that the framing
// itself is checked.
TEST_F(ReceivePackTest, ReportFormats) {
    // Each length covers its own four digits: "unpack ok\n" is 10 bytes, 14 with the prefix, so
    // 000e; "ok refs/heads/a\n" is 16 bytes, 20 with the prefix, so 0014.
    const std::string report = "000eunpack ok\n0014ok refs/heads/a\n0014ok refs/heads/b\n0000";
    struct Case {
        const char* why;
        std::set<Capability> capabilities;
        std::string written;
    };
    // In the side-band case the report's own closing 0000 travels inside the band-1 packet. That
    // report is 14 + 20 + 20 + 4 = 58 bytes; with the band byte and the length prefix the packet
    // is 63 bytes, so it opens with 003f. The 0000 after it stands outside the band.
    const Case cases[] = {
        {"report-status without side-band: raw report, then a flush-pkt", {Capability::reportStatus}, report + "0000"},
        {"report-status with side-band-64k: one band-1 packet, then a flush-pkt",
         {Capability::reportStatus, Capability::sideBand64k},
         pktLine("\x01" + report) + "0000"},
        {"without report-status: a flush-pkt alone", {Capability::sideBand64k}, "0000"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        SocketPair pair;
        GitSocket socket(pair.server);
        socket.capabilities = test.capabilities;
        // Called in every case, also in the first, which lacks side-band-64k; the raw report
        // expected there shows that no band byte is added without the capability.
        socket.enableSideBand();
        // Refs that change nothing need no save, so one repository serves every case.
        auto unchanged = load();
        unchanged->refs = {{"refs/heads/a", oid(1)}, {"refs/heads/b", oid(2)}};
        std::vector<RefUpdate> same = {{"refs/heads/a", oid(1), oid(1)}, {"refs/heads/b", oid(2), oid(2)}};
        ReceivePack pack(socket, unchanged, environment());
        pack.updateRefs(same);
        ::shutdown(pair.server, SHUT_WR);
        EXPECT_EQ(std::string(textView(readAll(pair.client))), test.written);
    }
}

// Follows a real history made by git through the whole push: the reply, the saved refs, the
// outline kept for each type of object, and finally the contents fetched back. Git's own output is
// the reference throughout.
TEST_F(ReceivePackTest, FirstPushOfAHistoryStoresObjectsOutlineRefsAndPacks) {
    History history;
    std::vector<std::string> lines;
    std::string revs;
    for (const auto& [ref, id] : history.refs) {
        // The capabilities belong to the first command alone; lines is still empty while that one
        // is being built.
        lines.push_back(command(std::nullopt, id, ref) + (lines.empty() ? nulSideBand : ""));
        // The ref ids, one per line, are the revisions from which gitPack selects the objects to
        // send.
        revs += id + "\n";
    }
    PushResult result = push(concat({commandInput(lines), gitPack(history.git, revs)}));
    ASSERT_EQ(result.error, "");

    std::vector<std::string> ids = history.objectIDs();
    Reply reply = parseReply(result.output, true);
    std::vector<std::string> expectedReport = {"unpack ok\n"};
    // Report lines are expected in the order of the commands, and both loops walk history.refs, so
    // the two orders agree.
    for (const auto& [ref, id] : history.refs) expectedReport.push_back("ok " + ref + "\n");
    expectedReport.push_back("0000");
    EXPECT_EQ(reply.report, expectedReport);
    // With the side-band, the report's own flush is already the last entry of reply.report; this
    // one is the flush outside the band.
    EXPECT_EQ(reply.closingFlushes, 1);
    // Must stop the test when empty, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(reply.progress.empty());
    EXPECT_EQ(reply.progress.front(), "Uploading " + std::to_string(ids.size()) + " objects to iCloud \r");
    EXPECT_EQ(reply.progress.back(), "Uploading " + std::to_string(ids.size()) + " objects to iCloud: done\n");

    auto saved = reloaded();
    // Copied into a std::map so that both sides of the comparison have the type of history.refs.
    EXPECT_EQ((std::map<std::string, std::string>(saved->refs.begin(), saved->refs.end())), history.refs);
    EXPECT_FALSE(saved->packs.empty());
    for (const std::string& id : ids) {
        std::string type = history.git.type(id);
        SCOPED_TRACE(type + " " + id);
        if (type == "commit") {
            // The %P format prints full parent ids separated by spaces, so the stored parents are
            // joined the same way, in order. A root commit gives an empty string on both sides.
            std::string parents = GitRepository::trimmed(history.git.git("log -1 --format=%P " + id));
            std::string joined;
            for (const auto& parent : saved->commits.at(id).parents) joined += (joined.empty() ? "" : " ") + parent;
            EXPECT_EQ(joined, parents);
            EXPECT_EQ(saved->commits.at(id).tree,
                      GitRepository::trimmed(history.git.git("rev-parse " + id + "^{tree}")));
        } else if (type == "tree") {
            // The outline keeps a tree's sub-trees and its blobs in separate lists, so git's raw
            // tree content is parsed and split the same way before comparing.
            auto [trees, blobs] = splitTreeEntries(Tree(id, history.git.content(id)).entries);
            EXPECT_EQ(saved->trees.at(id), (PartialTree{trees, blobs}));
        } else if (type == "blob") {
            // For a blob the outline holds just its size in bytes; a blob of "late\n" would be
            // stored as 5.
            EXPECT_EQ(saved->blobs.at(id), static_cast<std::int64_t>(history.git.content(id).size()));
        } else {
            // Reached for annotated tags. It relies on every such tag in the history pointing
            // straight at the commit of refs/heads/main.
            EXPECT_EQ(saved->tags.at(id), (PartialTag{history.refs.at("refs/heads/main"), ObjectType::commit}));
        }
    }
    // Every object comes back from the cloud into an empty cache.
    auto empty = backendFor(alice);
    empty->fetchObjects(ids, *saved);
    for (const std::string& id : ids) EXPECT_EQ(empty->store()->readObject(id).data, history.git.content(id)) << id;
}

TEST_F(ReceivePackTest, UploadProgressLinesAndQuiet) {
    // Three blobs in three pack records give one percentage per saved record.
    std::vector<Object> blobs;
    // Holds the first three hex digits of each chosen id. Blobs that agree in them would share a
    // pack record, and then fewer than three percentages would be printed.
    std::set<std::string> keys;
    // Ends on the number of blobs collected, not on i, which only varies the content until three
    // ids with different prefixes have turned up.
    for (int i = 0; blobs.size() < 3; ++i) {
        Object object = blob("content " + std::to_string(i) + "\n");
        if (keys.insert(object.id.substr(0, 3)).second) blobs.push_back(object);
    }
    PackBuilder pack;
    for (const auto& object : blobs) pack.add(object);
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "with progress");
        // Each round creates its own ref: creating one that already exists would be refused with
        // "fetch first".
        std::string ref = quiet ? "refs/tags/quiet" : "refs/tags/loud";
        PushResult result = push(
            concat({commandInput({command(std::nullopt, blobs[0].id, ref) + nulSideBand + (quiet ? " quiet" : "")}),
                    pack.bytes()}));
        ASSERT_EQ(result.error, "");
        if (quiet) {
            EXPECT_TRUE(progressLines(result).empty());
            continue;
        }
        // The share is rounded, not cut off: one of three is 33%, two of three is 66.7 and shows
        // as 67%. Lines ending in a carriage return are overwritten on a terminal; the last ends
        // in a newline and stays.
        EXPECT_EQ(progressLines(result), (std::vector<std::string>{
                                             "Uploading 3 objects to iCloud \r",
                                             "Uploading 3 objects to iCloud: 33%  \r",
                                             "Uploading 3 objects to iCloud: 67%  \r",
                                             "Uploading 3 objects to iCloud: 100%  \r",
                                             "Uploading 3 objects to iCloud: done\n",
                                         }));
    }
}

// The first pack has three entries but two distinct ids, so the count must be 2. No ref of that
// push names the second blob, yet it was stored with the rest of the pack, so a later push that
// does name it has nothing to upload.
TEST_F(ReceivePackTest, KnownObjectsAreNotUploadedAgainAndRepeatsCountOnce) {
    Object first = blob("first\n"), second = blob("second\n");
    PushResult initial = push(concat({commandInput({command(std::nullopt, first.id, "refs/tags/a") + nulSideBand}),
                                      PackBuilder().add(first).add(first).add(second).bytes()}));
    ASSERT_EQ(initial.error, "");
    ASSERT_FALSE(progressLines(initial).empty());
    EXPECT_EQ(progressLines(initial).front(), "Uploading 2 objects to iCloud \r");

    PushResult again = push(concat({commandInput({command(std::nullopt, second.id, "refs/tags/b") + nulSideBand}),
                                    PackBuilder().add(second).bytes()}));
    ASSERT_EQ(again.error, "");
    EXPECT_TRUE(progressLines(again).empty());
    EXPECT_EQ(reloaded()->refs, (RefMap{{"refs/tags/a", first.id}, {"refs/tags/b", second.id}}));
}

// A pack without objects still ends in a checksum. Reporting before it is read would leave those
// bytes in the stream, so the server has to wait for them.
TEST_F(ReceivePackTest, PackOfNoObjectsHasItsTrailerRead) {
    Object object = blob("known\n");
    // Stores the blob first, so that the second push can point a new ref at it while its pack is
    // empty.
    ASSERT_EQ(push(concat({commandInput({command(std::nullopt, object.id, "refs/tags/a") + nulReport}),
                           PackBuilder().add(object).bytes()}))
                  .error,
              "");

    // A pack starts with a 12-byte header (signature, version, object count); with no objects
    // added, everything after byte 12 is the trailer. The header goes out now and the trailer is
    // held back.
    Bytes empty = PackBuilder().bytes();
    SocketPair pair;
    writeAll(pair.client, concat({commandInput({command(std::nullopt, object.id, "refs/tags/b") + nulReport}),
                                  ByteView(empty).first(12)}));
    // A value that neither success, which gives an empty text, nor a real failure produces, so a
    // thread that never got this far is noticed.
    std::string error = "not run";
    // The server needs its own thread because run() blocks on the trailer, which this thread sends
    // only later. The lambda writes error without a lock; that holds because it is read only after
    // join().
    std::thread server([&] {
        GitSocket socket(pair.server);
        ReceivePack pack(socket, load(), environment());
        error = failureText([&] { pack.run(); });
        ::shutdown(pair.server, SHUT_WR);
    });
    // Read the advertisement, then make sure nothing more comes until the trailer is sent.
    PktLineClient client(pair.client);
    // read() gives no value at a flush-pkt, so the loop stops at the end of the advertisement.
    while (client.read()) {}
    pollfd ready{pair.client, POLLIN, 0};
    // A result of 0 means 300 ms passed in silence. poll also reports a hang-up that was not asked
    // for, so a server that gave up early is caught as well. This has to stay an EXPECT: returning
    // here would destroy a thread that is still joinable, which terminates the process.
    EXPECT_EQ(::poll(&ready, 1, 300), 0) << "the report came before the pack's trailer";
    // Lets the waiting server finish; without it the loop below would never see the report.
    writeAll(pair.client, ByteView(empty).subspan(12));
    std::vector<std::string> rest;
    while (!client.atEnd()) rest.push_back(client.read().value_or("0000"));
    // Has to come before error is looked at, since the thread may still be writing it.
    server.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(rest, (std::vector<std::string>{"unpack ok\n", "ok refs/tags/b\n", "0000", "0000"}));
    EXPECT_EQ(reloaded()->refs, (RefMap{{"refs/tags/a", object.id}, {"refs/tags/b", object.id}}));
}

TEST_F(ReceivePackTest, APackWhoseTrailerIsNotItsChecksumIsRefusedBeforeAnythingIsSaved) {
    Object object = blob("checked\n");
    Bytes pack = PackBuilder().add(object).bytes();
    // The last byte belongs to the trailer, so flipping one bit leaves the objects themselves
    // readable and makes the checksum the sole thing wrong.
    pack.back() ^= 1;
    // The second round sends no capabilities: the client then gets no report, but the error must
    // still reach the caller. It can reuse the same ref names only because the first round saved
    // nothing.
    for (const std::string& capabilities : {nulSideBand, std::string()}) {
        SCOPED_TRACE(capabilities.empty() ? "without report-status" : "with report-status");
        PushResult result = push(concat({commandInput({command(std::nullopt, object.id, "refs/tags/a") + capabilities,
                                                       command(std::nullopt, object.id, "refs/tags/b")}),
                                         pack}));
        // The error text names just the first refused ref, while the report further down has a
        // line for each of them.
        EXPECT_EQ(result.error, "Push refused: \"refs/tags/a\" unpacker error (unpack pack checksum mismatch)");
        if (!capabilities.empty()) {
            Reply reply = parseReply(result.output, true);
            EXPECT_EQ(reply.report,
                      (std::vector<std::string>{"unpack pack checksum mismatch\n", "ng refs/tags/a unpacker error\n",
                                                "ng refs/tags/b unpacker error\n", "0000"}));
            EXPECT_TRUE(reply.progress.empty()) << "nothing is uploaded";
        }
        auto saved = reloaded();
        EXPECT_TRUE(saved->refs.empty());
        EXPECT_TRUE(saved->packs.empty());
        EXPECT_TRUE(saved->blobs.empty());
    }
}

// A stale old id is discovered after the upload, unlike a bad name or a missing object. The
// uploaded objects remain fetchable, but refs and commits must stay as they were.
TEST_F(ReceivePackTest, RefusedPushUploadsItsObjectsButLeavesRefsAndOutline) {
    History history;
    pushHistory(history.git, {{"refs/heads/main", history.refs.at("refs/heads/main")}});
    auto before = reloaded();

    history.git.write("late.txt", "late\n");
    history.git.git("add -A");
    history.git.git("commit -q -m late");
    std::string late = GitRepository::trimmed(history.git.git("rev-parse HEAD"));
    // A real commit of the same history, but not the one main points at, so the command is well
    // formed and fails solely on the comparison with the stored ref.
    std::string stale = history.refs.at("refs/heads/side");
    // The pack leaves out whatever is reachable from the old main, and --thin lets it hold deltas
    // against those left-out objects, so the server has to complete them from what it already has.
    PushResult result =
        push(concat({commandInput({command(stale, late, "refs/heads/main") + nulSideBand}),
                     gitPack(history.git, late + "\n^" + history.refs.at("refs/heads/main") + "\n", "--thin")}));
    EXPECT_EQ(result.error, "Push refused: \"refs/heads/main\" fetch first");
    EXPECT_EQ(parseReply(result.output, true).report,
              (std::vector<std::string>{"unpack ok\n", "ng refs/heads/main fetch first\n", "0000"}));

    auto after = reloaded();
    EXPECT_EQ(after->refs, before->refs);
    EXPECT_EQ(after->commits, before->commits);
    // The commit is missing from the outline although its data is stored; the fetch that follows
    // must find it even so.
    EXPECT_FALSE(after->commits.contains(late));
    // The objects went up before the refusal.
    auto empty = backendFor(alice);
    empty->fetchObjects({late}, *after);
    EXPECT_EQ(empty->store()->readObject(late).data, history.git.content(late));
}

// A push that only deletes is followed by no pack at all, so the server must decide from the
// commands whether to read one.
TEST_F(ReceivePackTest, DeletionsOnlyReadNoPack) {
    Object object = blob("to delete\n");
    ASSERT_EQ(push(concat({commandInput({command(std::nullopt, object.id, "refs/tags/a") + nulReport,
                                         command(std::nullopt, object.id, "refs/tags/b")}),
                           PackBuilder().add(object).bytes()}))
                  .error,
              "");
    // The client ends its side after the commands: reading a pack would fail with "EOF".
    PushResult result = push(commandInput({command(object.id, std::nullopt, "refs/tags/a") + nulReport}));
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(parseReply(result.output, false).report,
              (std::vector<std::string>{"unpack ok\n", "ok refs/tags/a\n", "0000", "0000"}));
    EXPECT_EQ(reloaded()->refs, (RefMap{{"refs/tags/b", object.id}}));

    // No commands at all, as when the client finds everything up to date. No capabilities were
    // sent either, so the reply is a single flush-pkt without a report.
    PushResult none = push(commandInput({}));
    EXPECT_EQ(none.error, "");
    EXPECT_EQ(parseReply(none.output, false).report, std::vector<std::string>{"0000"});
}

// readCommands accepts shallow lines and merely notes them; the refusal comes from run(). The
// object and its pack are otherwise complete, so nothing else could cause the failure.
TEST_F(ReceivePackTest, ShallowPushIsRefusedAfterTheSideBandIsSet) {
    Object object = blob("shallow\n");
    SocketPair pair;
    writeAll(pair.client,
             concat({commandInput({"shallow " + oid(7), command(std::nullopt, object.id, "refs/tags/a") + nulSideBand}),
                     PackBuilder().add(object).bytes()}));
    GitSocket socket(pair.server);
    ReceivePack pack(socket, load(), environment());
    EXPECT_EQ(failureText([&] { pack.run(); }), "pushing from a shallow repository is not supported");
    // The largest side-band-64k packet is 65520 bytes; less 4 for the length and 1 for the band,
    // 65515 remain for data. That the limit is set shows the capabilities took effect before the
    // refusal was thrown.
    EXPECT_EQ(socket.sideBandLimit(), std::optional<std::size_t>(65515));
    // The pack was waiting in the socket, but none of its objects may have reached the cache.
    EXPECT_FALSE(backend->store()->hasObject(object.id));
    EXPECT_TRUE(reloaded()->refs.empty());
}

TEST_F(ReceivePackTest, WritingToAClientThatHungUpFailsWithAnError) {
    Object object = blob("hung up\n");
    SocketPair pair;
    writeAll(pair.client, concat({commandInput({command(std::nullopt, object.id, "refs/tags/a") + nulReport}),
                                  PackBuilder().add(object).bytes()}));
    // Closed only after the full request was written, so the input is not what is lacking. The
    // first thing run() sends is the advertisement, and that write meets the closed end.
    pair.closeClient();
    GitSocket socket(pair.server);
    ReceivePack pack(socket, load(), environment());
    // A signal would end the test process here.
    EXPECT_EQ(failureText([&] { pack.run(); }), systemErrorText(EPIPE));
}

TEST_F(ReceivePackTest, RefNamesGitCannotUseAreRefusedInTheReportAndNothingIsUploaded) {
    Object object = blob("named badly\n");
    const std::string nul(1, '\0');
    const std::string tagged = command(std::nullopt, object.id, "refs/tags/fine");
    // The report lists just the lines for the commands; expectRefusedBeforeUpload is given them
    // together with the push result.
    struct Case {
        const char* why;
        std::vector<std::string> lines;
        std::vector<std::string> report;
    };
    // The rejected name is repeated in the report byte for byte, control characters included. The
    // NUL case needs two lines, since on the first one a NUL would start the capabilities; it also
    // shows that the well-named command is refused along with the bad one, as an atomic push
    // failure.
    const Case cases[] = {
        {"a parent step",
         {command(std::nullopt, object.id, "refs/heads/../x") + nulSideBand},
         {"ng refs/heads/../x funny refname\n"}},
        {"a lock file's name",
         {command(std::nullopt, object.id, "refs/heads/x.lock") + nulSideBand},
         {"ng refs/heads/x.lock funny refname\n"}},
        {"HEAD", {command(std::nullopt, object.id, "HEAD") + nulSideBand}, {"ng HEAD funny refname\n"}},
        {"a bare branch name",
         {command(std::nullopt, object.id, "master") + nulSideBand},
         {"ng master funny refname\n"}},
        {"a trailing slash",
         {command(std::nullopt, object.id, "refs/heads/x/") + nulSideBand},
         {"ng refs/heads/x/ funny refname\n"}},
        {"a trailing dot",
         {command(std::nullopt, object.id, "refs/heads/x.") + nulSideBand},
         {"ng refs/heads/x. funny refname\n"}},
        {"a control character",
         {command(std::nullopt, object.id, "refs/heads/a\x1b[31m") + nulSideBand},
         {"ng refs/heads/a\x1b[31m funny refname\n"}},
        {"a NUL on a later line",
         {tagged + nulSideBand, command(std::nullopt, object.id, "refs/heads/b" + nul + "x")},
         {"ng refs/tags/fine atomic push failure\n", "ng refs/heads/b" + nul + "x funny refname\n"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        // Starts each case with an empty cache, so the blob sent by the one before cannot
        // influence it.
        backend = backendFor(alice);
        PushResult result = push(concat({commandInput(test.lines), PackBuilder().add(object).bytes()}));
        // Searches for the reason alone, because the rest of the text changes with the ref.
        EXPECT_NE(result.error.find("funny refname"), std::string::npos) << result.error;
        expectRefusedBeforeUpload(result, test.report);
        auto saved = reloaded();
        EXPECT_TRUE(saved->refs.empty());
        EXPECT_TRUE(saved->packs.empty());
    }

    // A deletion of such a name is refused as well; no pack follows it.
    PushResult deletion = push(commandInput({command(object.id, std::nullopt, "refs/heads/../x") + nulReport}));
    EXPECT_EQ(parseReply(deletion.output, false).report,
              (std::vector<std::string>{"unpack ok\n", "ng refs/heads/../x funny refname\n", "0000", "0000"}));
}

// Before a ref may point at an object, everything it reaches must be in the pack or already known.
// A chain of commit, tree, sub-tree and blob is sent with a different link missing each time.
TEST_F(ReceivePackTest, RefsToObjectsThatAreNowhereAreRefusedAsMissingNecessaryObjects) {
    History history;
    const std::string main = history.refs.at("refs/heads/main");
    pushHistory(history.git, {{"refs/heads/main", main}});
    auto before = reloaded();

    // New objects made by git, sent without some of what they reach.
    history.git.write("new/file.txt", "new content\n");
    history.git.git("add -A");
    history.git.git("commit -q -m newer");
    const std::string newer = GitRepository::trimmed(history.git.git("rev-parse HEAD"));
    // The four ids form the chain the cases cut: newer points to newTree, that to newSubtree, and
    // that to newBlob. The parent commit and the older files are already stored by the push above,
    // so leaving them out of a pack is fine.
    const std::string newTree = GitRepository::trimmed(history.git.git("rev-parse HEAD^{tree}"));
    const std::string newSubtree = GitRepository::trimmed(history.git.git("rev-parse HEAD:new"));
    const std::string newBlob = GitRepository::trimmed(history.git.git("rev-parse HEAD:new/file.txt"));
    history.git.git("tag -a -m annotated annotated HEAD");
    // For an annotated tag this yields the id of the tag object, not of the commit it points to.
    const std::string tag = GitRepository::trimmed(history.git.git("rev-parse annotated"));
    auto object = [&](const std::string& id) {
        return Object(*objectTypeFromName(history.git.type(id)), history.git.content(id));
    };
    // Just the id is kept; the blob is never put into a pack or a store.
    const std::string nowhere = blob("stored nowhere\n").id;

    struct Case {
        const char* why;
        std::vector<std::string> sent;
        std::vector<RefUpdate> commands;
        std::vector<std::string> report;
    };
    // Each list of sent objects stops one step short of complete. The last case pairs a complete
    // command with a broken one to show that the good ref is not created either.
    const Case cases[] = {
        {"a ref to an id that is nowhere",
         {},
         {{"refs/heads/x", std::nullopt, nowhere}},
         {"ng refs/heads/x missing necessary objects\n"}},
        {"a commit without its tree",
         {newer},
         {{"refs/heads/main", main, newer}},
         {"ng refs/heads/main missing necessary objects\n"}},
        {"a tree without its sub-tree",
         {newer, newTree},
         {{"refs/heads/main", main, newer}},
         {"ng refs/heads/main missing necessary objects\n"}},
        {"a sub-tree without its blob",
         {newer, newTree, newSubtree},
         {{"refs/heads/main", main, newer}},
         {"ng refs/heads/main missing necessary objects\n"}},
        {"a tag without its commit",
         {tag},
         {{"refs/tags/annotated", std::nullopt, tag}},
         {"ng refs/tags/annotated missing necessary objects\n"}},
        {"one complete command and one that is not",
         {newer, newTree, newSubtree, newBlob},
         {{"refs/heads/complete", std::nullopt, newer}, {"refs/heads/x", std::nullopt, nowhere}},
         {"ng refs/heads/complete atomic push failure\n", "ng refs/heads/x missing necessary objects\n"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        // A new cache each time is essential: objects found in the cache count as present, so
        // leftovers of one case could supply what the next leaves out on purpose.
        backend = backendFor(alice);
        PackBuilder pack;
        // With nothing to send, as in the first case, this still produces a valid pack of zero
        // objects.
        for (const std::string& id : test.sent) pack.add(object(id));
        std::vector<std::string> lines;
        for (const RefUpdate& update : test.commands) {
            lines.push_back(command(update.oldID, update.newID, update.ref) + (lines.empty() ? nulSideBand : ""));
        }
        expectRefusedBeforeUpload(push(concat({commandInput(lines), pack.bytes()})), test.report);
        auto after = reloaded();
        EXPECT_EQ(after->refs, before->refs);
        EXPECT_EQ(after->commits, before->commits);
        // No new pack entry means the refusal came before the upload, unlike with a stale old id.
        EXPECT_EQ(after->packs, before->packs);
    }

    // A tree whose sub-tree entry names a blob of the pack: no tree of that id would exist.
    Object leaf = blob("a blob, not a tree\n");
    // Mode 40000 marks a directory. The id it names is in the pack, so looking for presence alone
    // would pass; the type has to match the mode as well.
    Object confused = treeOf("40000", "dir", leaf.id);
    expectRefusedBeforeUpload(
        push(concat({commandInput({command(std::nullopt, confused.id, "refs/tags/confused") + nulSideBand}),
                     PackBuilder().add(confused).add(leaf).bytes()})),
        {"ng refs/tags/confused missing necessary objects\n"});

    // And a file entry that names a tree of the pack.
    Object inner = treeOf("100644", "file.txt", leaf.id);
    // The reverse mix-up: 100644 promises a regular file, but inner is a tree. inner itself is
    // well formed, so the fault lies in this one entry.
    Object misnamed = treeOf("100644", "not-a-file", inner.id);
    expectRefusedBeforeUpload(
        push(concat({commandInput({command(std::nullopt, misnamed.id, "refs/tags/misnamed") + nulSideBand}),
                     PackBuilder().add(misnamed).add(inner).add(leaf).bytes()})),
        {"ng refs/tags/misnamed missing necessary objects\n"});

    // With everything sent the same push goes in.
    PushResult complete = push(concat(
        {commandInput({command(main, newer, "refs/heads/main") + nulReport}),
         PackBuilder().add(object(newer)).add(object(newTree)).add(object(newSubtree)).add(object(newBlob)).bytes()}));
    EXPECT_EQ(complete.error, "");
    EXPECT_EQ(reloaded()->refs.at("refs/heads/main"), newer);
}

// The local cache can hold objects that the saved repository knows nothing about. A push that
// relies on one must add it to the outline and upload it, or other machines could not fetch it.
TEST_F(ReceivePackTest, AnObjectTheCacheHoldsButTheRepositoryLacksIsTakenInAndUploaded) {
    Object cachedOnly = blob("in the cache from elsewhere\n");
    // Goes straight into the store, without a push, so the outline has no entry for this blob.
    backend->store()->writeObject(cachedOnly);
    // A tree naming the cached blob, sent without it.
    Object tree = treeOf("100644", "cached.txt", cachedOnly.id);
    PushResult result = push(concat({commandInput({command(std::nullopt, tree.id, "refs/tags/tree") + nulReport}),
                                     PackBuilder().add(tree).bytes()}));
    ASSERT_EQ(result.error, "");
    auto saved = reloaded();
    // The blob was not in the pack, so an entry with its size shows it was taken over from the
    // cache.
    EXPECT_EQ(saved->blobs.at(cachedOnly.id), static_cast<std::int64_t>(cachedOnly.data.size()));
    // A backend with a cache of its own; backend already holds the blob and would prove nothing
    // about the upload.
    auto fromCloud = backendFor(alice);
    fromCloud->fetchObjects({tree.id, cachedOnly.id}, *saved);
    EXPECT_EQ(fromCloud->store()->readObject(cachedOnly.id), cachedOnly);
}
