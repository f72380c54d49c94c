/*
 * Exercises a table view that gives its visible rows real widgets, asked for from a data source,
 * and keeps those that leave the view for reuse. One NumberedRows object usually serves as both
 * data source and delegate and records what the table asks and reports, so a test clears the
 * lists, acts on the table and compares. A change in the number of rows goes to the source first
 * and then to the table, through reloadData, insertRows or removeRows. The last two tests use
 * their own sources, for clicks on nested text and for cells that hold the focus.
 */
#include "ui/kit/CellTable.h"
#include "ui/kit/RunLabel.h"
#include "ui/support/NumberedRows.h"
#include "ui/testing/TwoLineCell.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

class CellTableTest : public ::testing::Test {
protected:
    // The count goes to the source before the table sees it, so a derived fixture can start with
    // another size.
    explicit CellTableTest(int count = 20) : rows(count) {
        // Two frame widths are added so that the viewport keeps the full 240 pixels, ten rows of
        // 24. One more row can show in part, hence the limit of 11 visible rows in the tests.
        table.resize(300, 10 * 24 + 2 * table.frameWidth());
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.show();
        // EXPECT is needed here, as the ASSERT macros return from the function and do not compile
        // in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&table));
    }

    // Declared before the table, so it is destroyed after it: the table is given a plain pointer
    // to this object.
    NumberedRows rows;
    CellTable table;
};

// Null when the row has no cell and also when its cell is of another class, so tests check the
// result before they use it.
auto* numberCell(const CellTable& table, int row) { return dynamic_cast<NumberCell*>(table.cellForRow(row)); }

} // namespace

TEST_F(CellTableTest, OnlyTheVisibleRowsHaveCells) {
    const auto visible = table.visibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front(), 0);
    EXPECT_LE(visible.size(), 11u);
    ASSERT_NE(numberCell(table, 0), nullptr);
    EXPECT_EQ(numberCell(table, 0)->text(), "Row 0");
    // Row 19 is the last of 20 and lies far below the ten that fit.
    EXPECT_EQ(table.cellForRow(19), nullptr);
}

TEST_F(CellTableTest, ScrollingReusesTheCellsThatLeaveTheView) {
    // Counts the cells in use and those waiting in the pool alike, since both stay direct children
    // of the viewport.
    const auto cellsMade = [&] {
        return table.viewport()->findChildren<NumberCell*>(Qt::FindDirectChildrenOnly).size();
    };
    const auto before = cellsMade();
    ASSERT_GE(std::size_t(before), table.visibleRows().size());

    // With 20 rows and about ten in view, the jump to the end takes the first rows out of view in
    // one step.
    table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());

    ASSERT_NE(numberCell(table, 19), nullptr);
    EXPECT_EQ(numberCell(table, 19)->text(), "Row 19");
    EXPECT_EQ(table.cellForRow(0), nullptr);
    // An unchanged count shows that the last rows are drawn by cells that served earlier ones. The
    // next check accounts for the whole number: a cell is either in view or in the pool, and none
    // is lost.
    EXPECT_EQ(cellsMade(), before);
    EXPECT_EQ(std::size_t(cellsMade()), table.visibleRows().size() + table.reusableViewCount());
}

TEST_F(CellTableTest, ReloadRowOutOfRangeDoesNothing) {
    // One below the first row, one past the last and one far beyond. The source must not be asked
    // for any of them.
    for (int row : {-1, 20, 1000}) {
        rows.requestedRows.clear();
        table.reloadRow(row);
        EXPECT_TRUE(rows.requestedRows.empty()) << row;
    }
}

TEST_F(CellTableTest, ReloadRowAsksForThatRowAgainWithItsOwnCell) {
    // Kept to compare the pointers afterwards: the reloaded row must get the same widget back, not
    // another one from the pool or a new one.
    QWidget* cell = table.cellForRow(3);
    rows.requestedRows.clear();
    table.reloadRow(3);
    EXPECT_EQ(rows.requestedRows, std::vector<int>{3});
    EXPECT_EQ(table.cellForRow(3), cell);
}

