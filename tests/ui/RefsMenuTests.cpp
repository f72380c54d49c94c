/*
 * Checks the ref menu's model without any widget: how it is built from the selected repository's
 * refs and head, how events rebuild it and what choosing an item does. Each test fills a recording
 * state, loads the menu and compares it as one line of text from describe(). Control runs two ways
 * that must stay apart: handle() takes an event and changes the menu alone, while choose() writes
 * the repository's head and posts an event. The menu has to be reloaded once before its items are
 * compared or chosen.
 */
#include "ui/RefsMenu.h"

#include "ui/testing/RecordingAppState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every ref in these tests points here, so only names tell them apart. The menu titles a commit
// item with the first seven digits, "0123456".
const std::string commitID = "0123456789abcdef0123456789abcdef01234567";

/// The menu in one line: headers in brackets, separators as "|", the selected item after "*".
std::string describe(const RefsMenu& menu) {
    std::string text;
    for (std::size_t i = 0; i < menu.items().size(); ++i) {
        const RefsMenuItem& item = menu.items()[i];
        if (!text.empty()) text += " ";
        // The star goes before the item, so a selected header reads "*[Branches]". A selected
        // index that matches no item leaves the line without a star.
        if (static_cast<int>(i) == menu.selectedIndex()) text += "*";
        switch (item.kind) {
        case RefsMenuItem::Kind::header:
            text += "[" + item.title + "]";
            break;
        case RefsMenuItem::Kind::separator:
            text += "|";
            break;
        case RefsMenuItem::Kind::ref:
            // The number after the slash is the item's tag: in the menus below 1 marks a branch, 2
            // a tag and 3 a commit. It separates a branch "v1/1" from a tag "v1/2".
            text += item.title + "/" + std::to_string(item.tag);
            break;
        }
    }
    return text;
}

// A state with one selected repository. The head is stored as given, either "ref: " and a full ref
// name or a bare commit ID for a detached head. Declare the fixture before the menu, which reads
// its state on every reload.
struct MenuFixture {
    RecordingAppState state;

    MenuFixture(const std::vector<std::string>& refs, const std::string& head) {
        state.selected = std::make_shared<Repository>();
        state.selected->url = "git://localhost/demo";
        for (const auto& ref : refs) state.selected->refs[ref] = commitID;
        state.selected->state.head = head;
    }
};

TEST(RefsMenu, ReloadListsRefsAndSelectsTheHead) {
    struct Case {
        std::vector<std::string> refs;
        std::string head;
        std::string menu;
    };
    // The first row traced: the three branches sort by code point to B, a, b, the head picks "a"
    // at index 1 + 1 = 2 after the header, and with no tags there is neither a separator nor a
    // "[Tags]" header. The "[Branches]" header is there even with no refs at all.
    const std::vector<Case> cases = {
        {{"refs/heads/b", "refs/heads/B", "refs/heads/a"}, "ref: refs/heads/a", "[Branches] B/1 *a/1 b/1"},
        {{"refs/heads/main", "refs/tags/v2", "refs/tags/v1"},
         "ref: refs/tags/v1",
         "[Branches] main/1 | [Tags] *v1/2 v2/2"},
        {{"refs/heads/feature/x", "refs/heads/main"}, "ref: refs/heads/feature/x", "[Branches] *feature/x/1 main/1"},
        // A head naming no listed ref leaves the rebuilt menu on its first item.
        {{"refs/heads/main"}, "ref: refs/heads/gone", "*[Branches] main/1"},
        {{"refs/heads/main"}, "ref: refs/remotes/origin/main", "*[Branches] main/1"},
        // A detached head keeps its commit entry, selected.
        {{"refs/heads/main", "refs/tags/v1"}, commitID, "[Branches] main/1 | [Tags] v1/2 | [Commits] *0123456/3"},
        {{}, "ref: refs/heads/master", "*[Branches]"},
        // A branch and a tag of the same name both stay.
        {{"refs/heads/v1", "refs/tags/v1"}, "ref: refs/tags/v1", "[Branches] v1/1 | [Tags] *v1/2"},
    };
    for (const Case& test : cases) {
        MenuFixture fixture(test.refs, test.head);
        // A new menu for each case, so that no selection or commit entry carries over from the one
        // before.
        RefsMenu menu(fixture.state);
        menu.reloadFromRepository();
        EXPECT_EQ(describe(menu), test.menu) << test.head;
    }
}

