/*
 * Drives the list widget with mouse, keys, show and hide over a fake state and clock, and checks
 * the table, the labels and what reaches the state. The fixture lists two repositories, and
 * showLoaded() then posts the event that ends the first load. Posted events may take effect later,
 * through the event loop, so tests wait with the EVENTUALLY macros before they look at the result.
 * The state records calls and posted events from construction on, which is why expected counts
 * include those of the set-up.
 */
#include "ui/RepositoryList.h"

#include "ui/RepositoryListCells.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/support/Eventually.h"
#include "ui/support/QtPrinters.h"
#include "ui/support/RepositoryFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

namespace {

class RepositoryListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Listed in the state before the list is shown; the rows come out sorted, "alpha" at 0 and
        // "beta" at 1, with the add row at 2.
        listIn(environment.state, listedRepository("beta", 1), listedRepository("alpha"));
        list.resize(260, 400);
    }

    /// Shows the list and delivers the first load's answer.
    void showLoaded() {
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        // This event stays in environment.state.posted, so tests that ask for one sheet afterwards
        // expect two entries there.
        environment.state.post(Event::RepositoriesModified{});
        ASSERT_EVENTUALLY_EQ(list.tableView()->numberOfRows(), int(environment.state.repositoryMap.size()) + 1);
    }

    RepositoryListCell* cell(int row) const {
        return dynamic_cast<RepositoryListCell*>(list.tableView()->cellForRow(row));
    }

    std::size_t count(const std::string& call) const {
        const auto& calls = environment.state.calls;
        return std::size_t(std::count(calls.begin(), calls.end(), call));
    }

    FakeUIEnvironment environment;
    // Takes its context from the environment, so it is declared after it and destroyed before it.
    RepositoryList list{environment.context()};
};

} // namespace

TEST_F(RepositoryListTest, RegistersAndShowsLoadingUntilTheFirstLoad) {
    // Construction registers the delegate and no more: loadRepositories() is called when the list
    // is shown.
    EXPECT_EQ(environment.state.calls, std::vector<std::string>{"registerDelegate"});
    EXPECT_EQ(list.statusTextField()->text(), "Loading repositories…");
    EXPECT_EQ(list.statusTextField()->textFormat(), Qt::PlainText);
    ASSERT_NO_FATAL_FAILURE(showLoaded());
    EXPECT_EQ(list.statusTextField()->text(), "2 Repositories");
    EXPECT_TRUE(list.statusTextField()->toolTip().contains("2 Repositories"));
    EXPECT_FALSE(list.progressIndicator()->isVisible());
    ASSERT_NE(cell(0), nullptr);
    EXPECT_EQ(cell(0)->nameField()->text(), "alpha");
    // isVisible() is true only when the parents are shown too, so this has meaning after
    // showLoaded(); "beta" below, listed as shared, is the counterpart.
    EXPECT_FALSE(cell(0)->imageView()->isVisible());
    EXPECT_EQ(cell(1)->nameField()->text(), "beta");
    EXPECT_TRUE(cell(1)->imageView()->isVisible());
    EXPECT_EQ(cell(1)->statusField()->text(), "just now");
}

TEST_F(RepositoryListTest, TheSpinnerRunsWhileTheFirstLoadDoes) {
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_TRUE(list.progressIndicator()->isVisible());
    // The first load may also end in an error; the spinner has to stop then as well.
    environment.state.post(Event::ShowError{"Failed to load repositories", nullptr});
    ASSERT_EVENTUALLY_EQ(list.statusTextField()->text(), QString::fromUtf8("Failed to load repositories"));
    EXPECT_FALSE(list.progressIndicator()->isVisible());
    environment.state.post(Event::ShowSignedOut{});
    ASSERT_EVENTUALLY_EQ(list.statusTextField()->text(), QString::fromUtf8("Signed Out"));
}

TEST_F(RepositoryListTest, AClickSelectsItsRepositoryOnce) {
    ASSERT_NO_FATAL_FAILURE(showLoaded());
    QTest::mouseClick(list.tableView()->viewport(), Qt::LeftButton, {}, QPoint(40, 44 + 20));
    EXPECT_EQ(count("select(" + Repository("beta").url + ")"), 1u);
    // A click on the row already selected selects nothing again.
    QTest::mouseClick(list.tableView()->viewport(), Qt::LeftButton, {}, QPoint(60, 44 + 10));
    EXPECT_EQ(count("select(" + Repository("beta").url + ")"), 1u);
    EXPECT_EQ(list.tableView()->selectedRow(), 1);
}