TEST_F(CellTableTest, ReloadAllRowsKeepsSelectionAndScroll) {
    // With rows of 24 pixels, 48 puts row 2 at the top. Row 4 is then in view, so selecting it
    // gives the table no reason to scroll.
    table.verticalScrollBar()->setValue(48);
    table.selectRow(4);
    rows.selections.clear();
    rows.requestedRows.clear();

    table.reloadAllRows();

    EXPECT_EQ(table.selectedRow(), 4);
    EXPECT_EQ(table.verticalScrollBar()->value(), 48);
    // The selection is the same before and after, so the delegate must hear nothing, not even a
    // deselection followed by a new selection.
    EXPECT_TRUE(rows.selections.empty());
    // Equal vectors mean that the visible rows were asked for once each, in ascending order, and
    // no hidden row was.
    EXPECT_EQ(std::vector<int>(rows.requestedRows), table.visibleRows());
}

TEST_F(CellTableTest, ReloadDataAsksForTheRowCountAgain) {
    // Changing the source alone tells the table nothing; it takes the new number when reloadData
    // runs.
    rows.count = 3;
    table.reloadData();
    EXPECT_EQ(table.numberOfRows(), 3);
    EXPECT_EQ(table.visibleRows(), (std::vector<int>{0, 1, 2}));
}

TEST_F(CellTableTest, ReloadDataKeepsASelectedRowThatStillExists) {
    table.selectRow(2);
    rows.selections.clear();
    rows.count = 5;
    table.reloadData();
    EXPECT_EQ(table.selectedRow(), 2);
    EXPECT_TRUE(rows.selections.empty());

    table.selectRow(4);
    // Cleared after selectRow, so that the list holds just what reloadData reports. Going from 5
    // rows to 3 drops the selected row 4, which is reported once as -1.
    rows.selections.clear();
    rows.count = 3;
    table.reloadData();
    EXPECT_EQ(table.selectedRow(), -1);
    EXPECT_EQ(rows.selections, std::vector<int>{-1});
}

TEST_F(CellTableTest, SelectingTheSelectedRowRaisesNoSelectionChange) {
    table.selectRow(2);
    // The spy starts after the first selectRow, so it counts the signals of the repeated one
    // alone.
    QSignalSpy changes(table.selectionModel(), &QItemSelectionModel::selectionChanged);
    table.selectRow(2);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(table.selectedRow(), 2);
}

TEST_F(CellTableTest, SelectRowTable) {
    // The row selected first, the row asked for next, and the row that must be selected in the
    // end.
    struct Case {
        int from;
        int to;
        int expected;
        const char* why;
    } cases[] = {
        {-1, 5, 5, "a row becomes selected"},
        {5, 7, 7, "the selection is not extended"},
        {5, -1, -1, "a negative row deselects"},
        {-1, -1, -1, "deselecting nothing stays empty"},
        {5, 20, 5, "a row past the end changes nothing"},
    };
    for (const auto& c : cases) {
        // The cases share one table, so this sets the start anew whatever the case before left
        // behind; -1 clears the selection. In the last case 20 is one past row 19, and row 5 stays
        // selected.
        table.selectRow(c.from);
        table.selectRow(c.to);
        EXPECT_EQ(table.selectedRow(), c.expected) << c.why;
        EXPECT_LE(table.selectionModel()->selectedRows().size(), 1) << c.why;
    }
}

TEST_F(CellTableTest, MakeViewReplacesACellOfAnotherClassInThePool) {
    auto* other = new OtherCell(table.viewport());
    // Puts the wrong class under the identifier that makeView looks up for NumberCell, so the
    // lookup finds this widget and has to notice the mismatch.
    CellTable::setCellIdentifier(*other, SceneRegistry::identifierOf<NumberCell>());
    table.enqueueReusableView(other);
    // Turns null when the widget is destroyed. It is checked right after makeView, so the misfit
    // has to be deleted at once and not left for a later pass of the event loop.
    QPointer<OtherCell> watched(other);

    auto* made = table.makeView<NumberCell>();

    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CellTable::cellIdentifier(*made), "NumberCell");
    EXPECT_TRUE(watched.isNull());
    // The counterpart: a pooled cell of the right class comes back as the same object.
    table.enqueueReusableView(made);
    EXPECT_EQ(table.makeView<NumberCell>(), made);
}

