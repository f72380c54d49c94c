/*
 * Checks the commit list without a window: which commits become rows, what text a row carries, and
 * which events cause a reload or a redraw. The tests fill a fixture repository, then call reload()
 * or handle() themselves, so nothing here waits for event delivery. They lean on a side effect of
 * row(): drawing a commit that is not in the store makes it pending, and a later ObjectsLoaded
 * turns that entry into a row number to redraw.
 */
#include "ui/CommitsList.h"

#include "support/CommitFixtures.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string demoURL = "git://localhost/demo";

/// The info runs in one line: names as "**name**", a run's tooltip in angle brackets after it.
std::string describe(const std::vector<CommitRow::Run>& runs) {
    // Flattening the runs lets one string comparison check their order, text, emphasis and
    // tooltips together.
    std::string text;
    for (const auto& run : runs) {
        text += run.isName ? "**" + run.text.toStdString() + "**" : run.text.toStdString();
        if (run.toolTip) text += "<" + run.toolTip->toStdString() + ">";
    }
    return text;
}

// Member order matters: the fixture needs the environment's store, and the list its state, store
// and clock. The repository is selected after the list is built, so the tests call reload() before
// they read rows.
struct ListFixture {
    FakeUIEnvironment environment;
    FixtureRepository fixture{environment.store, demoURL};
    CommitsList list{environment.state, environment.store, environment.clock};

    ListFixture() { environment.state.selected = fixture.repository; }
};

TEST(CommitsList, InfoRunsNameAuthorCommitterAndDate) {
    // Noon on the fixed clock is 1704456000 in epoch seconds. 1704369600 lies 86400 seconds back
    // ("1 day ago"), 1704452400 lies 3600 back ("1 hour ago") and 1704455990 lies 10 back ("just
    // now"); 1600000000 is old enough to be shown as a date. The time used is the committer's, not
    // the author's.
    struct Case {
        std::string author;
        std::string committer;
        std::string info;
    };
    // The fixed clock stands at 2024-01-05 12:00 UTC.
    const std::vector<Case> cases = {
        {"Ann Lee <ann@example.com> 1704369600 +0000", "Ann Lee <ann@example.com> 1704369600 +0000",
         "**Ann Lee**<ann@example.com> committed 1 day ago"},
        // The same e-mail under another name is one person: the committer only.
        {"A. Lee <ann@example.com> 1704369600 +0000", "Ann Lee <ann@example.com> 1704452400 +0000",
         "**Ann Lee**<ann@example.com> committed 1 hour ago"},
        {"Bob <bob@example.com> 1704369600 +0000", "Ann Lee <ann@example.com> 1704455990 +0000",
         "**Bob**<bob@example.com> authored and **Ann Lee**<ann@example.com> committed just now"},
        // No timestamp, no date.
        {"Bob <bob@example.com> 1704369600 +0000", "Ann Lee <ann@example.com>",
         "**Bob**<bob@example.com> authored and **Ann Lee**<ann@example.com> committed"},
        {"Ann Lee <ann@example.com> 1600000000 +0000", "Ann Lee <ann@example.com> 1600000000 +0000",
         "**Ann Lee**<ann@example.com> committed on Sep 13, 2020"},
        // Untrusted names stay as they are.
        {"A&amp;B <x@example.com> 1 +0000", "Ann & Co <ann@example.com> 1704369600 +0000",
         "**A&amp;B**<x@example.com> authored and **Ann & Co**<ann@example.com> committed 1 day ago"},
    };
    for (const Case& test : cases) {
        // A new fixture for each case keeps the history at one commit, which the count below
        // relies on.
        ListFixture list;
        CommitSpec spec;
        spec.author = test.author;
        spec.committer = test.committer;
        const std::string id = list.fixture.add(spec);
        list.fixture.repository->refs["refs/heads/master"] = id;
        list.list.reload();
        ASSERT_EQ(list.list.count(), 1);
        const CommitRow row = list.list.row(0);
        EXPECT_FALSE(row.placeholder);
        EXPECT_EQ(row.id, id);
        EXPECT_EQ(describe(row.info), test.info) << test.committer;
        EXPECT_TRUE(list.list.pending().empty());
    }
}

