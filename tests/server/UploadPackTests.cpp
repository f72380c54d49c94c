/*
 * Drives an UploadPack through the steps of a fetch, one group of tests per step: advertising
 * refs, reading wants, negotiating haves, collecting objects, the whole run, encoding pack objects
 * and handling fetched ones. An Exchange holds both ends of a socket pair in one thread. The
 * client's lines are therefore written first and wait in the socket buffer, then the method under
 * test runs, and its replies are read afterwards. Repositories are filled by hand with just the
 * maps a test needs, so many ids refer to nothing.
 */
#include "Core/Compression.h"
#include "Core/TextError.h"
#include "Store.h"
#include "cloud/Repository.h"
#include "server/Constants.h"
#include "server/GitSocket.h"
#include "server/PktLineClient.h"
#include "server/ProcessTestSupport.h"
#include "server/UploadPack.h"
#include "support/TreeOutline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sys/socket.h>

namespace {

// Pads the number in hexadecimal to the 40 digits of an object id: oid(500) is 37 zeros followed
// by 1f4. The 41st byte holds the terminating NUL.
std::string oid(unsigned n) {
    char text[41];
    std::snprintf(text, sizeof text, "%040x", n);
    return text;
}

/// An upload-pack over a socket pair, the test playing the client.
struct Exchange {
    // Members are initialized in the order of declaration, whatever the constructor's list says.
    // socket and client take their descriptors from pair, and pack takes socket and repository, so
    // those have to stay above their users.
    SocketPair pair;
    GitSocket socket{pair.server};
    std::shared_ptr<Repository> repository = std::make_shared<Repository>();
    // Null unless a test passes one in; the tests of fetched objects do, since they read objects
    // from it.
    std::shared_ptr<Store> store;
    UploadPack pack;
    PktLineClient client{pair.client};

    // Inside the initializer list the name store means the parameter, not the member. It is copied
    // to both places, so a test that writes to the member's Store fills the one that pack was
    // given.
    explicit Exchange(std::shared_ptr<Store> store = nullptr)
        : store(store),
          pack(socket, repository, {nullptr, store}) {}

    /// Ends the server's side and returns every pkt-line the client still has to read.
    std::vector<std::string> remainingLines() {
        ::shutdown(pair.server, SHUT_WR);
        // With the server's side shut down, atEnd can see the end of the stream instead of waiting
        // for more. A read without a value is a flush-pkt and is listed as "0000". Nothing can be
        // sent from the server's side after this call.
        std::vector<std::string> lines;
        while (!client.atEnd()) lines.push_back(client.read().value_or("0000"));
        return lines;
    }
};

// Builds the exact capability list expected on the first advertised line, order and spaces
// included. Without a branch for HEAD the whole symref word is left out, along with its trailing
// space.
std::string capabilityText(const std::string& symref) {
    std::string text = "side-band side-band-64k no-progress multi_ack_detailed ";
    if (!symref.empty()) text += "symref=HEAD:" + symref + " ";
    return text + agentCapability();
}

} // namespace

// Capabilities travel on the first ref line, so with no refs they are not sent either.
TEST(UploadPackAdvertisement, EmptyRepositoryAdvertisesTheFlushPktAlone) {
    Exchange exchange;
    exchange.pack.advertiseRefs();
    EXPECT_EQ(exchange.remainingLines(), std::vector<std::string>{"0000"});
}

