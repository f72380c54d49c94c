/*
 * Checks the in-memory side of repositories, with no backend: what a Repository derives from its
 * maps, how partial objects and participants compare and hash, and how git URLs are put together.
 * The tests fill refs, tags and commits by hand. The head text is resolved through refs and tags
 * to a commit id, and revList() walks first parents from there and keeps the result. That kept
 * list follows the head and not the maps, so a test that edits commits must set the head again to
 * see the change.
 */
#include "cloud/GitURL.h"
#include "cloud/Repository.h"
#include "platform/cloudkit/CKStoreAccess.h"
#include "support/TreeOutline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

namespace {

// Distinct ids of SHA-1 length. t1 and t2 serve as tree ids in some tests and as tag ids in
// others, which does not clash because tags and commits are looked up in separate maps.
const std::string c1(40, '1'), c2(40, '2'), c3(40, '3'), c4(40, '4'), t1(40, 'a'), t2(40, 'b');

// The order of branches() is not relied on, so names are compared as a set.
std::set<std::string> asSet(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

} // namespace

TEST(Repository, EmptyRepositoryStandsForNoSelection) {
    Repository repository;
    EXPECT_EQ(repository.id, "");
    EXPECT_EQ(repository.owner, "");
    EXPECT_EQ(repository.name, "");
    // With an empty name the URL is the bare root, with nothing appended.
    EXPECT_EQ(repository.url, gitBaseURL());
    EXPECT_FALSE(repository.modificationDate);
    EXPECT_FALSE(repository.shareURL);
    EXPECT_EQ(repository.record, nullptr);
    EXPECT_EQ(repository.share, nullptr);
    EXPECT_TRUE(repository.participants.empty());
    EXPECT_TRUE(repository.refs.empty() && repository.tags.empty() && repository.commits.empty() &&
                repository.trees.empty() && repository.blobs.empty() && repository.packs.empty());
    EXPECT_EQ(repository.metaSize, 0);
    EXPECT_EQ(repository.state.head, "ref: refs/heads/master");
    EXPECT_EQ(repository.state.selectedView, Repository::View::files);

    EXPECT_TRUE(repository.branches().empty());
    EXPECT_TRUE(repository.tagNames().empty());
    EXPECT_EQ(repository.size(), 0);
    // The head names master but there are no refs, so it resolves to empty text and does not
    // throw.
    EXPECT_EQ(repository.headCommit(), "");
    EXPECT_TRUE(repository.revList().empty());
}

TEST(Repository, BranchesAndTagNamesComeFromTheirPrefixesOnly) {
    Repository repository;
    // The prefix is cut off as a whole, so refs/heads/feature/x gives "feature/x" with its slash.
    // The remote ref and HEAD fall under neither prefix and appear in neither list.
    repository.refs = {{"refs/heads/main", c1},
                       {"refs/heads/feature/x", c2},
                       {"refs/tags/release", c1},
                       {"refs/remotes/origin/main", c3},
                       {"HEAD", c1}};
    EXPECT_EQ(asSet(repository.branches()), (std::set<std::string>{"main", "feature/x"}));
    EXPECT_EQ(repository.tagNames(), std::vector<std::string>{"release"});
}

TEST(Repository, SizeIsMetadataPlusPacksWithoutBlobs) {
    Repository repository;
    repository.metaSize = 1000;
    repository.packs = {{"abc", 10}, {"def", 20}};
    // Left out of the sum: 1000 + 10 + 20 gives 1030, and the 5000 does not count.
    repository.blobs = {{c1, 5000}};
    EXPECT_EQ(repository.size(), 1030);
}

TEST(Repository, ViewRawValues) {
    EXPECT_EQ(Repository::viewFromRaw(0), Repository::View::files);
    EXPECT_EQ(Repository::viewFromRaw(4), Repository::View::contributors);
    EXPECT_EQ(static_cast<int>(Repository::View::tags), 3);
    // The valid raw values run from 0 to 4. The neighbours 5 and -1 give no view instead of an
    // enum value without a name.
    EXPECT_EQ(Repository::viewFromRaw(5), std::nullopt);
    EXPECT_EQ(Repository::viewFromRaw(-1), std::nullopt);
}

TEST(RepositoryHead, MissingBranchGivesEmptyText) {
    Repository repository;
    repository.refs = {{"refs/heads/main", c1}};
    repository.commits = {{c1, {t1, {}}}};
    EXPECT_EQ(repository.headCommit(), ""); // head is refs/heads/master
    repository.selectBranch("main");
    EXPECT_EQ(repository.headCommit(), c1);
}

TEST(RepositoryHead, BareIdIsGivenBackUnchanged) {
    Repository repository;
    // Text without "ref: " in front is handed back without any lookup. A caller can therefore not
    // take the result for a commit that exists.
    repository.setHead("not even an id");
    EXPECT_EQ(repository.headCommit(), "not even an id");
    repository.setHead(c4);
    EXPECT_EQ(repository.headCommit(), c4);
}

TEST(RepositoryHead, TagOfTagIsPeeledToWhatTheLastNames) {
    Repository repository;
    repository.refs = {{"refs/tags/v1", t1}};
    // The path is refs/tags/v1 to t1, t1 to t2, t2 to c2. Peeling stops at the first target that
    // is not a tag, and c2 need not be among the commits.
    repository.tags = {{t1, {t2, ObjectType::tag}}, {t2, {c2, ObjectType::commit}}};
    repository.setHead("ref: refs/tags/v1");
    EXPECT_EQ(repository.headCommit(), c2);
}

TEST(RepositoryHead, TagCycleEndsWithEmptyText) {
    Repository repository;
    repository.refs = {{"refs/tags/loop", t1}, {"refs/tags/self", c3}};
    // Two shapes of cycle: t1 and t2 name each other, and c3 names itself. Peeling has to notice a
    // tag it has seen, or it would not end.
    repository.tags = {{t1, {t2, ObjectType::tag}}, {t2, {t1, ObjectType::tag}}, {c3, {c3, ObjectType::tag}}};
    repository.setHead("ref: refs/tags/loop");
    EXPECT_EQ(repository.headCommit(), "");
    EXPECT_TRUE(repository.revList().empty());
    repository.setHead("ref: refs/tags/self");
    EXPECT_EQ(repository.headCommit(), "");
}

TEST(RepositoryRevList, FollowsFirstParentsAndEndsAtTheOutlinesEdge) {
    Repository repository;
    repository.refs = {{"refs/heads/master", c1}};
    // c1 merges c2 (first parent) and c4; c2's parent c3 is missing from the outline.
    repository.commits = {{c1, {t1, {c2, c4}}}, {c2, {t1, {c3}}}, {c4, {t1, {}}}};
    // c4 is in the outline but is a second parent, so it is passed over. c3 is a first parent but
    // not in the outline, so the list ends with c2 and does not name it.
    EXPECT_EQ(repository.revList(), (std::vector<std::string>{c1, c2}));
}

TEST(RepositoryRevList, EndsAtTheRootCommit) {
    Repository repository;
    repository.refs = {{"refs/heads/master", c1}};
    repository.commits = {{c1, {t1, {c2}}}, {c2, {t1, {}}}};
    EXPECT_EQ(repository.revList(), (std::vector<std::string>{c1, c2}));
}

TEST(RepositoryRevList, CycleEndsWithEachCommitOnce) {
    Repository repository;
    repository.refs = {{"refs/heads/master", c1}};
    // The walk goes c1, c2, c3 and meets c1 again, where it stops without listing it twice.
    repository.commits = {{c1, {t1, {c2}}}, {c2, {t1, {c3}}}, {c3, {t1, {c1}}}};
    EXPECT_EQ(repository.revList(), (std::vector<std::string>{c1, c2, c3}));
    // The shortest cycle, a commit that is its own parent. The head is set to the bare id, so no
    // ref is needed, and the list kept from before is dropped.
    repository.commits = {{c4, {t1, {c4}}}};
    repository.setHead(c4);
    EXPECT_EQ(repository.revList(), std::vector<std::string>{c4});
}

TEST(RepositoryRevList, CachedUntilTheHeadChanges) {
    Repository repository;
    repository.refs = {{"refs/heads/master", c1}, {"refs/heads/other", c3}};
    repository.commits = {{c1, {t1, {c2}}}, {c2, {t1, {}}}, {c3, {t1, {}}}};
    EXPECT_EQ(repository.revList(), (std::vector<std::string>{c1, c2}));

    // The outline changes under the cache: the cached list stays until the head is set again.
    repository.commits[c1].parents.clear();
    EXPECT_EQ(repository.revList(), (std::vector<std::string>{c1, c2}));
    // The head text stays the same here, but selecting the branch still throws the kept list away.
    // The new walk sees that c1 has no parents any more.
    repository.selectBranch("master");
    EXPECT_EQ(repository.revList(), std::vector<std::string>{c1});

    repository.selectBranch("other");
    EXPECT_EQ(repository.state.head, "ref: refs/heads/other");
    EXPECT_EQ(repository.revList(), std::vector<std::string>{c3});

    // A head written straight into the state is noticed too.
    repository.state.head = "ref: refs/heads/master";
    // The list is tied to the head it was made for, so a different head text is enough to have it
    // made again. It holds just c1 because its parents were cleared above.
    EXPECT_EQ(repository.revList(), std::vector<std::string>{c1});
}

TEST(RepositoryRevList, EmptyResultIsComputedAgain) {
    Repository repository;
    // An empty list is not kept. Otherwise a repository asked before its refs were filled in would
    // go on answering with nothing, as the head does not change in between.
    EXPECT_TRUE(repository.revList().empty());
    repository.refs = {{"refs/heads/master", c1}};
    repository.commits = {{c1, {t1, {}}}};
    EXPECT_EQ(repository.revList(), std::vector<std::string>{c1});
}

TEST(Repository, SelectBranchKeepsTheView) {
    Repository repository;
    repository.state.selectedView = Repository::View::tags;
    // The branch is not looked up: a name without a ref is accepted, and the head then resolves to
    // empty text.
    repository.selectBranch("nowhere");
    EXPECT_EQ(repository.state.head, "ref: refs/heads/nowhere");
    EXPECT_EQ(repository.state.selectedView, Repository::View::tags);
}

TEST(PartialObjects, EqualityAndHashingOverAllFieldsInOrder) {
    EXPECT_EQ((PartialTag{c1, ObjectType::commit}), (PartialTag{c1, ObjectType::commit}));
    EXPECT_NE((PartialTag{c1, ObjectType::commit}), (PartialTag{c1, ObjectType::tree}));
    EXPECT_NE((PartialTag{c1, ObjectType::commit}), (PartialTag{c2, ObjectType::commit}));
    EXPECT_EQ(std::hash<PartialTag>{}({c1, ObjectType::commit}), std::hash<PartialTag>{}({c1, ObjectType::commit}));

    PartialCommit commit{t1, {c1, c2}};
    EXPECT_EQ(commit, (PartialCommit{t1, {c1, c2}}));
    EXPECT_NE(commit, (PartialCommit{t1, {c2, c1}}));
    EXPECT_NE(commit, (PartialCommit{t2, {c1, c2}}));
    EXPECT_EQ(std::hash<PartialCommit>{}(commit), std::hash<PartialCommit>{}(PartialCommit{t1, {c1, c2}}));
    // The order of the parents goes into the hash as well as into equality. The first parent
    // decides the path of revList(), so swapped parents are another commit.
    EXPECT_NE(std::hash<PartialCommit>{}(commit), std::hash<PartialCommit>{}(PartialCommit{t1, {c2, c1}}));

    PartialTree tree = treeOutline({t1}, {c1});
    EXPECT_EQ(tree, treeOutline({t1}, {c1}));
    // The same two ids, but with the subtree and the blob swapped. Equality, and the hash below,
    // must tell which list an id stands in.
    EXPECT_NE(tree, treeOutline({c1}, {t1}));
    EXPECT_EQ(std::hash<PartialTree>{}(tree), std::hash<PartialTree>{}(treeOutline({t1}, {c1})));
    EXPECT_NE(std::hash<PartialTree>{}(tree), std::hash<PartialTree>{}(treeOutline({c1}, {t1})));
}

namespace {

// Builds a platform participant without a cloud. Each one gets the same user record id, so two of
// them differ just in what is passed in. Without an email the identity gets no lookup info at all.
std::shared_ptr<CKShareParticipant> shareParticipant(std::optional<std::string> email, CKShareParticipant::Type type,
                                                     CKShareParticipant::AcceptanceStatus status,
                                                     std::optional<PersonNameComponents> name = {}) {
    CKUserIdentity identity;
    std::optional<CKUserIdentityLookupInfo> lookup;
    if (email) lookup = CKUserIdentityLookupInfo::fromEmailAddress(*email);
    CKStoreAccess::setIdentity(identity, CKRecordID("_0123456789abcdef0123456789abcdef"), lookup, name, true);
    return CKStoreAccess::makeParticipant(identity, type, status, CKShareParticipant::Permission::readWrite);
}

} // namespace

TEST(Participant, MadeFromTheShareParticipant) {
    PersonNameComponents name;
    name.givenName = "Ada";
    name.familyName = "Lovelace";
    auto owner = shareParticipant("ada@example.com", CKShareParticipant::Type::owner,
                                  CKShareParticipant::AcceptanceStatus::accepted, name);
    Participant participant = Participant::fromShareParticipant(owner);
    EXPECT_EQ(participant.nameComponents, name);
    EXPECT_EQ(participant.email, "ada@example.com");
    EXPECT_TRUE(participant.isOwner);
    EXPECT_EQ(participant.status, Participant::Status::accepted);
    // The platform object is kept by pointer and not copied.
    EXPECT_EQ(participant.shareParticipant, owner);

    Participant invited = Participant::fromShareParticipant(shareParticipant(
        std::nullopt, CKShareParticipant::Type::privateUser, CKShareParticipant::AcceptanceStatus::pending));
    EXPECT_FALSE(invited.nameComponents);
    // Missing lookup info gives an absent email, not an empty one.
    EXPECT_FALSE(invited.email);
    EXPECT_FALSE(invited.isOwner);
    EXPECT_EQ(invited.status, Participant::Status::pending);
}

TEST(Participant, StatusFollowsTheAcceptanceStatus) {
    using Acceptance = CKShareParticipant::AcceptanceStatus;
    // The last two rows are numbers outside the named statuses. An enum class can hold them, so
    // the mapping must catch them and answer unknown instead of passing the number on.
    struct Case {
        Acceptance platform;
        Participant::Status expected;
    } cases[] = {
        {Acceptance::unknown, Participant::Status::unknown},
        {Acceptance::pending, Participant::Status::pending},
        {Acceptance::accepted, Participant::Status::accepted},
        {Acceptance::removed, Participant::Status::removed},
        {static_cast<Acceptance>(4), Participant::Status::unknown},
        {static_cast<Acceptance>(-1), Participant::Status::unknown},
    };
    for (const auto& c : cases) {
        auto made = Participant::fromShareParticipant(
            shareParticipant("x@example.com", CKShareParticipant::Type::privateUser, c.platform));
        EXPECT_EQ(made.status, c.expected) << static_cast<int>(c.platform);
    }
}

TEST(Participant, EqualityAndHashing) {
    Participant a{std::nullopt, "a@example.com", false, Participant::Status::pending, nullptr};
    Participant b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Participant>{}(a), std::hash<Participant>{}(b));
    b.status = Participant::Status::accepted;
    EXPECT_NE(a, b);
    // Going back to a before each change means that one field differs at a time, so a field left
    // out of the comparison would be caught.
    b = a;
    b.isOwner = true;
    EXPECT_NE(a, b);
    b = a;
    b.email.reset();
    EXPECT_NE(a, b);
    b = a;
    // A name that is present but blank is not the same as no name.
    b.nameComponents = PersonNameComponents{};
    EXPECT_NE(a, b);

