/*
 * Shows the branch and tag lists as real widgets over a fake environment and checks their cells,
 * clicks and reloads. A shared fixture fills one repository with a commit, an annotated tag and
 * four refs; each test builds a list on it, shows the window and reads the cells by row. Clicks
 * are judged by the clipboard, the repository's head and the events posted to the state. Changes
 * to the refs reach the rows through such events, so tests change the data first and then post.
 */
#include "ui/RefListInfo.h"

#include "support/CommitFixtures.h"
#include "ui/IdSegments.h"
#include "ui/RefCells.h"
#include "ui/kit/CellTable.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const std::string demoURL = "git://localhost/demo";

struct RefsFixture {
    FakeUIEnvironment environment;
    // Takes the environment's store, so it has to be declared after the environment.
    FixtureRepository fixture{environment.store, demoURL};
    std::string commit;
    Object annotated;

    RefsFixture() {
        environment.state.selected = fixture.repository;
        CommitSpec spec;
        // One hour before the fake clock, hence the "1 hour ago" expected in the rows.
        spec.committer = "Ann Lee <ann@example.com> 1704452400 +0000";
        commit = fixture.add(spec);
        annotated = tagObject(commit, "v2", "Bob <bob@example.com> 1600000000 +0000");
        environment.store->writeObject(annotated);
        // The first three refs point straight at the commit, while v2 points at a tag object with
        // an id and a date of its own.
        fixture.repository->refs = {{"refs/heads/main", commit},
                                    {"refs/heads/feature/x", commit},
                                    {"refs/tags/v1", commit},
                                    {"refs/tags/v2", annotated.id}};
    }

    template <typename View>
    void show(View& view) {
        view.resize(500, 300);
        view.show();
        // A failed ASSERT returns from this helper but not from the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
};

template <typename Cell>
Cell* cellAt(RefListInfo& view, int row) {
    // Null both when the row has no cell and when its cell is of another class.
    return dynamic_cast<Cell*>(view.tableView()->cellForRow(row));
}

TEST(BranchesInfo, RowsShowNameDateAndId) {
    RefsFixture fixture;
    BranchesInfo view(fixture.environment.context());
    fixture.show(view);
    ASSERT_EQ(view.tableView()->numberOfRows(), 2);
    auto* first = cellAt<BranchesCell>(view, 0);
    ASSERT_TRUE(first);
    // Rows are sorted by name, so "feature/x" comes before "main".
    EXPECT_EQ(first->titleField->text(), "feature/x");
    EXPECT_EQ(first->infoField->text(), "1 hour ago");
    EXPECT_EQ(first->actionsButton->segment(1)->text().toStdString(), fixture.commit.substr(0, 7));
    EXPECT_EQ(first->actionsButton->segment(0)->toolTip(),
              "<p style=\"white-space:pre-wrap\">Copy id to clipboard</p>");
}

TEST(BranchesInfo, SegmentsCopyTheIdAndCheckTheBranchOut) {
    RefsFixture fixture;
    BranchesInfo view(fixture.environment.context());
    fixture.show(view);
    auto* main = cellAt<BranchesCell>(view, 1);
    ASSERT_TRUE(main);
    QTest::mouseClick(main->actionsButton->segment(0), Qt::LeftButton);
    // The button shows seven characters of the id, but the whole id is copied.
    EXPECT_EQ(fixture.environment.clipboard.text().toStdString(), fixture.commit);
    EXPECT_TRUE(fixture.environment.state.posted.empty());
    // Moves the head to a tag first, so that the click has something to change.
    fixture.fixture.repository->state.head = "ref: refs/tags/v1";
    QTest::mouseClick(main->actionsButton->segment(1), Qt::LeftButton);
    EXPECT_EQ(fixture.fixture.repository->state.head, "ref: refs/heads/main");
    ASSERT_EQ(fixture.environment.state.posted.size(), 1u);
    EXPECT_EQ(fixture.environment.state.posted[0].get<Event::BranchSelected>()->name, "main");
}

TEST(TagsInfo, RowsShowTaggerOrCommitterDates) {
    RefsFixture fixture;
    TagsInfo view(fixture.environment.context());
    fixture.show(view);
    ASSERT_EQ(view.tableView()->numberOfRows(), 2);
    auto* lightweight = cellAt<TagsCell>(view, 0);
    auto* annotated = cellAt<TagsCell>(view, 1);
    ASSERT_TRUE(lightweight && annotated);
    EXPECT_EQ(lightweight->nameField->text(), "v1");
    // A lightweight tag has no tagger, so its date is that of the commit it points at. For v2
    // below, the tagger's 1600000000 gives Sep 13, 2020.
    EXPECT_EQ(lightweight->infoField->text(), "1 hour ago");
    EXPECT_EQ(annotated->nameField->text(), "v2");
    EXPECT_EQ(annotated->infoField->text(), "Sep 13, 2020");
    EXPECT_EQ(annotated->actionsButton->segment(0)->toolTip(),
              "<p style=\"white-space:pre-wrap\">Copy tag id to clipboard</p>");
    QTest::mouseClick(annotated->actionsButton->segment(0), Qt::LeftButton);
    // The id of the tag object itself, not of the commit it tags.
    EXPECT_EQ(fixture.environment.clipboard.text().toStdString(), fixture.annotated.id);
}

TEST(TagsInfo, SegmentOneChecksOutTheNameShownInTheRow) {
    RefsFixture fixture;
    TagsInfo view(fixture.environment.context());
    fixture.show(view);
    auto* cell = cellAt<TagsCell>(view, 1);
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell->actionsButton->segment(1), Qt::LeftButton);
    EXPECT_EQ(fixture.fixture.repository->state.head, "ref: refs/tags/v2");
    // The name is read from the label at the moment of the click. No ref called "renamed" exists,
    // yet the head is set to it, so the label must hold the exact ref name.
    cell->nameField->setText("renamed");
    QTest::mouseClick(cell->actionsButton->segment(1), Qt::LeftButton);
    EXPECT_EQ(fixture.fixture.repository->state.head, "ref: refs/tags/renamed");
    ASSERT_EQ(fixture.environment.state.posted.size(), 2u);
    EXPECT_EQ(fixture.environment.state.posted[0].get<Event::TagSelected>()->name, "v2");
    EXPECT_EQ(fixture.environment.state.posted[1].get<Event::TagSelected>()->name, "renamed");
}