TEST_F(RepositoryListTest, TheAddRowIsNotSelectableAndItsButtonAsksForTheSheet) {
    ASSERT_NO_FATAL_FAILURE(showLoaded());
    // With rows of 44 pixels, y = 110 lies in the third one, 88 to 131, which holds the add cell.
    QTest::mouseClick(list.tableView()->viewport(), Qt::LeftButton, {}, QPoint(250, 2 * 44 + 22));
    EXPECT_EQ(list.tableView()->selectedRow(), -1);
    auto* add = dynamic_cast<RepositoryListAddCell*>(list.tableView()->cellForRow(2));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(list.contextMenuForRow(2), nullptr);
    QTest::mouseClick(add->button(), Qt::LeftButton);
    ASSERT_EQ(environment.state.posted.size(), 2u);
    EXPECT_NE(environment.state.posted.back().get<Event::ShowCreateRepository>(), nullptr);
    EXPECT_EQ(std::count_if(environment.state.calls.begin(), environment.state.calls.end(),
                            [](const std::string& call) { return call.starts_with("select("); }),
              0);
}

TEST_F(RepositoryListTest, AnAddedRepositoryIsInsertedAndSelectedForTheWindow) {
    ASSERT_NO_FATAL_FAILURE(showLoaded());
    auto placeholder = placeholderRepository("aardvark");
    // The placeholder travels in the event and is not in the state's map. The four rows are three
    // repositories and the add row, with "aardvark" sorted to the top.
    environment.state.post(Event::RepositoryAdded{placeholder});
    ASSERT_EVENTUALLY_EQ(list.tableView()->numberOfRows(), 4);
    EXPECT_EQ(list.tableView()->selectedRow(), 0);
    EXPECT_EQ(count("select(" + placeholder->url + ")"), 1u);
    EXPECT_EQ(cell(0)->statusField()->text(), "Creating…");
    EXPECT_EQ(list.statusTextField()->text(), "3 Repositories");
}

TEST_F(RepositoryListTest, DeletingTheSelectedRowSelectsNoNeighbour) {
    ASSERT_NO_FATAL_FAILURE(showLoaded());
    list.tableView()->selectRow(0);
    // Forgets the call made by selectRow(0), so anything recorded later comes from the deletion.
    environment.state.calls.clear();
    environment.state.repositoryMap.erase(Repository("alpha").url);
    environment.state.post(Event::RepositoryDeleted{Repository("alpha").url});
    ASSERT_EVENTUALLY_EQ(list.tableView()->numberOfRows(), 2);
    // Qt's item views move the current row to a neighbour when it is removed, which here would
    // select "beta" for the window without a click.
    EXPECT_EQ(list.tableView()->selectedRow(), -1);
    EXPECT_TRUE(environment.state.calls.empty());
    EXPECT_EQ(list.statusTextField()->text(), "1 Repository");
}

TEST_F(RepositoryListTest, TheContextMenusDeletePostsOnlyTheConfirmation) {
    ASSERT_NO_FATAL_FAILURE(showLoaded());
    const QPoint onBeta(40, 44 + 20);
    // Emits the signal a right click would cause; the point is inside row 1. The menu is then
    // looked up as the active popup, and opening it must not block, or the test could not go on.
    emit list.tableView()->customContextMenuRequested(onBeta);
    QMenu* menu = nullptr;
    ASSERT_EVENTUALLY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Delete");
    menu->actions()[0]->trigger();
    menu->close();
    ASSERT_EQ(environment.state.posted.size(), 2u);
    const auto* confirm = environment.state.posted.back().get<Event::ShowConfirmDeleteRepository>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->repository->name, "beta");
    EXPECT_EQ(count("deleteRepository(" + Repository("beta").url + ")"), 0u);
    EXPECT_EQ(list.tableView()->numberOfRows(), 3);
}

TEST_F(RepositoryListTest, TheDeleteKeyAsksToDeleteTheSelectedRepository) {
    ASSERT_NO_FATAL_FAILURE(showLoaded());
    QTest::keyClick(list.tableView(), Qt::Key_Delete);
    // The one entry is the event posted by showLoaded().
    EXPECT_EQ(environment.state.posted.size(), 1u) << "nothing selected, nothing asked";
    list.tableView()->selectRow(0);
    QTest::keyClick(list.tableView(), Qt::Key_Delete);
    ASSERT_EQ(environment.state.posted.size(), 2u);
    const auto* confirm = environment.state.posted.back().get<Event::ShowConfirmDeleteRepository>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->repository->name, "alpha");
}

