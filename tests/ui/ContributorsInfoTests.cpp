/*
 * Runs the contributors tab in a shown window and drives it as a user would, with mouse, keys and
 * menu actions. A fake environment takes the place of the app state, the desktop's applications
 * and the clipboard; results are read from the widgets, the state's log of calls, the opened URLs
 * or the clipboard. A test arranges the environment, calls open(), and then acts. Posted events
 * arrive later through the event loop, so checks after a post poll or wait.
 */
#include "ui/ContributorInfoCells.h"
#include "ui/ContributorsInfo.h"
#include "ui/ContributorsPresenter.h"
#include "ui/Scenes.h"
#include "ui/SharingPopUp.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/support/Contributors.h"
#include "ui/support/MenuActions.h"
#include "ui/support/QtPrinters.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace contributors;

namespace {

/// The tab in a plain window, as the repository view's tab host would hold it.
class ContributorsInfoTest : public ::testing::Test {
protected:
    // Gives rows 0 to 2 as the owner Alice, pending Bob and accepted Carol, with the invite row at
    // 3. The view is not built yet, so a test can still replace the repository or the applications
    // before open(). Without the mailto entry the invite menu lists "Copy Link" alone.
    void SetUp() override {
        environment.workspace.applications.insert("mailto", InstalledApplication{"Mail", "mail.desktop", {}});
        environment.state.selected =
            ownRepository({owner(), pending("bob@example.com"), accepted("Carol", "carol@example.com")});
    }

    void open() {
        window.resize(520, 400);
        auto* layout = new QVBoxLayout(&window);
        view = new ContributorsInfo(environment.context(), &window);
        layout->addWidget(view);
        window.show();
        // Children report isVisible() only once the window is shown, which later checks depend on.
        // A failed ASSERT in this helper ends open() but not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    KeyDownTableView& table() const { return *view->tableView(); }
    template <typename Cell>
    Cell* cell(int row) const {
        // The cast yields null when the row holds another kind of cell, so a null check tells
        // which kind is there.
        return dynamic_cast<Cell*>(table().cellForRow(row));
    }
    ContributorInfoInviteFormCell* form() const {
        // The button and the form take turns in the last row, so this gives null while the button
        // is shown. The tests fetch the form anew at each use, since a reload swaps it for the
        // button.
        return cell<ContributorInfoInviteFormCell>(table().numberOfRows() - 1);
    }

    void clickInvite() {
        auto* button = cell<ContributorInfoShowInviteFormCell>(table().numberOfRows() - 1);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button->button(), Qt::LeftButton);
        ASSERT_NE(form(), nullptr);
    }

    // Declared before the window so that it is destroyed after it: the window deletes the view,
    // its child, which was given this environment's context.
    FakeUIEnvironment environment;
    QWidget window;
    ContributorsInfo* view = nullptr;
};

} // namespace

TEST(ContributorsInfoScene, IsRegisteredUnderItsName) {
    FakeUIEnvironment environment;
    registerScenes(environment.scenes);
    std::unique_ptr<ContributorsInfo> view(
        environment.scenes.instantiateController<ContributorsInfo>(environment.context()));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(environment.scenes.contains("ContributorsInfo"));
}

TEST_F(ContributorsInfoTest, TheOwnerSeesEveryParticipantThenTheInviteButton) {
    open();
    EXPECT_EQ(environment.state.calls.front(), "registerDelegate");
    ASSERT_EQ(table().numberOfRows(), 4);
    auto* alice = cell<ContributorInfoParticipantCell>(0);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->nameField()->text(), "Alice");
    // Plain text keeps markup in a name from being rendered; by default a QLabel guesses the
    // format from the text.
    EXPECT_EQ(alice->nameField()->textFormat(), Qt::PlainText);
    EXPECT_EQ(alice->contactField()->text(), "alice@example.com");
    EXPECT_TRUE(alice->contactField()->isVisible());
    EXPECT_EQ(alice->statusField()->text(), "owner");
    EXPECT_FALSE(alice->warningView()->isVisible());
    EXPECT_FALSE(alice->actionPopUp()->isVisible());

    auto* bob = cell<ContributorInfoParticipantCell>(1);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->nameField()->text(), "bob@example.com");
    EXPECT_FALSE(bob->contactField()->isVisible());
    EXPECT_EQ(bob->statusField()->text(), "pending");
    EXPECT_TRUE(bob->actionPopUp()->isVisible());
    EXPECT_EQ(cell<ContributorInfoParticipantCell>(2)->statusField()->text(), "accepted");
    ASSERT_NE(cell<ContributorInfoShowInviteFormCell>(3), nullptr);
}

