/*
 * The commits view runs over a fixture repository whose commits may be missing from the object
 * store. The view lists ids at once, draws placeholders for missing commits and keeps their ids as
 * pending until an ObjectsLoaded event names them. Other events make it reload, and clicks on a
 * row's segments copy the id or move the head. Long histories grow while the event loop runs, so
 * their final size is waited for.
 */
#include "ui/CommitsInfo.h"

#include "support/CommitFixtures.h"
#include "ui/CommitsCell.h"
#include "ui/IdSegments.h"
#include "ui/RefsPopUp.h"
#include "ui/kit/CellTable.h"
#include "ui/kit/LabelColors.h"
#include "ui/kit/RunLabel.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const std::string demoURL = "git://localhost/demo";

/// Hands the table's questions on to the view and counts the rows it builds.
class CountingRows : public CellTableDataSource {
public:
    // The source is borrowed, not owned, so it has to outlive this object.
    explicit CountingRows(CellTableDataSource& inner) : inner(inner) {}
    int numberOfRows(const CellTable& table) const override { return inner.numberOfRows(table); }
    QWidget* viewForRow(CellTable& table, int row) override {
        // The row is noted before the real source builds it, so built holds the rows in the order
        // asked for, repeats included.
        built.push_back(row);
        return inner.viewForRow(table, row);
    }
    CellTableDataSource& inner;
    std::vector<int> built;
};

struct CommitsFixture {
    FakeUIEnvironment environment;
    // Declared after the environment because it uses the environment's store.
    FixtureRepository fixture{environment.store, demoURL};

    // The selection is made here, before a test creates its view, so that the view finds a
    // repository when it is constructed.
    CommitsFixture() { environment.state.selected = fixture.repository; }

    CommitsCell* cell(CommitsInfo& view, int row) {
        // The result is null if the row has no cell or the cell is of another type, so tests check
        // it before relying on it.
        return dynamic_cast<CommitsCell*>(view.tableView()->cellForRow(row));
    }
};

TEST(CommitsInfo, RowsShowCachedCommitsAndPlaceholders) {
    CommitsFixture fixture;
    // The predicate says which commits get stored, counted from the oldest, while ids and rows
    // start at the newest. Of four commits, number 2 is left out, which is row 3 - 2 = 1.
    const auto ids = fixture.fixture.line(4, [](int i) { return i != 2; });
    CommitsInfo view(fixture.environment.context());
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.refPopUp()->isHidden());
    ASSERT_EQ(view.tableView()->numberOfRows(), 4);
    CommitsCell* loaded = fixture.cell(view, 0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->titleField->text(), "Commit 3");
    EXPECT_EQ(loaded->runs()->attributedText().plainText(), "Ann Lee committed 1 day ago");
    EXPECT_EQ(loaded->actionsButton->segment(1)->text(), QString::fromStdString(ids[0].substr(0, 7)));
    EXPECT_EQ(loaded->actionsButton->segment(1)->toolTip(),
              "<p style=\"white-space:pre-wrap\">" + QString::fromStdString(ids[0]) + "</p>");
    EXPECT_EQ(loaded->actionsButton->segment(0)->toolTip(),
              "<p style=\"white-space:pre-wrap\">Copy id to clipboard</p>");
    CommitsCell* placeholder = fixture.cell(view, 1);
    ASSERT_TRUE(placeholder);
    // The title of a missing commit is a run of 20 full block characters.
    EXPECT_EQ(placeholder->titleField->text(), QString(20, QChar(0x2588)));
    // Only the missing commit is pending; rows that could be drawn from the store are not.
    EXPECT_EQ(view.list().pending().size(), 1u);
    EXPECT_EQ(view.list().pending().count(ids[1]), 1u);
}