TEST_F(RepositoryListTest, ShowingLoadsAndRefreshesHidingStops) {
    // Set before the list is shown, and short enough for several redraws within a test.
    list.setRefreshInterval(std::chrono::milliseconds(20));
    EXPECT_FALSE(list.isRefreshing());
    ASSERT_NO_FATAL_FAILURE(showLoaded());
    EXPECT_TRUE(list.isRefreshing());
    EXPECT_EQ(count("loadRepositories()"), 1u);
    EXPECT_EQ(cell(0)->statusField()->text(), "just now");
    environment.clock.time += std::chrono::hours(2);
    // No event is posted after the clock moves, so only the refresh can bring the new text.
    ASSERT_EVENTUALLY_EQ(cell(0)->statusField()->text(), QString::fromUtf8("2 hours ago"));

    list.hide();
    EXPECT_FALSE(list.isRefreshing());
    environment.clock.time += std::chrono::hours(3);
    // 100 ms are five intervals of 20 ms: a refresh still running would have turned the text into
    // "5 hours ago".
    QTest::qWait(100);
    EXPECT_EQ(cell(0)->statusField()->text(), "2 hours ago");

    // Each appearance loads again and redraws at once, before the first interval ends.
    list.setRefreshInterval(std::chrono::hours(1));
    list.show();
    EXPECT_TRUE(list.isRefreshing());
    EXPECT_EQ(count("loadRepositories()"), 2u);
    ASSERT_EVENTUALLY_EQ(cell(0)->statusField()->text(), QString::fromUtf8("5 hours ago"));
}

TEST_F(RepositoryListTest, NamesAreShownLiterally) {
    listIn(environment.state, listedRepository("<b>bold</b> & co"));
    ASSERT_NO_FATAL_FAILURE(showLoaded());
    // Three repositories and the add row; the less-than sign sorts ahead of the letters, so the
    // new name is in row 0.
    ASSERT_EQ(list.tableView()->numberOfRows(), 4);
    ASSERT_NE(cell(0), nullptr);
    EXPECT_EQ(cell(0)->nameField()->text(), "<b>bold</b> & co");
    EXPECT_EQ(cell(0)->nameField()->textFormat(), Qt::PlainText);
    // Tooltips may be read as rich text, so the name is escaped there, unlike in the plain-text
    // label.
    EXPECT_TRUE(cell(0)->nameField()->toolTip().contains("&lt;b&gt;bold&lt;/b&gt; &amp; co"));
}

TEST_F(RepositoryListTest, ALongNameEndsInAnEllipsisWithinTheRow) {
    const std::string longName = "a repository with a name far too long for the sidebar of the window";
    listIn(environment.state, listedRepository(longName, 1));
    ASSERT_NO_FATAL_FAILURE(showLoaded());
    auto* longCell = cell(0);
    ASSERT_NE(longCell, nullptr);
    // name() keeps the whole name while the label's text is shortened.
    ASSERT_EQ(longCell->name().toStdString(), longName);
    EXPECT_TRUE(longCell->nameField()->text().endsWith(QChar(0x2026)));
    // Measured in the label's own font, since an ellipsis alone would not prove that the shortened
    // text fits.
    EXPECT_LE(longCell->nameField()->fontMetrics().horizontalAdvance(longCell->nameField()->text()),
              longCell->nameField()->width());
    EXPECT_TRUE(longCell->nameField()->toolTip().contains(QString::fromStdString(longName)));
    EXPECT_LE(longCell->imageView()->geometry().right(), longCell->width());
}

TEST_F(RepositoryListTest, ComingBackFromTheTaskBarIsNoNewAppearance) {
    ASSERT_NO_FATAL_FAILURE(showLoaded());
    ASSERT_EQ(count("loadRepositories()"), 1u);
    // What the window system sends when the window is minimised and brought back (sendEvent
    // would mark them as the program's own).
    QHideEvent minimised;
    QSpontaneKeyEvent::setSpontaneous(&minimised);
    QApplication::instance()->notify(&list, &minimised);
    QShowEvent restored;
    QSpontaneKeyEvent::setSpontaneous(&restored);
    QApplication::instance()->notify(&list, &restored);
    // Handled like hide() and show(), the two events would have given a second load.
    EXPECT_EQ(count("loadRepositories()"), 1u);
    EXPECT_TRUE(list.isRefreshing());
}