TEST(TagsInfo, WithoutItsCellPrototypeTheRowsAreEmpty) {
    RefsFixture fixture;
    TagsInfo view(fixture.environment.context());
    fixture.show(view);
    ASSERT_TRUE(cellAt<TagsCell>(view, 0));
    view.setCellPrototype(nullptr);
    QTest::qWait(10);
    // The number of rows comes from the refs and does not depend on whether cells can be made.
    EXPECT_EQ(view.tableView()->numberOfRows(), 2);
    EXPECT_EQ(view.tableView()->cellForRow(0), nullptr);
    EXPECT_EQ(view.tableView()->cellForRow(1), nullptr);
    // A prototype of another class is no tag cell either.
    view.setCellPrototype([](CellTable& table) -> QWidget* { return table.makeView<BranchesCell>(); });
    QTest::qWait(10);
    // Asks the table directly, without the cast, so null means that the foreign cell was not
    // placed in the row at all.
    EXPECT_EQ(view.tableView()->cellForRow(0), nullptr);
    EXPECT_TRUE(view.tableView()->visibleRows().empty());
}

TEST(RefListInfo, OnlyTheSelectedRepositoryReloadsAndNewObjectsWaitForIt) {
    RefsFixture fixture;
    // The annotated tag v3 is not in the cache yet: no date.
    const Object later = tagObject(fixture.commit, "v3", "Bob <bob@example.com> 1704369600 +0000");
    // The ref names an object that the store does not hold yet, so the row appears with an empty
    // date.
    fixture.fixture.repository->refs["refs/tags/v3"] = later.id;
    TagsInfo tags(fixture.environment.context());
    BranchesInfo branches(fixture.environment.context());
    fixture.show(tags);
    fixture.show(branches);
    auto* v3 = cellAt<TagsCell>(tags, 2);
    ASSERT_TRUE(v3);
    EXPECT_EQ(v3->infoField->text(), "");

    fixture.environment.store->writeObject(later);
    fixture.fixture.repository->refs["refs/heads/dev"] = fixture.commit;
    // Neither event may cause a reload: the first brings the very object that v3 lacks, and the
    // second is about another repository.
    fixture.environment.state.post(Event::ObjectsLoaded{{later.id}});
    fixture.environment.state.post(Event::RepositoryModified{"git://localhost/other"});
    QTRY_COMPARE(fixture.environment.state.posted.size(), std::size_t(2));
    QTest::qWait(50);
    // The cell is looked up again instead of using the earlier pointer, since a reload may have
    // replaced it.
    EXPECT_EQ(cellAt<TagsCell>(tags, 2)->infoField->text(), "");
    EXPECT_EQ(branches.tableView()->numberOfRows(), 2);

    fixture.environment.state.post(Event::RepositoryModified{demoURL});
    QTRY_COMPARE(branches.tableView()->numberOfRows(), 3);
    // 1704369600 is 82800 seconds before the commit's time, which is itself 3600 before the clock.
    // Together that makes 86400 seconds, exactly one day.
    QTRY_COMPARE(cellAt<TagsCell>(tags, 2)->infoField->text(), QString("1 day ago"));
}

} // namespace