TEST(CommitsInfo, PlaceholdersAreDrawnInTheFaintColour) {
    CommitsFixture fixture;
    fixture.fixture.line(3, [](int i) { return i != 1; });
    CommitsInfo view(fixture.environment.context());
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    CommitsCell* placeholder = fixture.cell(view, 1);
    ASSERT_TRUE(placeholder);
    // Inside the "█" run, whatever role the label draws its text in.
    const QImage picture = view.grab().toImage();
    // A point 10 pixels in and at half height falls within a full block, where the pixel has the
    // text colour itself and no blend with the background.
    const QPoint inside = placeholder->titleField->mapTo(&view, QPoint(10, placeholder->titleField->height() / 2));
    const QColor faint = quaternaryLabelColor(*placeholder);
    // name() gives the "#rrggbb" form, so alpha and the internal format of the two colours play no
    // part.
    EXPECT_EQ(picture.pixelColor(inside).name(), faint.name());
    // If the faint and the normal colour were the same, the check above would pass for ordinary
    // text too.
    EXPECT_NE(faint.name(), labelColor(*placeholder).name());
}

TEST(CommitsInfo, ObjectsLoadedRedrawsOnlyThePendingRows) {
    CommitsFixture fixture;
    // Ten commits; the ones at rows 2 and 5 are missing from the cache.
    const auto ids = fixture.fixture.line(10, [](int i) { return i != 7 && i != 4; });
    CommitsInfo view(fixture.environment.context());
    view.resize(600, 800);
    CountingRows counting(view);
    // Installed before the view is shown, so that the cells are requested through the counter.
    view.tableView()->setDataSource(&counting);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.list().pending().size(), 2u);
    // The list's delegate is called directly below, which leaves the pop-up out and gives a result
    // without waiting.
    auto delegates = fixture.environment.state.liveDelegates();
    ASSERT_EQ(delegates.size(), 2u); // the pop-up, then the list
    // Drops the rows built for the first display, so that only rebuilt ones are counted from here
    // on.
    counting.built.clear();

    // Loaded rows and unknown ids: nothing is rebuilt.
    delegates[1]->handle(Event::ObjectsLoaded{{ids[0], ids[1], ids[9], std::string(40, 'c')}});
    EXPECT_TRUE(counting.built.empty());

    // A git id is the hash of the content, so the message, people and parent must match the
    // fixture's for this object to get ids[5]. Row 5 is commit 9 - 5 = 4, and its parent is the
    // next row, ids[6].
    fixture.environment.store->writeObject(
        commitObject({"Commit 4\n", CommitSpec().author, CommitSpec().committer, {ids[6]}}));
    delegates[1]->handle(Event::ObjectsLoaded{{ids[0], ids[5]}});
    // Row 0 was named in the event too but is not pending, and row 2 is pending but was not named,
    // so only row 5 is rebuilt.
    EXPECT_EQ(counting.built, std::vector<int>{5});
    EXPECT_EQ(fixture.cell(view, 5)->titleField->text(), "Commit 4");
    EXPECT_EQ(fixture.cell(view, 2)->titleField->text(), QString(20, QChar(0x2588)));
    EXPECT_EQ(view.list().pending().size(), 1u);
    // The counter is destroyed before the view, so the table must stop pointing to it first.
    view.tableView()->setDataSource(&view);
}

TEST(CommitsInfo, ALongHistoryGrowsToItsEndOverTurnsOfTheLoop) {
    CommitsFixture fixture;
    const auto ids = fixture.fixture.line(700);
    CommitsInfo view(fixture.environment.context());
    // The first screenful at once, the rest later.
    EXPECT_EQ(view.tableView()->numberOfRows(), static_cast<int>(CommitWalkSteps().first));
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(fixture.cell(view, 0));
    EXPECT_EQ(fixture.cell(view, 0)->titleField->text(), "Commit 699");
    QTRY_COMPARE(view.tableView()->numberOfRows(), 700);
    // Comparing all ids shows that no commit is lost, repeated or reordered where one step meets
    // the next.
    EXPECT_EQ(view.list().commits(), ids);
    // The last row is far outside the visible part, so its cell is waited for after scrolling. It
    // shows commit 699 - 699 = 0.
    view.tableView()->scrollRowToVisible(699);
    QTRY_VERIFY(fixture.cell(view, 699));
    EXPECT_EQ(fixture.cell(view, 699)->titleField->text(), "Commit 0");
}

