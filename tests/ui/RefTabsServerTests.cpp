// The three tabs over the real back end: a repository pushed with git through the server, read
// by a window whose cache holds only part of its objects until the rest is downloaded.

#include "e2e/E2ESupport.h"
#include "ui/CommitsCell.h"
#include "ui/CommitsInfo.h"
#include "ui/IdSegments.h"
#include "ui/RefCells.h"
#include "ui/RefListInfo.h"
#include "ui/RefsPopUp.h"
#include "ui/kit/CellTable.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

namespace {

// Strips trailing newlines and spaces only, so that an ID printed by git can be compared with a
// stored one. Leading blanks stay, and an empty text comes back empty.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Splits at newlines without adding an empty entry for a final one: "a\nb\n" gives {"a", "b"},
// because the position then equals the size and the loop ends. A blank line in the middle does
// give an empty string.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a newline ends at the text's end. Left at npos, the step to end + 1
        // would wrap to 0 and the loop would start over for ever.
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return result;
}

class RefTabsOverTheServer : public e2e::ServerFixture {
protected:
    // For an annotated tag, rev-parse prints the ID of the tag object itself, not that of the
    // commit it points to. The test relies on this to keep the two apart in the cache.
    std::string revParse(const std::filesystem::path& source, const std::string& name) {
        return trimmed(workspace.gitOK(source, "rev-parse " + name));
    }
};

TEST_F(RefTabsOverTheServer, ListsFillFromAPushedRepositoryAsItsObjectsArrive) {
    backend->createRepositorySync("demo");
    const auto source = workspace.newRepository("source");
    // The history is four "main" commits, two "feature" commits on a branch, one "more" commit
    // back on master and then a merge. Following first parents from master gives merge, "more 0",
    // "main 3" down to "main 0".
    workspace.commit(source, 4, "main");
    workspace.gitOK(source, "checkout -q -b feature/x");
    workspace.commit(source, 2, "feature");
    workspace.gitOK(source, "checkout -q master");
    workspace.commit(source, 1, "more");
    workspace.gitOK(source, "merge -q --no-ff -m 'Merge feature/x' feature/x");
    // The merge's first parent is the "more" commit, so the lightweight tag names row 1 of the
    // commits list, not the head.
    workspace.gitOK(source, "tag light HEAD~1");
    workspace.gitOK(source, "tag -a -m 'Release 1' v1 HEAD");
    workspace.gitOK(source, "push -q " + url("demo") + " master feature/x light v1");

    // The window's cache, on the same cloud, with only the head commit and the branch's commit.
    auto cache = std::make_shared<Store>(workspace.root / "window" / "Objects");
    auto reader = Backend::make(container, cache);
    auto repository = reader->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    const std::string head = revParse(source, "master");
    const std::string feature = revParse(source, "feature/x");
    const std::string annotated = revParse(source, "v1");
    // Two objects are cached: the merge and the tip of the feature branch. The lists can still
    // show every row, but only these two have contents to describe.
    reader->fetchObjects({head, feature}, *repository);

    FakeUIEnvironment environment;
    // The selection is set before the views are built, so they fill from the state without an
    // event being posted.
    environment.state.selected = repository;
    SystemClock clock;
    const UIContext context{environment.state,       cache, environment.workspace,
                            environment.clipboard,   clock, environment.scenes,
                            environment.mediaPlayers};
    CommitsInfo commits(context);
    BranchesInfo branches(context);
    TagsInfo tags(context);
    for (QWidget* view : std::initializer_list<QWidget*>{&commits, &branches, &tags}) {
        view->resize(600, 500);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }

    const auto firstParents = lines(workspace.gitOK(source, "rev-list --first-parent master"));
    // One merge, one "more" and four "main" commits. The two "feature" commits are reachable only
    // through the merge's second parent and so are not counted.
    ASSERT_EQ(firstParents.size(), 6u);
    EXPECT_EQ(commits.list().commits(), firstParents);
    EXPECT_EQ(commits.refPopUp()->currentText(), "master");
    auto commitCell = [&](int row) { return dynamic_cast<CommitsCell*>(commits.tableView()->cellForRow(row)); };
    ASSERT_TRUE(commitCell(0) && commitCell(5));
    EXPECT_EQ(commitCell(0)->titleField->text(), "Merge feature/x");
    // A commit whose object is not cached has twenty full block characters in place of its title.
    EXPECT_EQ(commitCell(1)->titleField->text(), QString(20, QChar(0x2588)));
    // Six rows less the cached head.
    EXPECT_EQ(commits.list().pending().size(), 5u);

    auto branchCell = [&](int row) { return dynamic_cast<BranchesCell*>(branches.tableView()->cellForRow(row)); };
    ASSERT_EQ(branches.tableView()->numberOfRows(), 2);
    EXPECT_EQ(branchCell(0)->titleField->text(), "feature/x");
    EXPECT_EQ(branchCell(1)->titleField->text(), "master");
    // The info text can be filled because this branch's commit was one of the two objects fetched.
    EXPECT_FALSE(branchCell(0)->infoField->text().isEmpty());

    auto tagCell = [&](int row) { return dynamic_cast<TagsCell*>(tags.tableView()->cellForRow(row)); };
    ASSERT_EQ(tags.tableView()->numberOfRows(), 2);
    EXPECT_EQ(tagCell(0)->nameField->text(), "light");
    EXPECT_EQ(tagCell(1)->nameField->text(), "v1");
    // Neither the lightweight tag's commit nor the annotated tag is cached yet.
    EXPECT_EQ(tagCell(0)->infoField->text(), "");
    EXPECT_EQ(tagCell(1)->infoField->text(), "");

    // The rest arrives from the cloud's pack records; the bus names what came.
    std::vector<std::string> rest(firstParents.begin() + 1, firstParents.end());
    // The tag object is wanted in its own right: the commit it points to, the head, is already
    // cached, yet the tag's row stays empty without it.
    rest.push_back(annotated);
    reader->fetchObjects(rest, *repository);
    // The reader was made from the container and the cache alone, so the test itself announces the
    // arrival to the window's state.
    environment.state.post(Event::ObjectsLoaded{std::set<std::string>(rest.begin(), rest.end())});
    QTRY_VERIFY(commits.list().pending().empty());
    EXPECT_EQ(commitCell(1)->titleField->text(), "more 0");
    EXPECT_EQ(commitCell(5)->titleField->text(), "main 0");
    // The ref lists wait for the next change of the repository.
    EXPECT_EQ(tagCell(1)->infoField->text(), "");
    // Both tags' objects are in the cache by now; this event is what makes the tags list read
    // them.
    environment.state.post(Event::RepositoryModified{repository->url});
    QTRY_VERIFY(!tagCell(1)->infoField->text().isEmpty());
    EXPECT_FALSE(tagCell(0)->infoField->text().isEmpty());

    // Checking out the tag moves every view there.
    QTest::mouseClick(tagCell(0)->actionsButton->segment(1), Qt::LeftButton);
    // The click writes the head at once, so it is checked without waiting. The views follow
    // through events, hence the retrying checks below.
    EXPECT_EQ(repository->state.head, "ref: refs/tags/light");
    QTRY_COMPARE(commits.refPopUp()->currentText(), QString("light"));
    // "light" is the head's first parent, so the list now starts at "more 0" and has five rows
    // instead of six.
    QTRY_COMPARE(commits.list().commits(), std::vector<std::string>(firstParents.begin() + 1, firstParents.end()));
}

} // namespace