// The steps run in order on one menu, so each expected line depends on those before it. Selecting
// a commit appends a commit section, and selecting a branch or tag drops it again. Where handle()
// returns false the menu must be the same as after the previous step.
TEST(RefsMenu, EventsRebuildTheMenu) {
    struct Step {
        Event event;
        bool changed;
        std::string menu;
    };
    MenuFixture fixture({"refs/heads/main", "refs/heads/dev", "refs/tags/v1"}, "ref: refs/heads/main");
    RefsMenu menu(fixture.state);
    menu.reloadFromRepository();
    const std::vector<Step> steps = {
        {Event::CommitSelected{commitID}, true, "[Branches] dev/1 main/1 | [Tags] v1/2 | [Commits] *0123456/3"},
        // Another repository's change leaves the commit section alone.
        {Event::RepositoryModified{"git://localhost/other"}, false,
         "[Branches] dev/1 main/1 | [Tags] v1/2 | [Commits] *0123456/3"},
        {Event::ObjectsLoaded{{commitID}}, false, "[Branches] dev/1 main/1 | [Tags] v1/2 | [Commits] *0123456/3"},
        {Event::ParticipantsModified{}, false, "[Branches] dev/1 main/1 | [Tags] v1/2 | [Commits] *0123456/3"},
        {Event::TagSelected{"v1"}, true, "[Branches] dev/1 main/1 | [Tags] *v1/2"},
        {Event::BranchSelected{"dev"}, true, "[Branches] *dev/1 main/1 | [Tags] v1/2"},
        {Event::BranchSelected{"unknown"}, true, "*[Branches] dev/1 main/1 | [Tags] v1/2"},
        // The selected repository's change reloads: the head is still main.
        {Event::RepositoryModified{"git://localhost/demo"}, true, "[Branches] dev/1 *main/1 | [Tags] v1/2"},
        {Event::RepositorySelected{std::nullopt}, true, "[Branches] dev/1 *main/1 | [Tags] v1/2"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(menu.handle(step.event), step.changed) << step.event.index();
        EXPECT_EQ(describe(menu), step.menu) << step.event.index();
    }
    // Handling an event posts none in return; otherwise a menu that listens to the bus would
    // answer its own choices without end.
    EXPECT_TRUE(fixture.state.posted.empty());
}

TEST(RefsMenu, ChoosingABranchOrTagMovesTheHeadAndPostsOnce) {
    MenuFixture fixture({"refs/heads/main", "refs/heads/dev", "refs/tags/v1"}, "ref: refs/heads/main");
    RefsMenu menu(fixture.state);
    menu.reloadFromRepository();
    // Adds the commit section, so that the menu has nine items, 0 to 8: a header, "dev", "main", a
    // separator, a header, "v1", a separator, a header and the commit.
    menu.handle(Event::CommitSelected{commitID});
    ASSERT_EQ(describe(menu), "[Branches] dev/1 main/1 | [Tags] v1/2 | [Commits] *0123456/3");

    menu.choose(1);
    // Choosing writes the head before anyone handles the event. A BranchSelected event that is
    // merely handled leaves the head as it was.
    EXPECT_EQ(fixture.state.selected->state.head, "ref: refs/heads/dev");
    ASSERT_EQ(fixture.state.posted.size(), 1u);
    EXPECT_EQ(fixture.state.posted[0].get<Event::BranchSelected>()->name, "dev");

    menu.choose(5);
    EXPECT_EQ(fixture.state.selected->state.head, "ref: refs/tags/v1");
    ASSERT_EQ(fixture.state.posted.size(), 2u);
    EXPECT_EQ(fixture.state.posted[1].get<Event::TagSelected>()->name, "v1");

    // Headers, separators, the commit item and indices out of range do nothing.
    for (int index : {0, 3, 4, 6, 7, 8, -1, 99}) menu.choose(index);
    EXPECT_EQ(fixture.state.posted.size(), 2u);
    EXPECT_EQ(fixture.state.selected->state.head, "ref: refs/tags/v1");
}

} // namespace