TEST(CommitsInfo, SegmentZeroCopiesTheWholeId) {
    CommitsFixture fixture;
    const auto ids = fixture.fixture.line(2);
    // The earlier text shows that the click replaces what the clipboard held.
    fixture.environment.clipboard.setText("earlier");
    CommitsInfo view(fixture.environment.context());
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(fixture.cell(view, 1)->actionsButton->segment(0), Qt::LeftButton);
    EXPECT_EQ(fixture.environment.clipboard.text().toStdString(), ids[1]);
    EXPECT_EQ(fixture.environment.clipboard.text().size(), 40);
    // Copying leaves the selection alone, so no event is posted.
    EXPECT_TRUE(fixture.environment.state.posted.empty());
}

TEST(CommitsInfo, SegmentOneDetachesTheHeadAtTheCommit) {
    CommitsFixture fixture;
    const auto ids = fixture.fixture.line(3);
    CommitsInfo view(fixture.environment.context());
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(fixture.cell(view, 1)->actionsButton->segment(1), Qt::LeftButton);
    // The head now holds the commit's id instead of a branch, and the event posted carries the
    // same id.
    EXPECT_EQ(fixture.fixture.repository->state.head, ids[1]);
    ASSERT_EQ(fixture.environment.state.posted.size(), 1u);
    EXPECT_EQ(fixture.environment.state.posted[0].get<Event::CommitSelected>()->id, ids[1]);
    // The list follows the detached head; the pop-up shows the commit.
    QTRY_COMPARE(view.tableView()->numberOfRows(), 2);
    EXPECT_EQ(view.refPopUp()->currentText().toStdString(), ids[1].substr(0, 7));
    EXPECT_EQ(view.refPopUp()->itemText(view.refPopUp()->count() - 2), "Commits");
}

TEST(CommitsInfo, NoBranchesHideThePopUpAndEmptyTheList) {
    CommitsFixture fixture;
    fixture.fixture.line(3);
    CommitsInfo view(fixture.environment.context());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.tableView()->numberOfRows(), 3);
    // This changes the repository behind the view, which learns of it only through the event
    // posted next.
    fixture.fixture.repository->refs.clear();
    fixture.environment.state.post(Event::RepositoryModified{demoURL});
    QTRY_COMPARE(view.tableView()->numberOfRows(), 0);
    EXPECT_TRUE(view.refPopUp()->isHidden());
}

TEST(CommitsInfo, AnotherRepositorysChangeNeitherReloadsNorScrolls) {
    CommitsFixture fixture;
    fixture.fixture.line(200);
    CommitsInfo view(fixture.environment.context());
    view.resize(600, 300);
    CountingRows counting(view);
    view.tableView()->setDataSource(&counting);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QScrollBar* scroll = view.tableView()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    const int bottom = scroll->value();
    // Without room to scroll, an unchanged position would say nothing, so 200 commits are put into
    // a view 300 pixels high.
    ASSERT_GT(bottom, 0);
    counting.built.clear();

    // One event names another repository and the other names none; neither may touch the list.
    fixture.environment.state.post(Event::RepositoryModified{"git://localhost/other"});
    fixture.environment.state.post(Event::ParticipantsModified{});
    QTRY_COMPARE(fixture.environment.state.posted.size(), std::size_t(2));
    // That nothing happens can not be waited for, so the loop gets some more time to deliver a
    // late reload.
    QTest::qWait(50);
    EXPECT_EQ(scroll->value(), bottom);
    EXPECT_TRUE(counting.built.empty());

    fixture.environment.state.post(Event::RepositoryModified{demoURL});
    // A reload goes back to the top, so the same kind of event for the shown repository moves the
    // list and builds rows, which shows that the quiet result above was no accident.
    QTRY_COMPARE(scroll->value(), 0);
    EXPECT_FALSE(counting.built.empty());
    view.tableView()->setDataSource(&view);
}

} // namespace