    // Share participants compare as the platform compares them: two objects of one identity are equal.
    using Acceptance = CKShareParticipant::AcceptanceStatus;
    auto first = Participant::fromShareParticipant(
        shareParticipant("a@example.com", CKShareParticipant::Type::privateUser, Acceptance::pending));
    auto second = Participant::fromShareParticipant(
        shareParticipant("a@example.com", CKShareParticipant::Type::privateUser, Acceptance::pending));
    // The pointers differ while the participants are equal, so it is the objects behind the
    // pointers that are compared.
    EXPECT_NE(first.shareParticipant, second.shareParticipant);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<Participant>{}(first), std::hash<Participant>{}(second));
    auto other = Participant::fromShareParticipant(
        shareParticipant("b@example.com", CKShareParticipant::Type::privateUser, Acceptance::pending));
    // With the emails made equal, the difference left is inside the share participant, and it must
    // be enough.
    other.email = first.email;
    EXPECT_NE(first, other);
    Participant without = first;
    // One side null and the other not has to compare as unequal without following the null
    // pointer.
    without.shareParticipant = nullptr;
    EXPECT_NE(first, without);
}

TEST(GitURL, BaseIsTheLoopbackHostsRoot) { EXPECT_EQ(gitBaseURL(), "git://localhost/"); }