TEST_F(ContributorsInfoTest, APendingParticipantsMenuResendsOrDeletesAnAcceptedOneOnlyDeletes) {
    open();
    const QMenu& pendingMenu = *cell<ContributorInfoParticipantCell>(1)->actionPopUp()->menu();
    EXPECT_EQ(titlesOf(pendingMenu), (QStringList{"Resend invitation", "Email", "Copy Link", "---", "Delete"}));
    const QMenu& acceptedMenu = *cell<ContributorInfoParticipantCell>(2)->actionPopUp()->menu();
    EXPECT_EQ(titlesOf(acceptedMenu), QStringList{"Delete"});

    // Resending goes to the pending address; deleting removes that participant.
    actionTitled(pendingMenu, "Email")->trigger();
    ASSERT_EQ(environment.workspace.openedUrls.size(), 1);
    EXPECT_EQ(environment.workspace.openedUrls.front().path(), "bob@example.com");
    // Resending runs the same path as a first invitation: a mail URL is opened, then the address
    // is passed to addContributor() again.
    EXPECT_EQ(environment.state.calls.back(), "addContributor(bob@example.com, git://localhost/demo)");
    actionTitled(acceptedMenu, "Delete")->trigger();
    EXPECT_EQ(environment.state.calls.back(), "removeContributor(carol@example.com, git://localhost/demo)");
}

TEST_F(ContributorsInfoTest, AReusedCellOffersNoEarlierParticipantsInvitation) {
    open();
    // Bob accepts: the reload hands his cell back configured for an accepted participant.
    environment.state.selected->participants[1] = accepted("Bob", "bob@example.com");
    environment.state.post(Event::RepositoryModified{environment.state.selected->url});
    // The post is delivered later. The macro looks the cell up again on each try, so it does not
    // matter whether the reload keeps or replaces it.
    QTRY_COMPARE(cell<ContributorInfoParticipantCell>(1)->statusField()->text(), QString("accepted"));
    SharingPopUp& menu = *cell<ContributorInfoParticipantCell>(1)->actionPopUp();
    EXPECT_EQ(titlesOf(*menu.menu()), QStringList{"Delete"});
    // These two belong to an invitation. Left over from pending Bob, they would tie the accepted
    // row to his old one.
    EXPECT_EQ(menu.email, std::nullopt);
    EXPECT_EQ(menu.header, std::nullopt);
}

TEST_F(ContributorsInfoTest, ARepositoryOfAnotherOwnerHasNoInviteRowMenusOrRowActions) {
    environment.state.selected = sharedRepository({owner(), accepted("Bob", "bob@example.com")});
    open();
    ASSERT_EQ(table().numberOfRows(), 2);
    for (int row = 0; row < 2; ++row) {
        ASSERT_NE(cell<ContributorInfoParticipantCell>(row), nullptr);
        EXPECT_FALSE(cell<ContributorInfoParticipantCell>(row)->actionPopUp()->isVisible());
        EXPECT_TRUE(view->rowActions(row, view).isEmpty());
    }
    table().selectRow(1);
    table().setFocus();
    // In an own repository this key press would remove Bob. Here the log must keep its single
    // entry from opening the view.
    QTest::keyClick(&table(), Qt::Key_Delete);
    EXPECT_EQ(environment.state.calls, std::vector<std::string>{"registerDelegate"});
}

TEST_F(ContributorsInfoTest, ARowActionDeletesAContributorButNeverTheOwner) {
    open();
    EXPECT_TRUE(view->rowActions(0, view).isEmpty());
    EXPECT_TRUE(view->rowActions(3, view).isEmpty());
    const QList<QAction*> actions = view->rowActions(2, view);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.front()->text(), "Delete");
    actions.front()->trigger();
    EXPECT_EQ(environment.state.calls.back(), "removeContributor(carol@example.com, git://localhost/demo)");
    // Deleting the actions here is fine even if the view is their parent, since a QObject leaves
    // its parent when it is destroyed.
    qDeleteAll(actions);
}

