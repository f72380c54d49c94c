/*
 * Drives the ref pop-up as a real Qt combo box, checking its rows, keyboard use and reaction to
 * events. A user's choice goes from the combo box to the state as a new head and one posted event,
 * which then comes back to the pop-up as a plain selection. The tests keep these two directions
 * apart: a selection made by code or by an event must not post, or the round trip would never end.
 */
#include "ui/RefsPopUp.h"

#include "ui/testing/FakeUIEnvironment.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const std::string commitID = "0123456789abcdef0123456789abcdef01234567";

// A selected repository with two branches and a tag. The head is "dev", which sorts before "main",
// so the pop-up starts on row 1 and one Down key reaches "main".
struct PopUpFixture {
    FakeUIEnvironment environment;

    PopUpFixture() {
        environment.state.selected->url = "git://localhost/demo";
        environment.state.selected->refs = {
            {"refs/heads/main", commitID}, {"refs/heads/dev", commitID}, {"refs/tags/v1", commitID}};
        environment.state.selected->state.head = "ref: refs/heads/dev";
    }
};

TEST(RefsPopUp, ShowsHeadersSeparatorsAndTheHead) {
    PopUpFixture fixture;
    RefsPopUp popUp(fixture.environment.context());
    // Watches the model for broken row, index or signal behaviour while the test runs, and aborts
    // at the first breach.
    QAbstractItemModelTester tester(popUp.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(popUp.count(), 6);
    const QStringList texts = {"Branches", "dev", "main", "", "Tags", "v1"};
    for (int i = 0; i < popUp.count(); ++i) EXPECT_EQ(popUp.itemText(i), texts[i]) << i;
    // Whether a row is enabled and which font it has are properties of the standard model's items,
    // so the test needs the model's concrete type.
    auto* items = qobject_cast<QStandardItemModel*>(popUp.model());
    ASSERT_TRUE(items);
    for (int header : {0, 4}) {
        EXPECT_FALSE(items->item(header)->isEnabled());
        EXPECT_TRUE(items->item(header)->font().bold());
        EXPECT_EQ(items->item(header)->font(), popUp.headerFont());
    }
    // Being disabled is what keeps headers and separators from being chosen and makes the arrow
    // keys pass over them.
    EXPECT_FALSE(items->item(3)->isEnabled());
    EXPECT_TRUE(items->item(1)->isEnabled());
    EXPECT_EQ(popUp.itemData(5, Qt::UserRole).toInt(), RefsMenu::tagTag);
    EXPECT_EQ(popUp.currentText(), "dev");
}

TEST(RefsPopUp, AKeyboardChoicePostsBranchSelectedOnce) {
    PopUpFixture fixture;
    RefsPopUp popUp(fixture.environment.context());
    popUp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popUp));
    popUp.setFocus();
    // On a closed combo box the Down key moves to the next enabled row and counts as a user's
    // choice, just as a click in the list does.
    QTest::keyClick(&popUp, Qt::Key_Down);
    EXPECT_EQ(popUp.currentText(), "main");
    ASSERT_EQ(fixture.environment.state.posted.size(), 1u);
    ASSERT_TRUE(fixture.environment.state.posted[0].get<Event::BranchSelected>());
    EXPECT_EQ(fixture.environment.state.posted[0].get<Event::BranchSelected>()->name, "main");
    EXPECT_EQ(fixture.environment.state.selected->state.head, "ref: refs/heads/main");
    // The event comes back to the pop-up, which selects the branch again without posting.
    QTRY_COMPARE(popUp.currentText(), QString("main"));
    // A second post would come only from the returning event, so the event loop gets some time
    // before the count is checked again.
    QTest::qWait(20);
    EXPECT_EQ(fixture.environment.state.posted.size(), 1u);

    // Down again skips the separator and the header: the tag.
    QTest::keyClick(&popUp, Qt::Key_Down);
    EXPECT_EQ(popUp.currentText(), "v1");
    ASSERT_EQ(fixture.environment.state.posted.size(), 2u);
    EXPECT_EQ(fixture.environment.state.posted[1].get<Event::TagSelected>()->name, "v1");
    EXPECT_EQ(fixture.environment.state.selected->state.head, "ref: refs/tags/v1");
}

TEST(RefsPopUp, ProgrammaticSelectionPostsNothing) {
    PopUpFixture fixture;
    RefsPopUp popUp(fixture.environment.context());
    // Qt emits this signal for choices made by the user, not for changes made by code, which is
    // why a pop-up can post from it without echoing events.
    QSignalSpy activated(&popUp, &QComboBox::activated);
    popUp.setCurrentIndex(2);
    auto delegates = fixture.environment.state.liveDelegates();
    // The pop-up is the one delegate alive. Calling it directly skips the bus, so each result can
    // be checked at once.
    ASSERT_EQ(delegates.size(), 1u);
    delegates[0]->handle(Event::TagSelected{"v1"});
    EXPECT_EQ(popUp.currentText(), "v1");
    delegates[0]->handle(Event::CommitSelected{commitID});
    EXPECT_EQ(popUp.currentText(), "0123456");
    // The commit section comes last: its header is next to last and the commit itself is the final
    // row.
    EXPECT_EQ(popUp.itemText(popUp.count() - 2), "Commits");
    // Neither the events nor setCurrentIndex() wrote the head, so a reload goes back to "dev".
    delegates[0]->handle(Event::RepositorySelected{"git://localhost/demo"});
    EXPECT_EQ(popUp.currentText(), "dev");
    EXPECT_EQ(activated.count(), 0);
    EXPECT_TRUE(fixture.environment.state.posted.empty());
}

TEST(RefsPopUp, NamesShowLiterally) {
    PopUpFixture fixture;
    // The name has markup and an ampersand, which Qt widgets may take as rich text or a shortcut
    // mark. Row 1 is the branch, after the header.
    fixture.environment.state.selected->refs = {{"refs/heads/<b>x</b>&y", commitID}};
    fixture.environment.state.selected->state.head = "ref: refs/heads/<b>x</b>&y";
    RefsPopUp popUp(fixture.environment.context());
    EXPECT_EQ(popUp.currentText(), "<b>x</b>&y");
    EXPECT_EQ(popUp.itemData(1, Qt::DisplayRole).toString(), "<b>x</b>&y");
}

} // namespace