TEST_F(CellTableTest, UnselectableRowsCannotBeClicked) {
    rows.unselectable = {1};
    table.reloadData();
    // The rectangle is in viewport coordinates, so the click is sent to the viewport and not to
    // the cell.
    const QRect rect = table.visualRect(table.model()->index(1, 0));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(table.selectedRow(), -1);
}

TEST_F(CellTableTest, AClickOnACellSelectsItsRowOnce) {
    QWidget* cell = table.cellForRow(3);
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    EXPECT_EQ(table.selectedRow(), 3);
    // The press lands on the cell widget and has to reach the table, yet the delegate must hear of
    // it once, not once from each of the two.
    EXPECT_EQ(rows.selections, std::vector<int>{3});
}

TEST_F(CellTableTest, DoubleClickReportsTheRow) {
    QWidget* cell = table.cellForRow(2);
    ASSERT_NE(cell, nullptr);
    // As a window system delivers it: a click, then the second press as a double click.
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    QTest::mouseDClick(cell, Qt::LeftButton, {}, cell->rect().center());
    QTest::mouseRelease(cell, Qt::LeftButton, {}, cell->rect().center());
    // One entry means that the plain click before was not reported as a double click.
    EXPECT_EQ(rows.doubleClicked, std::vector<int>{2});
}