TEST(GitURL, FirstUseFromManyThreadsMakesOneURL) {
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes to its own slot of a vector that already has its full size, so no lock is
    // needed. The index is captured by value because the loop changes it.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &gitBaseURL(); });
    for (auto& thread : threads) thread.join();
    // Comparing addresses as well as text shows that the threads got one object and not eight
    // equal ones. The joins above make the slots readable here.
    EXPECT_TRUE(
        std::all_of(seen.begin(), seen.end(), [&](auto* url) { return url == seen[0] && *url == "git://localhost/"; }));
}

TEST(GitURL, AppendingPathComponents) {
    // A slash is added when the base does not end in one. In the component "#", "?" and "%" are
    // escaped, so that a name cannot start a fragment, a query or an escape of its own. Text
    // outside ASCII is escaped byte by byte: the two UTF-8 bytes C3 A9 become %C3%A9. The last row
    // lists punctuation that stays as it is.
    struct Case {
        std::string base, component, expected;
    } cases[] = {
        {"git://localhost/", "demo", "git://localhost/demo"},
        {"git://localhost/owner", "demo", "git://localhost/owner/demo"},
        {"git://localhost/", "my repo", "git://localhost/my%20repo"},
        {"git://localhost/", "a#b?c%d", "git://localhost/a%23b%3Fc%25d"},
        {"git://localhost/", "caf\xC3\xA9", "git://localhost/caf%C3%A9"},
        {"git://localhost/", "ok-._~!$&'()*+,;=:@", "git://localhost/ok-._~!$&'()*+,;=:@"},
    };
    for (const auto& c : cases) EXPECT_EQ(appendingPathComponent(c.base, c.component), c.expected) << c.component;
    // Appending twice gives the owner and then the name, the form that the URL of a joined
    // repository has.
    EXPECT_EQ(appendingPathComponent(appendingPathComponent(gitBaseURL(), "_7f3a"), "shared"),
              "git://localhost/_7f3a/shared");
}
