/*
 * Tests the model behind the branch and tag lists without any widgets: which refs it lists and in
 * what order, which date belongs to an id, and which events make it reload. Entries are a snapshot
 * taken on reload, so later changes to the repository's refs stay unseen until an accepted event
 * arrives. Dates are looked up by object id and need no reload first.
 */
#include "ui/RefList.h"

#include "support/CommitFixtures.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string demoURL = "git://localhost/demo";
// Both spellings look like "café", but this one uses a single code point for é, and the next uses
// a plain e followed by a combining accent. They are different refs and must both be listed.
const std::string composed = "caf\xc3\xa9";
const std::string decomposed = "cafe\xcc\x81";

using Entries = std::vector<RefList::Entry>;

TEST(RefList, ListsTheNamespaceWithoutItsPrefixInRefOrder) {
    // Upper case sorts before lower case, and "b" and "B" stay separate. Plain byte order would
    // put the decomposed name first, because its 'e' (0x65) is below 0xC3; the expected list has
    // the composed one first, so the map's order is not that of std::string.
    const RefMap refs = {
        {"refs/heads/b", "2"},
        {"refs/heads/B", "1"},
        {"refs/heads/a", "3"},
        {"refs/heads/feature/x", "4"},
        {"refs/heads/" + decomposed, "5"},
        {"refs/heads/" + composed, "0"},
        {"refs/tags/v2", "6"},
        {"refs/tags/v1", "7"},
        {"refs/tags/a", "8"},
        {"refs/remotes/origin/a", "9"},
        {"refs/headsx", "10"},
        {"HEAD", "11"},
        {"refs/notes/commits", "12"},
    };
    // The prefix ends in a slash, which keeps "refs/headsx" out of the branches. Just the prefix
    // is removed, so "feature/x" keeps its own slash.
    EXPECT_EQ(RefList::entriesUnder(RefList::prefix(RefList::Kind::branches), refs),
              (Entries{{"B", "1"}, {"a", "3"}, {"b", "2"}, {composed, "0"}, {decomposed, "5"}, {"feature/x", "4"}}));
    EXPECT_EQ(RefList::entriesUnder(RefList::prefix(RefList::Kind::tags), refs),
              (Entries{{"a", "8"}, {"v1", "7"}, {"v2", "6"}}));
    EXPECT_TRUE(RefList::entriesUnder("refs/heads/", {{"refs/tags/v1", "1"}}).empty());
}

TEST(RefList, DateComesFromTheTaggerThenTheCommitter) {
    FakeUIEnvironment environment;
    FixtureRepository fixture(environment.store, demoURL);
    CommitSpec spec;
    spec.committer = "Ann Lee <ann@example.com> 1704452400 +0000"; // one hour before the clock
    const std::string commit = fixture.add(spec);
    CommitSpec undated;
    undated.committer = "Ann Lee <ann@example.com>";
    const std::string undatedCommit = fixture.add(undated);
    // Passing false keeps the commit out of the store, so its id is known but there is nothing to
    // read a date from.
    const std::string uncachedCommit = fixture.add(CommitSpec{"Gone\n"}, false);
    const Object tagged = tagObject(commit, "v1", "Bob <bob@example.com> 1600000000 +0000");
    const Object taggedWithoutDate = tagObject(commit, "v2", "Bob <bob@example.com>");
    const Object tagOfUncached = tagObject(uncachedCommit, "v3", "Bob <bob@example.com>");
    environment.store->writeObject(tagged);
    environment.store->writeObject(taggedWithoutDate);
    environment.store->writeObject(tagOfUncached);
    // Takes just the id; the tag object itself is not written to the store.
    const std::string uncachedTag = tagObject(commit, "v4", "Bob <bob@example.com> 1600000000 +0000").id;

    RefList branches(RefList::Kind::branches, environment.state, environment.store, environment.clock);
    RefList tags(RefList::Kind::tags, environment.state, environment.store, environment.clock);
    struct Case {
        std::string id;
        std::string branchDate;
        std::string tagDate;
    };
    // A commit id gives the same date in both lists, since a lightweight tag points straight at a
    // commit. Missing objects and missing dates give an empty text, not an error. A tag without a
    // tagger date does not fall back on its commit: taggedWithoutDate points at a dated commit and
    // still shows nothing.
    const std::vector<Case> cases = {
        {commit, "1 hour ago", "1 hour ago"},
        {undatedCommit, "", ""},
        {uncachedCommit, "", ""},
        // An annotated tag: its tagger's date, without a prefix; the branches list looks at commits only.
        {tagged.id, "", "Sep 13, 2020"},
        // No tagger date: a tag is not a commit, so nothing.
        {taggedWithoutDate.id, "", ""},
        {tagOfUncached.id, "", ""},
        {uncachedTag, "", ""},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(branches.dateText(test.id).toStdString(), test.branchDate) << test.id;
        EXPECT_EQ(tags.dateText(test.id).toStdString(), test.tagDate) << test.id;
    }
}

TEST(RefList, ReloadsForTheSelectionAndTheSelectedRepositoryOnly) {
    FakeUIEnvironment environment;
    environment.state.selected->url = demoURL;
    environment.state.selected->refs = {{"refs/heads/main", "1"}, {"refs/tags/v1", "2"}};
    RefList branches(RefList::Kind::branches, environment.state, environment.store, environment.clock);
    RefList tags(RefList::Kind::tags, environment.state, environment.store, environment.clock);
    branches.reload();
    tags.reload();
    // The refs change after the reload, so a list that reloaded by mistake would count 2 entries
    // instead of 1.
    environment.state.selected->refs["refs/heads/dev"] = "3";
    environment.state.selected->refs["refs/tags/v2"] = "4";
    struct Step {
        Event event;
        bool reloads;
    };
    const std::vector<Step> ignored = {
        {Event::RepositoryModified{"git://localhost/other"}, false},
        {Event::ObjectsLoaded{{"1", "2"}}, false},
        {Event::BranchSelected{"dev"}, false},
        {Event::TagSelected{"v2"}, false},
        {Event::CommitSelected{"1"}, false},
        {Event::ParticipantsModified{}, false},
    };
    for (const Step& step : ignored) {
        // The return value says whether the list reloaded, which tells its owner whether to
        // redraw.
        EXPECT_FALSE(branches.handle(step.event));
        EXPECT_FALSE(tags.handle(step.event));
    }
    EXPECT_EQ(branches.count(), 1);
    EXPECT_EQ(tags.count(), 1);

    EXPECT_TRUE(branches.handle(Event::RepositoryModified{demoURL}));
    // Selecting the repository reloads just as its modification does, and both lists now pick up
    // the refs added above.
    EXPECT_TRUE(tags.handle(Event::RepositorySelected{demoURL}));
    EXPECT_EQ(branches.entries(), (Entries{{"dev", "3"}, {"main", "1"}}));
    EXPECT_EQ(tags.entries(), (Entries{{"v1", "2"}, {"v2", "4"}}));
}

} // namespace