TEST_F(ContributorsInfoTest, TheDeleteKeyRemovesTheSelectedContributor) {
    open();
    EXPECT_FALSE(table().delegate()->shouldSelectRow(table(), 3));
    table().selectRow(1);
    table().setFocus();
    QTest::keyClick(&table(), Qt::Key_Delete);
    EXPECT_EQ(environment.state.calls.back(), "removeContributor(bob@example.com, git://localhost/demo)");
    // The first key press logged one removal. With the owner selected the second press must add
    // none, so the count stays at 1.
    table().selectRow(0);
    QTest::keyClick(&table(), Qt::Key_Delete);
    EXPECT_EQ(std::count_if(environment.state.calls.begin(), environment.state.calls.end(),
                            [](const std::string& call) { return call.starts_with("removeContributor"); }),
              1);
}

TEST_F(ContributorsInfoTest, TheInviteButtonShowsTheFormWithTheTypingFocusInTheField) {
    open();
    // hasFocus() is true only in the active window, so without this step the focus check below
    // could not succeed.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    clickInvite();
    EXPECT_TRUE(view->presenter().showInvitationDetails());
    QTRY_VERIFY(form()->emailTextField()->hasFocus());
    EXPECT_TRUE(form()->emailTextField()->text().isEmpty());
    EXPECT_FALSE(form()->invitePopUp()->isEnabled());
    EXPECT_EQ(titlesOf(*form()->invitePopUp()->menu()), (QStringList{"Email", "Copy Link"}));
}

TEST_F(ContributorsInfoTest, OnlyATrimmedNonEmptyAddressEnablesTheInvitation) {
    open();
    clickInvite();
    QLineEdit& field = *form()->emailTextField();
    QTest::keyClicks(&field, "   ");
    EXPECT_FALSE(form()->invitePopUp()->isEnabled());
    QTest::keyClicks(&field, "dan@example.com ");
    EXPECT_TRUE(form()->invitePopUp()->isEnabled());
    EXPECT_EQ(form()->invitePopUp()->email, "dan@example.com");
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_FALSE(form()->invitePopUp()->isEnabled());
}

TEST_F(ContributorsInfoTest, ReopeningTheFormListsEachServiceOnce) {
    open();
    // Services would pile up if reopening appended them to a kept menu. Each round opens the form,
    // then a posted event closes it and brings the button back to row 3.
    for (int time = 0; time < 3; ++time) {
        clickInvite();
        QTest::keyClicks(form()->emailTextField(), "half typed");
        EXPECT_EQ(titlesOf(*form()->invitePopUp()->menu()), (QStringList{"Email", "Copy Link"})) << time;
        environment.state.post(Event::ParticipantsModified{});
        QTRY_VERIFY(cell<ContributorInfoShowInviteFormCell>(3) != nullptr);
    }
    // Asked for again, the form is fresh.
    clickInvite();
    EXPECT_TRUE(form()->emailTextField()->text().isEmpty());
    EXPECT_FALSE(form()->invitePopUp()->isEnabled());
}

TEST_F(ContributorsInfoTest, MailThatTheDesktopTakesAddsTheContributor) {
    open();
    clickInvite();
    QTest::keyClicks(form()->emailTextField(), "dan@example.com");
    actionTitled(*form()->invitePopUp()->menu(), "Email")->trigger();
    ASSERT_EQ(environment.workspace.openedUrls.size(), 1);
    EXPECT_EQ(environment.workspace.openedUrls.front().path(), "dan@example.com");
    EXPECT_EQ(environment.state.calls.back(), "addContributor(dan@example.com, git://localhost/demo)");
}

TEST_F(ContributorsInfoTest, MailThatNoApplicationTakesAddsNobody) {
    environment.workspace.opens = false;
    open();
    clickInvite();
    QTest::keyClicks(form()->emailTextField(), "dan@example.com");
    actionTitled(*form()->invitePopUp()->menu(), "Email")->trigger();
    // The URL was handed over and refused. The contributor is added only when the desktop takes
    // the mail, so the log ends with the error instead.
    EXPECT_EQ(environment.workspace.openedUrls.size(), 1);
    for (const std::string& call : environment.state.calls) EXPECT_FALSE(call.starts_with("addContributor")) << call;
    EXPECT_TRUE(environment.state.calls.back().starts_with("reportError(Failed to invite"))
        << environment.state.calls.back();
}