TEST(CommitsList, TitleIsTheFirstLineAndItsTooltipTheTrimmedMessage) {
    ListFixture list;
    CommitSpec spec;
    // Trimming removes the three newlines at the end but keeps the blank line and the indent
    // inside the message.
    spec.message = "Fix the reader\n\n  It read one byte too far.\n\n\n";
    const std::string id = list.fixture.add(spec);
    list.fixture.repository->refs["refs/heads/master"] = id;
    list.list.reload();
    const CommitRow row = list.list.row(0);
    EXPECT_EQ(row.title.toStdString(), "Fix the reader");
    EXPECT_EQ(row.titleToolTip.toStdString(), "Fix the reader\n\n  It read one byte too far.");
}

TEST(CommitsList, RowsFollowTheFirstParentHistoryOfTheHead) {
    ListFixture list;
    // line() returns the newest commit first: ids[0] is the tip and ids[4] the root.
    const auto ids = list.fixture.line(5);
    // A side branch whose commits are not first parents of master.
    CommitSpec side;
    side.parents = {ids[3]};
    side.message = "Side\n";
    const std::string sideID = list.fixture.add(side);
    CommitSpec merge;
    // Parent order decides the walk. With ids[0] first, the list runs from the merge through
    // ids[0] to ids[4], six rows, and leaves out sideID, the second parent.
    merge.parents = {ids[0], sideID};
    const std::string mergeID = list.fixture.add(merge);
    list.fixture.repository->refs["refs/heads/master"] = mergeID;
    list.fixture.repository->refs["refs/heads/side"] = sideID;

    list.list.reload();
    std::vector<std::string> expected = {mergeID};
    expected.insert(expected.end(), ids.begin(), ids.end());
    EXPECT_EQ(list.list.commits(), expected);
    EXPECT_TRUE(list.list.hasBranches());

    list.fixture.repository->selectBranch("side");
    list.list.handle(Event::BranchSelected{"side"});
    EXPECT_EQ(list.list.commits(), (std::vector<std::string>{sideID, ids[3], ids[4]}));

    list.fixture.repository->refs.clear();
    list.list.handle(Event::RepositoryModified{demoURL});
    EXPECT_FALSE(list.list.hasBranches());
    EXPECT_EQ(list.list.count(), 0);
}

TEST(CommitsList, ALongHistoryIsListedAPieceAtATime) {
    FakeUIEnvironment environment;
    FixtureRepository fixture(environment.store, demoURL);
    environment.state.selected = fixture.repository;
    const auto ids = fixture.line(7);
    // The last argument sets the piece sizes: 2 commits on a reload, then up to 3 for each
    // continueWalk(). Seven commits arrive as 2, 3 and 2, and a further call returns 0.
    CommitsList list(environment.state, environment.store, environment.clock, {2, 3});
    list.reload();
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(list.walking());
    EXPECT_EQ(list.continueWalk(), 3);
    EXPECT_EQ(list.continueWalk(), 2);
    EXPECT_FALSE(list.walking());
    EXPECT_EQ(list.continueWalk(), 0);
    EXPECT_EQ(list.commits(), ids);
    // A change of the head starts the walk again.
    list.handle(Event::CommitSelected{ids[1]});
    // From ids[4] the history holds three commits, so the restarted walk lists 2 and leaves 1 for
    // continueWalk().
    fixture.repository->setHead(ids[4]);
    list.handle(Event::CommitSelected{ids[4]});
    EXPECT_EQ(list.commits(), (std::vector<std::string>{ids[4], ids[5]}));
    EXPECT_EQ(list.continueWalk(), 1);
    EXPECT_FALSE(list.walking());
}

