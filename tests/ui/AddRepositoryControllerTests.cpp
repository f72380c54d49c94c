/*
 * Drives the sheet for creating or joining a repository with simulated keys and clicks, against a
 * fake environment instead of a real back end. Each test fills the fake clipboard if it needs one,
 * opens the sheet through OpenSheet, acts on its widgets, then checks what they show and which
 * calls the fake state recorded. The environment is declared before OpenSheet, so it is destroyed
 * after the window and outlives the sheet that holds its context.
 */
#include "ui/AddRepositoryController.h"

#include "ui/kit/ActionButton.h"
#include "ui/testing/FakeUIEnvironment.h"

#include "support/QuotedName.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// The part after # is the repository name: the join label shows "proj" from it.
const QString shareLink = QStringLiteral("cloudkit-local://share/0123456789abcdef0123456789abcdef#proj");

/// A sheet over a window, opened as the main window opens it.
struct OpenSheet {
    explicit OpenSheet(FakeUIEnvironment& environment, int tab = 0) {
        window.resize(800, 500);
        window.show();
        sheet = new AddRepositoryController(environment.context(), &window);
        // The tab is set before open(), and it is only a wish: a share link on the clipboard
        // overrides it.
        sheet->selectedTab = tab;
        sheet->open();
        // EXPECT, since gtest's fatal assertions cannot be used in a constructor; when the sheet
        // is not exposed, the test body still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }
    QWidget window;
    // Tests read isVisible() through this pointer after the sheet has closed, so closing must not
    // delete it at once.
    AddRepositoryController* sheet;
};

} // namespace

TEST(AddRepositoryController, OpensOnTheAskedTabWithoutAShareLinkOnTheClipboard) {
    for (int tab : {0, 1}) {
        FakeUIEnvironment environment;
        environment.clipboard.setText("hello");
        OpenSheet open(environment, tab);
        EXPECT_EQ(open.sheet->tabView()->currentIndex(), tab);
        EXPECT_TRUE(open.sheet->tabButton(tab)->isChecked());
        EXPECT_EQ(open.sheet->joinURLField()->text(), "");
        EXPECT_EQ(open.sheet->joinURLLabel()->text(), "Join a repository");
        // In Qt isVisible() is true only while the ancestors are shown too, so such checks need
        // the sheet opened first.
        EXPECT_EQ(open.sheet->createButton()->isVisible(), tab == 0);
        EXPECT_EQ(open.sheet->joinButton()->isVisible(), tab == 1);
        EXPECT_FALSE(open.sheet->createGitURLField()->isVisible());
    }
}