TEST_F(ContributorsInfoTest, CopyLinkLeavesTheLinkOnTheClipboardAndAddsTheContributor) {
    environment.workspace.applications.clear();
    open();
    clickInvite();
    QTest::keyClicks(form()->emailTextField(), "dan@example.com");
    ASSERT_EQ(titlesOf(*form()->invitePopUp()->menu()), QStringList{"Copy Link"});
    actionTitled(*form()->invitePopUp()->menu(), "Copy Link")->trigger();
    EXPECT_EQ(environment.clipboard.text(), QString::fromStdString(shareLink));
    EXPECT_EQ(environment.state.calls.back(), "addContributor(dan@example.com, git://localhost/demo)");
}

TEST_F(ContributorsInfoTest, APushToAnotherRepositoryKeepsAHalfTypedInvitationAndTheScroll) {
    for (int i = 0; i < 20; ++i)
        environment.state.selected->participants.push_back(pending("p" + std::to_string(i) + "@example.com"));
    open();
    // Twenty more participants make 23, plus the invite row, so last is 23 and the list is taller
    // than the window.
    const int last = table().numberOfRows() - 1;
    table().scrollRowToVisible(last);
    clickInvite();
    QTest::keyClicks(form()->emailTextField(), "dan@exa");
    const int scrolled = table().verticalScrollBar()->value();
    // At 0 the check after the events would pass even if a reload had jumped to the top.
    ASSERT_GT(scrolled, 0);

    environment.state.post(Event::RepositoryModified{"git://localhost/other"});
    environment.state.post(Event::ObjectsLoaded{{"x"}});
    // Nothing is expected to happen, so there is no condition to poll for. The pause gives both
    // posted events time to arrive.
    QTest::qWait(50);
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(form()->emailTextField()->text(), "dan@exa");
    EXPECT_EQ(table().verticalScrollBar()->value(), scrolled);

    // A change of the selected repository itself closes the form and goes back to the top.
    environment.state.post(Event::RepositoryModified{environment.state.selected->url});
    QTRY_COMPARE(table().verticalScrollBar()->value(), 0);
    EXPECT_FALSE(view->presenter().showInvitationDetails());
}

TEST_F(ContributorsInfoTest, AParticipantWithoutAnAccountShowsTheWarning) {
    // The last field says whether the participant has an account. It must be false for the
    // warning; unset, as for someone invited just now, does not bring it up.
    environment.state.selected = ownRepository(
        {owner(), participant({std::nullopt, "x@example.com", false, Participant::Status::pending, false})});
    open();
    auto* row = cell<ContributorInfoParticipantCell>(1);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->warningView()->isVisible());
    EXPECT_TRUE(row->warningView()->toolTip().contains("User does not have an iCloud account"));
    EXPECT_FALSE(row->warningView()->pixmap().isNull());
}

TEST_F(ContributorsInfoTest, TheContextMenuOfAContributorsRowOffersDelete) {
    open();
    const auto menuAfterRightClickOn = [&](int row) -> QMenu* {
        QWidget* target = table().cellForRow(row);
        const QPoint inside(20, 20);
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, target->mapToGlobal(inside));
        // The event goes to the cell under the pointer, as a real right click would. The search
        // can follow directly because sendEvent() returns while the menu is still open.
        QApplication::sendEvent(target, &event);
        // Looking at direct children alone keeps menus nested deeper, such as those inside the
        // cells, from being taken for the context menu.
        for (QMenu* menu : view->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
            if (menu->isVisible()) return menu;
        }
        return nullptr;
    };
    // The owner's row is tried first, while no menu from an earlier click can still be visible and
    // be found instead.
    EXPECT_EQ(menuAfterRightClickOn(0), nullptr);
    QMenu* menu = menuAfterRightClickOn(1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titlesOf(*menu), QStringList{"Delete"});
    menu->actions().front()->trigger();
    EXPECT_EQ(environment.state.calls.back(), "removeContributor(bob@example.com, git://localhost/demo)");
}