TEST(CommitsList, MissingCommitsArePlaceholdersUntilTheyArrive) {
    ListFixture list;
    // Commits 1 and 3 (rows 3 and 1 of five) are not cached.
    const auto ids = list.fixture.line(5, [](int i) { return i != 1 && i != 3; });
    list.list.reload();
    // Drawing is what marks a missing commit as pending, so each row is asked for once before the
    // pending set is checked.
    for (int row = 0; row < 5; ++row) list.list.row(row);

    const CommitRow placeholder = list.list.row(1);
    EXPECT_TRUE(placeholder.placeholder);
    EXPECT_EQ(placeholder.title, QString(20, QChar(0x2588)));
    EXPECT_EQ(describe(placeholder.info), QString(15, QChar(0x2588)).toStdString());
    EXPECT_EQ(placeholder.id, ids[1]);
    EXPECT_EQ(list.list.pending().size(), 2u);
    EXPECT_EQ(list.list.pending().at(ids[3]), 3);

    // Ids that no pending row shows redraw nothing.
    EXPECT_TRUE(list.list.handle(Event::ObjectsLoaded{{ids[0], ids[2], std::string(40, 'e')}}).rows.empty());
    EXPECT_EQ(list.list.pending().size(), 2u);

    // The id is a hash of the content, so the rebuilt commit must match in message, author,
    // committer and parent to get the id the history already names.
    const Object arrived = commitObject({"Commit 3\n", CommitSpec().author, CommitSpec().committer, {ids[2]}});
    ASSERT_EQ(arrived.id, ids[1]);
    list.environment.store->writeObject(arrived);
    // ids[0] is named too but was never pending, so row 1 alone is redrawn. Its entry leaves the
    // pending set and ids[3] stays.
    const CommitsList::Change change = list.list.handle(Event::ObjectsLoaded{{ids[0], ids[1]}});
    EXPECT_FALSE(change.reloadAll);
    EXPECT_EQ(change.rows, std::vector<int>{1});
    EXPECT_EQ(list.list.pending().size(), 1u);
    EXPECT_FALSE(list.list.row(1).placeholder);
    EXPECT_EQ(list.list.row(1).title.toStdString(), "Commit 3");

    // Named but still not cached: redrawn, and pending again once drawn.
    EXPECT_EQ(list.list.handle(Event::ObjectsLoaded{{ids[3]}}).rows, std::vector<int>{3});
    EXPECT_EQ(list.list.pending().count(ids[3]), 0u);
    EXPECT_TRUE(list.list.row(3).placeholder);
    EXPECT_EQ(list.list.pending().at(ids[3]), 3);

    // A large delivery is matched by walking the pending set.
    std::set<std::string> many;
    // The set drops duplicates: 100 insertions leave ten ids, ending in 0 to 9. With ids[3] the
    // delivery names eleven ids against a single pending one.
    for (int i = 0; i < 100; ++i) many.insert(std::string(39, 'a') + std::to_string(i % 10));
    many.insert(ids[3]);
    EXPECT_EQ(list.list.handle(Event::ObjectsLoaded{many}).rows, std::vector<int>{3});
    EXPECT_TRUE(list.list.pending().empty());
}

TEST(CommitsList, ReloadsOnlyForTheSelectionTheHeadAndTheSelectedRepository) {
    struct Case {
        Event event;
        bool reloads;
    };
    const std::vector<Case> cases = {
        {Event::RepositorySelected{demoURL}, true},
        {Event::RepositorySelected{std::nullopt}, true},
        {Event::RepositoryModified{demoURL}, true},
        {Event::BranchSelected{"master"}, true},
        {Event::TagSelected{"v1"}, true},
        {Event::CommitSelected{std::string(40, 'a')}, true},
        {Event::RepositoryModified{"git://localhost/other"}, false},
        {Event::ParticipantsModified{}, false},
        {Event::RepositoriesModified{}, false},
        {Event::ObjectsLoaded{{}}, false},
    };
    for (const Case& test : cases) {
        ListFixture list;
        // Commit 0 is the oldest and sits in row 2. Drawing that row gives one pending entry,
        // whose survival shows whether the event reset the set.
        list.fixture.line(3, [](int i) { return i != 0; });
        list.list.reload();
        list.list.row(2);
        ASSERT_EQ(list.list.pending().size(), 1u);
        // Selection and refs stay as they were, so the event alone decides the outcome.
        const CommitsList::Change change = list.list.handle(test.event);
        EXPECT_EQ(change.reloadAll, test.reloads) << test.event.index();
        // A reload starts the pending set anew; other events keep it.
        EXPECT_EQ(list.list.pending().size(), test.reloads ? 0u : 1u) << test.event.index();
    }
}

} // namespace