TEST(UploadPackAdvertisement, HeadStandsForMasterThenMainThenTheFirstBranch) {
    struct Case {
        const char* why;
        // A sorted map, so the loop that builds the expected lines goes through the refs by name,
        // whatever order a case lists them in.
        std::map<std::string, std::string> refs;
        std::string head; // empty: no HEAD line
    };
    const Case cases[] = {
        {"master wins over main", {{"refs/heads/main", oid(1)}, {"refs/heads/master", oid(2)}}, "refs/heads/master"},
        {"main without master", {{"refs/heads/zeta", oid(1)}, {"refs/heads/main", oid(2)}}, "refs/heads/main"},
        {"first branch by name",
         {{"refs/heads/b", oid(1)}, {"refs/heads/a", oid(2)}, {"refs/tags/0", oid(3)}},
         "refs/heads/a"},
        {"tags only", {{"refs/tags/v1", oid(1)}}, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        Exchange exchange;
        exchange.repository->refs = RefMap(test.refs.begin(), test.refs.end());
        exchange.pack.advertiseRefs();
        std::vector<std::string> expected;
        bool first = true;
        // Adds one expected line; the first one also carries the capabilities, be it HEAD or, with
        // tags only, the first tag. For the case "master wins over main" this gives oid(2) HEAD
        // with capabilities, oid(1) refs/heads/main, oid(2) refs/heads/master and then the
        // flush-pkt.
        auto line = [&](const std::string& id, const std::string& name) {
            std::string text = id + " " + name;
            // '\0' is a char joined to a std::string, so the NUL is kept. The literal "\0" would
            // count as an empty string and add nothing.
            if (first) text += '\0' + capabilityText(test.head);
            first = false;
            expected.push_back(text + "\n");
        };
        if (!test.head.empty()) line(test.refs.at(test.head), "HEAD");
        for (const auto& [name, id] : test.refs) line(id, name);
        expected.push_back("0000");
        EXPECT_EQ(exchange.remainingLines(), expected);
    }
}

TEST(UploadPackAdvertisement, AnnotatedTagsAreFollowedByTheirPeeledIds) {
    Exchange exchange;
    std::string commit = oid(1), tag = oid(2), tagOfTag = oid(3), tagOfBlob = oid(4), blob = oid(5);
    exchange.repository->refs = {{"refs/heads/master", commit},
                                 {"refs/tags/light", commit},
                                 {"refs/tags/release", tag},
                                 {"refs/tags/outer", tagOfTag},
                                 {"refs/tags/file", tagOfBlob}};
    // Maps a tag's id to the id and type it points at. commit has no entry, so refs/tags/light
    // gets no ^{} line. tagOfTag leads to tag and then to commit, and its ^{} line names the
    // commit at the end of that chain, not the tag in between.
    exchange.repository->tags = {
        {tag, {commit, ObjectType::commit}}, {tagOfTag, {tag, ObjectType::tag}}, {tagOfBlob, {blob, ObjectType::blob}}};
    exchange.pack.advertiseRefs();
    // The lines come sorted by ref name, not in the order the refs were assigned above, and a
    // peeled line directly follows its tag.
    std::vector<std::string> expected = {
        commit + " HEAD" + '\0' + capabilityText("refs/heads/master") + "\n",
        commit + " refs/heads/master\n",
        tagOfBlob + " refs/tags/file\n",
        blob + " refs/tags/file^{}\n",
        commit + " refs/tags/light\n",
        tagOfTag + " refs/tags/outer\n",
        commit + " refs/tags/outer^{}\n",
        tag + " refs/tags/release\n",
        commit + " refs/tags/release^{}\n",
        "0000",
    };
    EXPECT_EQ(exchange.remainingLines(), expected);
}

TEST(UploadPackAdvertisement, PeelingEndsOnACycleOfTags) {
    Repository repository;
    repository.tags = {{oid(1), {oid(2), ObjectType::tag}}, {oid(2), {oid(1), ObjectType::tag}}};
    std::string peeled = peeledID(repository, oid(1));
    // Which of the two ids the walk stops at is left open; what matters is that it returns.
    EXPECT_TRUE(peeled == oid(1) || peeled == oid(2)) << peeled;
    // An id without a tag entry is its own peeled id.
    EXPECT_EQ(peeledID(repository, oid(7)), oid(7));
}

TEST(UploadPackWants, CapabilitiesComeFromTheFirstWantLineOnly) {
    Exchange exchange;
    // thin-pack, agent and Quiet have no place in the result: words that are not recognized are
    // dropped without an error.
    exchange.client.write("want " + oid(1) + " side-band-64k thin-pack agent=git/2.39.5 Quiet\n");
    // Both words here are ones the server advertises, so their absence from the result shows that
    // the second line's capabilities are ignored, not unknown.
    exchange.client.write("want " + oid(2) + " side-band no-progress\n");
    // Writing an empty text sends a flush-pkt, which ends the list of wants.
    exchange.client.write("");
    UploadPack::Wants wants = exchange.pack.readWants();
    EXPECT_EQ(wants.ids, (std::vector<std::string>{oid(1), oid(2)}));
    EXPECT_EQ(wants.capabilities, std::vector<Capability>{Capability::sideBand64k});
}

TEST(UploadPackWants, AFlushPktFirstMeansNoWants) {
    Exchange exchange;
    exchange.client.write("");
    EXPECT_TRUE(exchange.pack.readWants().ids.empty());
}

TEST(UploadPackWants, LinesOtherThanWantFail) {
    // The std::string wrappers give the braced list a single element type, which the loop needs.
    // The lines cover other keywords, a want without an id, and a keyword in the wrong case.
    for (std::string line : {"shallow " + oid(1), std::string("want"), std::string("deepen 1"), "Want " + oid(1)}) {
        SCOPED_TRACE(line);
        Exchange exchange;
        exchange.client.write(line + "\n");
        EXPECT_EQ(failureText([&] { exchange.pack.readWants(); }), "Invalid upload-pack want");
    }
}

// Without multi_ack_detailed, each flush is answered with NAK until a have names a known commit.
// That have gets the one ACK, and from then on flushes, further common commits and done stay
// unanswered. If nothing was common, done gets a final NAK.
TEST(UploadPackNegotiation, AnswersEachFlushUntilACommonCommitAndAcknowledgesItOnce) {
    struct Case {
        const char* why;
        std::vector<std::string> client; // "" is a flush-pkt
        std::vector<std::string> server;
    };
    std::string known = oid(500), alsoKnown = oid(501);
    // Numbers from 1000 up keep these ids clear of the known commits at 500 and 501.
    auto unknownHaves = [](unsigned from, unsigned count) {
        std::vector<std::string> lines;
        for (unsigned i = 0; i < count; ++i) lines.push_back("have " + oid(1000 + from + i));
        return lines;
    };
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // In "a common commit in the second round" the first flush gives NAK and the have of known
    // gives its ACK; the second flush, alsoKnown and done add nothing. In the case before it, two
    // flushes and done make three NAKs.
    const Case cases[] = {
        {"a clone has no haves", {"done"}, {"NAK\n"}},
        {"nothing in common over three rounds",
         join({unknownHaves(0, 32), {""}, unknownHaves(32, 32), {""}, unknownHaves(64, 3), {"done"}}),
         {"NAK\n", "NAK\n", "NAK\n"}},
        {"a common commit in the second round",
         join({unknownHaves(0, 32),
               {""},
               unknownHaves(32, 10),
               {"have " + known},
               unknownHaves(42, 5),
               {""},
               unknownHaves(47, 4),
               {"have " + alsoKnown},
               {"done"}}),
         {"NAK\n", "ACK " + known + "\n"}},
        {"a common commit first", {"have " + known, "have " + alsoKnown, "", "done"}, {"ACK " + known + "\n"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        Exchange exchange;
        // Being in this map is what makes a have common. The tree oid(2) does not exist, and
        // negotiation gets by without it.
        exchange.repository->commits = {{known, {oid(2), {}}}, {alsoKnown, {oid(2), {}}}};
        for (const std::string& line : test.client) exchange.client.write(line.empty() ? "" : line + "\n");
        std::vector<std::string> haves = exchange.pack.readHaves();
        // The haves returned are those the client sent, in order, including unknown ones and those
        // that came after the ACK. "have " is five characters long.
        std::vector<std::string> expectedHaves;
        for (const std::string& line : test.client) {
            if (line.starts_with("have ")) expectedHaves.push_back(line.substr(5));
        }
        EXPECT_EQ(haves, expectedHaves);
        EXPECT_EQ(exchange.remainingLines(), test.server);
    }
}

TEST(UploadPackNegotiation, MultiAckDetailedAcknowledgesEachCommonCommitAndSaysWhenItIsReady) {
    // A history base <- middle <- tip on the server; the client wants the tip.
    std::string base = oid(500), middle = oid(501), tip = oid(502), other = oid(503), tag = oid(504);
    struct Case {
        const char* why;
        std::vector<std::string> wants;
        std::vector<std::string> client; // "" is a flush-pkt
        std::vector<std::string> server;
    };
    auto unknown = [](unsigned n) { return "have " + oid(2000 + n); };
    // Traced for "a common commit among unknown ones": unknown(1) gets no answer and middle is
    // acknowledged as common. As tip reaches middle, unknown(2) is answered with ready; the flush
    // then gives a plain NAK and done the final ACK of middle. If no unknown have follows the
    // common one, ready comes at the flush instead, before its NAK.
    const Case cases[] = {
        {"a clone: NAK after done", {tip}, {"done"}, {"NAK\n"}},
        {"nothing in common: NAK at each flush and after done",
         {tip},
         {unknown(1), unknown(2), "", unknown(3), "", "done"},
         {"NAK\n", "NAK\n", "NAK\n"}},
        {"a common commit among unknown ones: ready for the later unknown have, no ready at the flush",
         {tip},
         {unknown(1), "have " + middle, unknown(2), "", "done"},
         {"ACK " + middle + " common\n", "ACK " + oid(2002) + " ready\n", "NAK\n", "ACK " + middle + "\n"}},
        {"a round of common commits only: ready at its flush",
         {tip},
         {unknown(1), "", "have " + base, "", "done"},
         {"NAK\n", "ACK " + base + " common\n", "ACK " + base + " ready\n", "NAK\n", "ACK " + base + "\n"}},
        {"a want whose history has no common commit holds ready back",
         {tip, other},
         {"have " + base, "", "done"},
         {"ACK " + base + " common\n", "NAK\n", "ACK " + base + "\n"}},
        {"a wanted tag counts by the commit it names; the last common commit is acknowledged",
         {tag},
         {"have " + base, "have " + middle, "", "done"},
         {"ACK " + base + " common\n", "ACK " + middle + " common\n", "ACK " + middle + " ready\n", "NAK\n",
          "ACK " + middle + "\n"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        Exchange exchange;
        // An entry is a tree and a list of parents. other has no parents, so no have can cover it,
        // and wanting it holds ready back.
        exchange.repository->commits = {
            {base, {oid(2), {}}}, {middle, {oid(2), {base}}}, {tip, {oid(2), {middle}}}, {other, {oid(2), {}}}};
        exchange.repository->tags = {{tag, {tip, ObjectType::commit}}};
        // Set by hand, as no want line is read here. This is what switches readHaves from the
        // single ACK to the detailed answers.
        exchange.socket.capabilities = {Capability::multiAckDetailed};
        for (const std::string& line : test.client) exchange.client.write(line.empty() ? "" : line + "\n");
        // The wants are needed to decide on ready: each must reach a common commit through its
        // history.
        exchange.pack.readHaves(test.wants);
        EXPECT_EQ(exchange.remainingLines(), test.server);
    }
}

TEST(UploadPackNegotiation, AHaveLineWithAThirdWordFails) {
    Exchange exchange;
    exchange.client.write("have " + oid(1) + " extra\n");
    EXPECT_EQ(failureText([&] { exchange.pack.readHaves(); }), "Invalid upload-pack have");
}

namespace {

/// A small outline: two commits, three trees, four blobs and annotated tags of every kind.
struct Outline {
    // The tens of the number tell the kind: below 10 commits, from 11 trees, from 21 blobs, from
    // 31 tags.
    std::string c1 = oid(1), c2 = oid(2);
    std::string t1 = oid(11), t2 = oid(12), t3 = oid(13);
    std::string b1 = oid(21), b2 = oid(22), b3 = oid(23), b4 = oid(24);
    std::string commitTag = oid(31), tagOfTag = oid(32), blobTag = oid(33), treeTag = oid(34);

    // c2 has the parent c1. Its tree t2 holds the subtree t3 and the blobs b1 and b2, and t3 holds
    // b3. b1 is also in t1, the tree of c1, which lets tests see whether blobs the client already
    // has are left out. b4 is in no tree and can be reached through blobTag alone.
    void fill(Repository& repository) const {
        repository.commits = {{c1, {t1, {}}}, {c2, {t2, {c1}}}};
        repository.trees = {{t1, treeOutline({}, {b1})}, {t2, treeOutline({t3}, {b1, b2})}, {t3, treeOutline({}, {b3})}};
        repository.blobs = {{b1, 1}, {b2, 2}, {b3, 3}, {b4, 4}};
        repository.tags = {{commitTag, {c2, ObjectType::commit}},
                           {tagOfTag, {commitTag, ObjectType::tag}},
                           {blobTag, {b4, ObjectType::blob}},
                           {treeTag, {t3, ObjectType::tree}}};
    }
};

/// Checks that each id comes once and that the groups come in the order tags, commits, trees, blobs.
void expectObjects(const Repository& repository, const std::vector<std::string>& objects,
                   const std::multiset<std::string>& expected) {
    // A multiset keeps duplicates, so an object collected twice fails here where a set would hide
    // it.
    EXPECT_EQ(std::multiset<std::string>(objects.begin(), objects.end()), expected);
    auto rank = [&](const std::string& id) {
        if (repository.tags.contains(id)) return 0;
        if (repository.commits.contains(id)) return 1;
        if (repository.trees.contains(id)) return 2;
        return 3;
    };
    // Compares ranks alone, so the order within a group is left open.
    EXPECT_TRUE(std::is_sorted(objects.begin(), objects.end(),
                               [&](const auto& a, const auto& b) { return rank(a) < rank(b); }));
}

} // namespace

TEST(UploadPackObjects, WalksFromTheWantsToTheHaves) {
    Outline o;
    struct Case {
        const char* why;
        std::vector<std::string> wants, haves;
        std::multiset<std::string> expected;
    };
    // With c2 wanted and c1 as a have, the walk stops at c1, and b1 is left out because t1 holds
    // it. With c1 wanted and c2 as a have, the walk never gets to c2, so b1 is sent although t2
    // holds it too.
    const Case cases[] = {
        {"a clone takes everything reachable", {o.c2}, {}, {o.c2, o.c1, o.t2, o.t1, o.t3, o.b1, o.b2, o.b3}},
        {"a have stops the commit walk, and what its tree holds is not sent again",
         {o.c2},
         {o.c1},
         {o.c2, o.t2, o.t3, o.b2, o.b3}},
        {"a want that is a have sends nothing", {o.c2}, {o.c2}, {}},
        {"an unknown have that is a parent still stops the walk",
         {o.c2},
         {o.c1, oid(99)},
         {o.c2, o.t2, o.t3, o.b2, o.b3}},
        {"a have the walk never meets prunes nothing", {o.c1}, {o.c2}, {o.c1, o.t1, o.b1}},
        {"repeated wants count once",
         {o.c1, o.c1, o.commitTag, o.c2},
         {},
         {o.commitTag, o.c2, o.c1, o.t2, o.t1, o.t3, o.b1, o.b2, o.b3}},
        {"a tag of a tag brings both tags",
         {o.tagOfTag},
         {o.c1},
         {o.tagOfTag, o.commitTag, o.c2, o.t2, o.t3, o.b2, o.b3}},
        {"a tag of a blob brings the blob", {o.blobTag}, {}, {o.blobTag, o.b4}},
        {"a tag of a tree brings the tree", {o.treeTag}, {}, {o.treeTag, o.t3, o.b3}},
        {"a wanted tree", {o.t3}, {}, {o.t3, o.b3}},
        {"a wanted blob", {o.b2}, {}, {o.b2}},
        {"a wanted tag is sent even when the client has it", {o.commitTag}, {o.c2, o.commitTag}, {o.commitTag}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        Exchange exchange;
        o.fill(*exchange.repository);
        expectObjects(*exchange.repository, exchange.pack.collectObjects(test.wants, test.haves), test.expected);
    }
}

TEST(UploadPackObjects, AHaveWhoseTreeTheOutlineLacksOnlyPrunesNothing) {
    Outline o;
    Exchange exchange;
    o.fill(*exchange.repository);
    // c1 still stops the commit walk, but what it holds can no longer be looked up. So b1 is sent
    // again, unlike in the case with an intact c1, and nothing fails.
    exchange.repository->commits[o.c1].tree = oid(78);
    expectObjects(*exchange.repository, exchange.pack.collectObjects({o.c2}, {o.c1}),
                  {o.c2, o.t2, o.t3, o.b1, o.b2, o.b3});
}

TEST(UploadPackObjects, OnlyAnIdFoundNowhereFailsAsAMissingCommit) {
    Outline o;
    Exchange exchange;
    o.fill(*exchange.repository);
    // An id found in none of the maps is reported as a commit, whatever the client meant by it.
    EXPECT_EQ(failureText([&] { exchange.pack.collectObjects({oid(77)}, {}); }),
              "Commit " + oid(77) + " not found on server");
    // A want is the client's text: its control characters come back escaped, its letters as sent.
    EXPECT_EQ(failureText([&] { exchange.pack.collectObjects({"\x1b[2Jgrün\r\nok"}, {}); }),
              "Commit \\u{1b}[2Jgrün\\r\\nok not found on server");
    // The same gap that is tolerated in a have is an error in a commit to be sent, because its
    // tree has to go into the pack.
    exchange.repository->commits[o.c2].tree = oid(78);
    EXPECT_EQ(failureText([&] { exchange.pack.collectObjects({o.c2}, {}); }),
              "Tree " + oid(78) + " not found on server");
}

TEST(UploadPackObjects, ACycleOfTagsEnds) {
    Exchange exchange;
    exchange.repository->tags = {{oid(1), {oid(2), ObjectType::tag}}, {oid(2), {oid(1), ObjectType::tag}}};
    std::vector<std::string> objects = exchange.pack.collectObjects({oid(1)}, {});
    // The set shows that both tags were collected, the size that neither came twice.
    EXPECT_EQ(std::set<std::string>(objects.begin(), objects.end()), (std::set<std::string>{oid(1), oid(2)}));
    EXPECT_EQ(objects.size(), 2u);
}

TEST(UploadPackRun, NoWantsEndsTheExchangeAfterTheAdvertisement) {
    Exchange exchange;
    // The ref names a commit the repository does not hold; advertising does not look it up.
    exchange.repository->refs = {{"refs/heads/master", oid(1)}};
    exchange.client.write("");
    exchange.pack.run();
    std::vector<std::string> lines = exchange.remainingLines();
    // The HEAD line, the master line and the flush-pkt. Any answer to a negotiation would be a
    // fourth line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "0000");
}

TEST(UploadPackRun, AMissingCommitFailsBeforeAnyPackByte) {
    Exchange exchange;
    exchange.repository->refs = {{"refs/heads/master", oid(1)}};
    exchange.client.write("want " + oid(1) + " side-band-64k\n");
    exchange.client.write("");
    exchange.client.write("done\n");
    // The error leaves run as an exception; run itself writes no message for the client, as the
    // lines below show.
    EXPECT_EQ(failureText([&] { exchange.pack.run(); }), "Commit " + oid(1) + " not found on server");
    std::vector<std::string> lines = exchange.remainingLines();
    // HEAD, master, the flush-pkt and the NAK that answers done. Objects are collected after the
    // negotiation but before the pack begins, so nothing follows the NAK.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "0000");
    EXPECT_EQ(lines[3], "NAK\n");
}

TEST(UploadPackPackObjects, AnObjectIsItsHeaderAndItsDeflatedContent) {
    Exchange exchange;
    Object blob(ObjectType::blob, toBytes("hello"));
    exchange.pack.writePackObject(blob);
    // 165 bytes do not fit the four size bits of the first header byte, which forces a second one.
    Object commit(ObjectType::commit, Bytes(165, 'x'));
    exchange.pack.writePackObject(commit);
    ::shutdown(exchange.pair.server, SHUT_WR);
    Bytes sent = readAll(exchange.pair.client);
    Bytes first = deflated(blob.data), second = deflated(commit.data);
    // The first header byte holds a continuation bit, three type bits and the low four size bits.
    // A blob (3) of 5 bytes gives 0x35. A commit (1) of 165 = 10 * 16 + 5 gives 0x80 + 0x10 + 5 =
    // 0x95, then the remaining 10 as 0x0A.
    Bytes expected = concat({Bytes{0x35}, first, Bytes{0x95, 0x0A}, second});
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(inflated(ByteView(sent).subspan(1, first.size())), blob.data);
}

namespace {

// A base class of its own, so that the directory exists before Exchange is constructed with a path
// inside it. As a member of CompletionExchange it would be created after the bases. It is also
// removed last, once the Exchange is gone.
struct CacheDirectory {
    TemporaryDirectory cache;
};

struct CompletionExchange : CacheDirectory, Exchange {
    Object cached{ObjectType::blob, toBytes("cached content\n")};

    CompletionExchange() : Exchange(std::make_shared<Store>(cache.path() / "Objects")) {
        store->writeObject(cached);
        // The capability has to be set as well: the last test calls enableSideBand without it and
        // gets plain bytes.
        socket.capabilities = {Capability::sideBand64k};
        socket.enableSideBand();
    }
};

} // namespace

TEST(UploadPackCompletion, AFetchErrorForACachedObjectIsAWarningOnBandTwo) {
    CompletionExchange exchange;
    exchange.pack.handleFetchedObject(exchange.cached.id, std::make_exception_ptr(TextError("cloud trouble")));
    // The literal is split after "\x02" because a hex escape takes in as many hex digits as
    // follow, and the F and a of "Failed" are such digits.
    EXPECT_EQ(exchange.client.read(), "\x02"
                                      "Failed to fetch object " +
                                          exchange.cached.id + ": cloud trouble\n");
    // The object itself was only buffered, so the warning arrives first; finishPack sends the
    // buffer on band 1.
    exchange.socket.finishPack();
    std::optional<std::string> band1 = exchange.client.read();
    ASSERT_TRUE(band1);
    Bytes data = deflated(exchange.cached.data);
    Bytes header = packObjectHeader(ObjectType::blob, exchange.cached.data.size());
    // One band byte, the object's header and deflated data, and the 20 bytes of the SHA-1 that
    // ends a pack. No pack header is included, as this test starts no pack. The checksum is
    // covered by its length alone.
    ASSERT_EQ(band1->size(), 1 + header.size() + data.size() + 20);
    EXPECT_EQ((*band1)[0], '\x01');
    EXPECT_EQ(band1->substr(1, header.size() + data.size()),
              std::string(header.begin(), header.end()) + std::string(data.begin(), data.end()));
}

TEST(UploadPackCompletion, AnObjectThatCannotBeReadFailsTheExchangeOnBandThreeAndEndsTheStream) {
    CompletionExchange exchange;
    std::string missing = oid(4242);
    // missing is not in the store, so the fetch error is first reported as a warning like any
    // other, and then the failed read ends the exchange.
    exchange.pack.handleFetchedObject(missing, std::make_exception_ptr(TextError("Missing object " + missing)));
    EXPECT_EQ(exchange.client.read(), "\x02"
                                      "Failed to fetch object " +
                                          missing + ": Missing object " + missing + "\n");
    std::optional<std::string> band3 = exchange.client.read();
    ASSERT_TRUE(band3);
    EXPECT_EQ(band3->front(), '\x03');
    EXPECT_GT(band3->size(), 1u);
    // The test has not shut the server's side down, so the end of the stream comes from the
    // failure handling itself.
    EXPECT_TRUE(exchange.client.atEnd());
    // Later completions write nothing, not even their objects into the pack buffer.
    exchange.pack.handleFetchedObject(exchange.cached.id, nullptr);
    // A null exception_ptr stands for a fetch that succeeded, and the object is in the store, so
    // an empty buffer shows the completion was ignored.
    EXPECT_TRUE(exchange.socket.packBuffer().empty());
}

TEST(UploadPackCompletion, WithoutSideBandAFetchErrorIsNotSent) {
    // Declared before the exchange so that it is destroyed after it, while the Store no longer
    // needs the directory.
    TemporaryDirectory cache;
    Exchange exchange(std::make_shared<Store>(cache.path() / "Objects"));
    Object cached(ObjectType::blob, toBytes("abc"));
    exchange.store->writeObject(cached);
    exchange.socket.enableSideBand();
    exchange.pack.handleFetchedObject(cached.id, std::make_exception_ptr(TextError("cloud trouble")));
    ::shutdown(exchange.pair.server, SHUT_WR);
    Bytes sent = readAll(exchange.pair.client);
    // Without side-band there is no channel for a warning, and its text would corrupt the pack.
    // The bytes are just the object, header and content, and arrive without a call to finishPack.
    Bytes expected = concat({packObjectHeader(ObjectType::blob, 3), deflated(cached.data)});
    EXPECT_EQ(sent, expected);
}