TEST_F(CellTableTest, InsertAndRemoveRowsMoveTheCells) {
    // Checks the signals and indexes of the model during the changes below and aborts the test
    // program on the first breach.
    QAbstractItemModelTester tester(table.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.count = 21;
    table.insertRows(0);
    EXPECT_EQ(table.numberOfRows(), 21);
    // The new row 0 pushes the old one down, so the cell now found there must carry the number 0.
    EXPECT_EQ(numberCell(table, 0)->row, 0);

    table.selectRow(5);
    rows.selections.clear();
    rows.count = 20;
    table.removeRows(5);
    EXPECT_EQ(table.numberOfRows(), 20);
    // Removing the selected row selects no neighbour.
    EXPECT_EQ(table.selectedRow(), -1);
}

TEST_F(CellTableTest, TypeSelectMatchesTheDataSourceText) {
    table.setFocus();
    // Lower case must match "Row 1". Rows 10 to 19 begin with the same text, but the first match
    // has to win.
    QTest::keyClicks(&table, "row 1");
    EXPECT_EQ(table.selectedRow(), 1);
}

TEST_F(CellTableTest, ModelAdapterPassesTheModelTester) {
    QAbstractItemModelTester tester(table.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    rows.count = 5;
    table.reloadData();
    rows.count = 7;
    // Row 5 equals the row count at this point, so this appends. The model goes from 20 rows to 5
    // by the reload, to 7 here and to 4 after the removal.
    table.insertRows(5, 2);
    rows.count = 4;
    table.removeRows(0, 3);
    EXPECT_EQ(table.model()->rowCount(), 4);
}

TEST_F(CellTableTest, TheSelectedRowsCellTakesTheHighlightedTextColour) {
    const QColor highlighted = table.palette().color(QPalette::HighlightedText);
    table.selectRow(1);
    EXPECT_EQ(numberCell(table, 1)->palette().color(QPalette::WindowText), highlighted);
    table.selectRow(2);
    // A cell that loses the selection has to drop the colour again, or it would stay highlighted
    // in a row that is not.
    EXPECT_NE(numberCell(table, 1)->palette().color(QPalette::WindowText), highlighted);
    EXPECT_EQ(numberCell(table, 2)->palette().color(QPalette::WindowText), highlighted);
}

class LongCellTableTest : public CellTableTest {
protected:
    LongCellTableTest() : CellTableTest(100000) {}
};

TEST_F(LongCellTableTest, AHundredThousandRowsHaveCellsOnlyWhereVisible) {
    EXPECT_EQ(table.numberOfRows(), 100000);
    EXPECT_LE(table.visibleRows().size(), 11u);

    // Jumps over nearly the whole table. Rows passed on the way must not leave cells behind.
    table.scrollRowToVisible(99999);
    ASSERT_NE(numberCell(table, 99999), nullptr);
    EXPECT_EQ(numberCell(table, 99999)->text(), "Row 99999");
    EXPECT_LE(table.visibleRows().size(), 11u);
    const auto made = table.viewport()->findChildren<NumberCell*>(Qt::FindDirectChildrenOnly).size();
    // Allows for one screen in use and one in the pool, plus two: with ten visible rows, at most
    // 22 cells.
    EXPECT_LE(std::size_t(made), 2 * table.visibleRows().size() + 2);

    // The row next to the last is in view already, so the last row must still have its cell after
    // the reload, which shows that the scroll position was kept.
    table.selectRow(99998);
    table.reloadAllRows();
    EXPECT_EQ(table.selectedRow(), 99998);
    EXPECT_NE(table.cellForRow(99999), nullptr);
}

namespace {

/// Rows of two-line cells whose second line is attributed text with a tooltip.
class AttributedRows : public CellTableDataSource {
public:
    int numberOfRows(const CellTable&) const override { return 5; }
    QWidget* viewForRow(CellTable& table, int row) override {
        auto* cell = table.makeView<TwoLineCell>();
        cell->setTitle(QStringLiteral("Title %1").arg(row));
        AttributedText detail;
        detail.appendText(QStringLiteral("Author %1").arg(row), std::nullopt, std::nullopt, QStringLiteral("tip"));
        cell->setDetail(std::move(detail));
        return cell;
    }
};

} // namespace

TEST(CellTableCells, AClickOnAttributedTextSelectsItsRow) {
    AttributedRows rows;
    CellTable table;
    // Five rows of 44 pixels take 220 of the 300, so row 2 is in view without scrolling.
    table.setRowHeight(44);
    table.setDataSource(&rows);
    table.resize(300, 300);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    // The second line is a widget of its own inside the cell. It receives the press first and must
    // let it through to the table.
    auto* detail = table.cellForRow(2)->findChild<RunLabel*>();
    ASSERT_NE(detail, nullptr);
    // Near the left edge, so that the click falls on the text and not on the empty space after it.
    QTest::mouseClick(detail, Qt::LeftButton, {}, QPoint(5, detail->height() / 2));
    EXPECT_EQ(table.selectedRow(), 2);
}

namespace {

/// Rows whose cells take the keyboard focus, as form rows do.
class FieldRows : public CellTableDataSource {
public:
    int numberOfRows(const CellTable&) const override { return 30; }
    QWidget* viewForRow(CellTable& table, int row) override {
        auto* field = table.makeView<QLineEdit>();
        // A reused field still holds the number of its former row until this overwrites it, which
        // lets the test below tell a mixed-up cell by its text.
        field->setText(QString::number(row));
        return field;
    }
};

} // namespace

TEST(CellTableFocus, RebuildingAFocusedCellOfAScrolledTableKeepsTheRowsSound) {
    // Hiding the focused cell hands the focus to the table, which scrolls to its current row and
    // lays the cells out while the rebuild is still under way.
    FieldRows rows;
    CellTable table;
    table.resize(300, 10 * 24 + 2 * table.frameWidth());
    table.setDataSource(&rows);
    table.show();
    // A widget gets the keyboard focus only in the active window, so the focus check below depends
    // on this.
    QApplication::setActiveWindow(&table);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&table));
    table.scrollRowToVisible(29);
    // The plus turns each lambda into a plain function pointer, which gives the list a single
    // element type.
    for (const auto rebuild : {+[](CellTable& t) { t.reloadRow(29); }, +[](CellTable& t) { t.reloadAllRows(); },
                               +[](CellTable& t) { t.reloadData(); }}) {
        // The rebuild of the round before may have scrolled the table, and row 29 has a cell only
        // while it is in view.
        table.scrollRowToVisible(29);
        auto* field = dynamic_cast<QLineEdit*>(table.cellForRow(29));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        rebuild(table);
        // A cell that landed in the pool while still in use would show here as hidden or with the
        // number of another row.
        for (int row : table.visibleRows()) {
            auto* cell = dynamic_cast<QLineEdit*>(table.cellForRow(row));
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(), QString::number(row));
            EXPECT_TRUE(cell->isVisible());
        }
    }
}
