/*
 * Tests the logic behind the repository pane without widgets: the header's texts and flags, and
 * what each bus event should do to the pane. The presenter keeps a link to the state and workspace
 * and reads the selected repository when asked, so a test may change either between calls. Asked
 * to handle an event, it either returns a reaction for the view to carry out or posts a ShowView
 * event of its own. Showing a view also stores it in the repository.
 */
#include "ui/RepositoryInfoPresenter.h"

#include "ui/support/QtPrinters.h"
#include "ui/support/RepositoryFixtures.h"

#include <gtest/gtest.h>

namespace {

using Presenter = RepositoryInfoPresenter;
using Kind = Presenter::Reaction::Kind;
using View = Repository::View;

const std::string c1(40, '1'), c2(40, '2'), t1(40, 'a');

class RepositoryInfoPresenterTest : public ::testing::Test {
protected:
    // Sets the selection without posting an event. That is enough here because the tests call the
    // presenter themselves instead of waiting for the bus.
    void select(const std::shared_ptr<Repository>& repository) {
        listIn(environment.state, repository);
        environment.state.selected = repository;
    }

    FakeUIEnvironment environment;
    // Declared after the environment it is built from, since members are initialised in order of
    // declaration.
    Presenter presenter{environment.state, environment.workspace};
};

} // namespace

TEST_F(RepositoryInfoPresenterTest, NothingSelectedHidesEverything) {
    EXPECT_EQ(presenter.header(), Presenter::Header{});
    EXPECT_FALSE(presenter.header().visible);
}