TEST(AddRepositoryController, AShareLinkOnTheClipboardOpensTheJoinTabFilledIn) {
    FakeUIEnvironment environment;
    // The link must be there before the sheet opens. The spaces and line end around it test the
    // trimming: the field later holds the bare link.
    environment.clipboard.setText("  " + shareLink + "\n");
    OpenSheet open(environment, 0);
    EXPECT_EQ(open.sheet->tabView()->currentIndex(), 1);
    EXPECT_TRUE(open.sheet->tabButton(1)->isChecked());
    EXPECT_FALSE(open.sheet->tabButton(0)->isChecked());
    EXPECT_EQ(open.sheet->joinURLField()->text(), shareLink);
    EXPECT_EQ(open.sheet->joinURLLabel()->text(), "Join repository " + quotedName("proj") + ".");
    EXPECT_EQ(open.sheet->joinURLLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(open.sheet->joinButton()->isVisible());
}

TEST(AddRepositoryController, TypingANameShowsItsEncodedURL) {
    FakeUIEnvironment environment;
    OpenSheet open(environment, 0);
    // The leading space is dropped and the inner one encoded, so " my repo" ends as my%20repo.
    QTest::keyClicks(open.sheet->createNameField(), " my repo");
    EXPECT_TRUE(open.sheet->createGitURLLabel()->isVisible());
    EXPECT_TRUE(open.sheet->createGitURLField()->isVisible());
    EXPECT_EQ(open.sheet->createGitURLField()->text(), "git://localhost/my%20repo");
    QTest::keyClicks(open.sheet->createNameField(), "/x");
    // The same field carries the error in place of a URL, so it stays visible for a bad name and
    // hides only for a blank one.
    EXPECT_EQ(open.sheet->createGitURLField()->text(), "Name can not contain /");
    open.sheet->createNameField()->setText("   ");
    EXPECT_FALSE(open.sheet->createGitURLField()->isVisible());
    EXPECT_FALSE(open.sheet->createGitURLLabel()->isVisible());
}

TEST(AddRepositoryController, CreateRefusesANameWithASlashOrOfSpacesAndKeepsTheSheet) {
    for (const char* name : {"a/b", "   "}) {
        FakeUIEnvironment environment;
        OpenSheet open(environment, 0);
        QTest::keyClicks(open.sheet->createNameField(), name);
        QTest::mouseClick(open.sheet->createButton(), Qt::LeftButton);
        // Return is tried on the same sheet, which the refused click has left open.
        QTest::keyClick(open.sheet->createNameField(), Qt::Key_Return);
        EXPECT_TRUE(open.sheet->isVisible()) << name;
        EXPECT_TRUE(environment.state.calls.empty()) << name;
    }
}

TEST(AddRepositoryController, CreateHandsTheTrimmedNameOverAndCloses) {
    const struct {
        const char* how;
        std::function<void(AddRepositoryController&)> create;
    } ways[] = {
        {"button", [](AddRepositoryController& sheet) { QTest::mouseClick(sheet.createButton(), Qt::LeftButton); }},
        {"return", [](AddRepositoryController& sheet) { QTest::keyClick(sheet.createNameField(), Qt::Key_Return); }},
    };
    // Each way gets a sheet of its own, because a successful create closes it.
    for (const auto& way : ways) {
        FakeUIEnvironment environment;
        OpenSheet open(environment, 0);
        QTest::keyClicks(open.sheet->createNameField(), " demo ");
        way.create(*open.sheet);
        // Comparing the whole list also catches a name handed over twice, for example if Return
        // set off both the field and a default button.
        EXPECT_EQ(environment.state.calls, std::vector<std::string>{"createRepository(demo)"}) << way.how;
        EXPECT_FALSE(open.sheet->isVisible()) << way.how;
    }
}

TEST(AddRepositoryController, JoinNeedsAURLAndHandsTheTrimmedLinkOver) {
    FakeUIEnvironment environment;
    OpenSheet open(environment, 1);
    QTest::mouseClick(open.sheet->joinButton(), Qt::LeftButton);
    EXPECT_TRUE(open.sheet->isVisible());
    EXPECT_TRUE(environment.state.calls.empty());

    QTest::keyClicks(open.sheet->joinURLField(), " " + shareLink + " ");
    EXPECT_EQ(open.sheet->joinURLLabel()->text(), "Join repository " + quotedName("proj") + ".");
    QTest::mouseClick(open.sheet->joinButton(), Qt::LeftButton);
    EXPECT_EQ(environment.state.calls, std::vector<std::string>{"joinRepository(" + shareLink.toStdString() + ")"});
    EXPECT_FALSE(open.sheet->isVisible());
}

TEST(AddRepositoryController, CancelClosesWithoutAnyCall) {
    FakeUIEnvironment environment;
    OpenSheet open(environment, 0);
    // The name is a valid one, so the empty call list below is due to cancelling and not to a
    // refused name.
    QTest::keyClicks(open.sheet->createNameField(), "demo");
    QTest::mouseClick(open.sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(open.sheet->isVisible());
    EXPECT_TRUE(environment.state.calls.empty());
}

TEST(AddRepositoryController, TheTabButtonsSwitchThePage) {
    FakeUIEnvironment environment;
    OpenSheet open(environment, 0);
    QTest::mouseClick(open.sheet->tabButton(1), Qt::LeftButton);
    EXPECT_EQ(open.sheet->tabView()->currentIndex(), 1);
    EXPECT_TRUE(open.sheet->joinButton()->isVisible());
    EXPECT_FALSE(open.sheet->createButton()->isVisible());
    QTest::mouseClick(open.sheet->tabButton(0), Qt::LeftButton);
    EXPECT_EQ(open.sheet->tabView()->currentIndex(), 0);
    EXPECT_TRUE(open.sheet->tabButton(0)->isChecked());
    EXPECT_TRUE(open.sheet->createButton()->isVisible());
}