// Zero takes the plural like every count but one, and large counts are written without a thousands
// separator.
TEST_F(RepositoryInfoPresenterTest, CountsTakeTheSingularOnlyForOne) {
    const struct {
        std::size_t count;
        const char* singular;
        const char* plural;
        const char* title;
    } cases[] = {
        {0, "Commit", "Commits", "0 Commits"},
        {1, "Commit", "Commits", "1 Commit"},
        {2, "Commit", "Commits", "2 Commits"},
        {0, "Branch", "Branches", "0 Branches"},
        {1, "Tag", "Tags", "1 Tag"},
        {1, "Contributor", "Contributors", "1 Contributor"},
        {1000, "Contributor", "Contributors", "1000 Contributors"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(Presenter::countTitle(entry.count, entry.singular, entry.plural), entry.title) << entry.title;
}

// The size is 500 + 1000 = 1500 bytes, which rounds to 2 KB. The space stays in the title but
// becomes %20 in the URL. The contributor count is one more than the number passed to
// listedRepository(), so 2 gives 3. No client application is registered, so the clone button is
// off.
TEST_F(RepositoryInfoPresenterTest, TheHeaderDescribesTheSelectedRepository) {
    auto repository = listedRepository("my demo", 2);
    repository->commits[c1] = PartialCommit{t1, {}};
    repository->commits[c2] = PartialCommit{t1, {c1}};
    repository->refs = {{"refs/heads/master", c2}, {"refs/tags/v1", c1}};
    repository->metaSize = 500;
    repository->packs["p"] = 1000;
    repository->state.selectedView = View::tags;
    select(repository);
    EXPECT_EQ(presenter.header(),
              (Presenter::Header{true, "my demo", "Estimated size: 2 KB", "git://localhost/my%20demo", false,
                                 "2 Commits", "1 Branch", "1 Tag", "3 Contributors", View::tags}));
}

// The size is the sum of the metadata and the packs, in units of 1000: 1000 + 536 = 1536 bytes
// shows as 2 KB, and 1000 + 1500000 = 1501000 bytes as 1.5 MB. A sum of zero gives no tool tip at
// all.
TEST_F(RepositoryInfoPresenterTest, TheSizeToolTipNeedsOneByte) {
    const struct {
        std::int64_t meta;
        std::int64_t pack;
        const char* toolTip;
    } cases[] = {{0, 0, ""},
                 {1, 0, "Estimated size: 1 byte"},
                 {1000, 536, "Estimated size: 2 KB"},
                 {1000, 1500000, "Estimated size: 1.5 MB"}};
    for (const auto& entry : cases) {
        auto repository = listedRepository("sized");
        repository->metaSize = entry.meta;
        // A pack size of zero adds no entry, so the first two rows cover a repository without
        // packs.
        if (entry.pack) repository->packs["p"] = entry.pack;
        select(repository);
        EXPECT_EQ(presenter.header().sizeToolTip, entry.toolTip);
    }
}

// Xcode counts as a client only for a repository with refs, while the others also take an empty
// one. With Xcode alone, the button therefore depends on whether anything was pushed.
TEST_F(RepositoryInfoPresenterTest, TheCloneButtonShowsWhenAClientIsFound) {
    auto empty = listedRepository("empty");
    auto pushed = listedRepository("pushed");
    pushed->refs["refs/heads/master"] = c1;
    const struct {
        const char* label;
        std::vector<QString> schemes;
        std::shared_ptr<Repository> repository;
        bool visible;
    } cases[] = {
        {"no client", {}, pushed, false},
        {"Xcode alone, refs", {"xcode"}, pushed, true},
        {"Xcode alone, no refs", {"xcode"}, empty, false},
        {"Xcode and Tower, no refs", {"xcode", "gittower"}, empty, true},
        {"Sourcetree, no refs", {"sourcetree"}, empty, true},
    };
    for (const auto& entry : cases) {
        // Clients registered for the previous row would otherwise still be found.
        environment.workspace.applications.clear();
        for (const auto& scheme : entry.schemes)
            environment.workspace.applications[scheme] = {scheme, scheme + ".desktop", {}};
        select(entry.repository);
        EXPECT_EQ(presenter.header().cloneVisible, entry.visible) << entry.label;
    }
}

// The tab numbers are 0 files, 1 commits, 2 branches, 3 tags, 4 contributors and -1 for none. A
// branch, tag or commit chosen on tabs 2 to 4 leads to the files, but not by a reaction: the
// presenter posts ShowView, and the tab changes when that event comes back. On tabs 0 and 1 the
// choice leaves the tab alone.
TEST_F(RepositoryInfoPresenterTest, EventsUpdateTheHeaderOrChooseTheTab) {
    auto selected = listedRepository("selected");
    select(selected);
    const struct {
        const char* label;
        Event event;
        int tab;
        Presenter::Reaction reaction;
        bool postsFiles;
    } cases[] = {
        {"modified, the selected URL", Event::RepositoryModified{selected->url}, 0, {Kind::updateInfo}, false},
        {"modified, another URL", Event::RepositoryModified{Repository("other").url}, 0, {}, false},
        {"selected", Event::RepositorySelected{std::nullopt}, 1, {Kind::updateInfo}, false},
        {"showView", Event::ShowView{View::contributors}, 0, {Kind::selectView, View::contributors}, false},
        {"branch on the files tab", Event::BranchSelected{"dev"}, 0, {}, false},
        {"commit on the commits tab", Event::CommitSelected{c1}, 1, {}, false},
        {"branch on the branches tab", Event::BranchSelected{"dev"}, 2, {}, true},
        {"tag on the tags tab", Event::TagSelected{"v1"}, 3, {}, true},
        {"commit on the contributors tab", Event::CommitSelected{c1}, 4, {}, true},
        {"branch with no tab", Event::BranchSelected{"dev"}, -1, {}, false},
        {"other events", Event::ObjectsLoaded{{c1}}, 2, {}, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        environment.state.posted.clear();
        // Reset for each row because a row that posts changes it. Starting from a view other than
        // files lets the check below tell a write from no write.
        selected->state.selectedView = View::commits;
        EXPECT_EQ(presenter.handle(entry.event, entry.tab), entry.reaction);
        // The posted event and the remembered view must agree, as the one moves the open window
        // and the other decides the tab when the repository is selected again.
        if (entry.postsFiles) {
            ASSERT_EQ(environment.state.posted.size(), 1u);
            ASSERT_NE(environment.state.posted[0].get<Event::ShowView>(), nullptr);
            EXPECT_EQ(environment.state.posted[0].get<Event::ShowView>()->view, View::files);
            EXPECT_EQ(selected->state.selectedView, View::files);
        } else {
            EXPECT_TRUE(environment.state.posted.empty());
            EXPECT_EQ(selected->state.selectedView, View::commits);
        }
    }
}

TEST_F(RepositoryInfoPresenterTest, ShowingAViewRemembersItInTheSelectedRepository) {
    auto selected = listedRepository("selected");
    select(selected);
    // One call does both halves: it stores the view in the repository and posts one event for the
    // window to follow.
    presenter.showView(View::branches);
    EXPECT_EQ(selected->state.selectedView, View::branches);
    ASSERT_EQ(environment.state.posted.size(), 1u);
    EXPECT_EQ(environment.state.posted[0].get<Event::ShowView>()->view, View::branches);
    EXPECT_EQ(presenter.copyText(), "git://localhost/selected");
}
