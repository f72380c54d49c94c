/*
 * Posts events to the fake app state and checks which dialogs the main window opens for them, what
 * they say and which calls their buttons make on the app state. Posted events reach the window
 * through the event loop, so their dialogs are polled for, while methods called on the window
 * directly show theirs at once. The app state records its calls in a list, which the tests compare
 * as a whole and clear where earlier entries would get in the way.
 */
#include "ui/MainWindowController.h"

#include "Core/TextError.h"
#include "cloud/Repository.h"
#include "platform/cloudkit/CKContainer.h"
#include "ui/AccountDialog.h"
#include "ui/AddRepositoryController.h"
#include "ui/MainSplitViewController.h"
#include "ui/kit/ActionAlert.h"
#include "ui/kit/ActionButton.h"
#include "ui/support/RepositoryFixtures.h"
#include "ui/testing/FakeUIEnvironment.h"

#include "support/QuotedName.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace {

template <typename Dialog>
Dialog* openDialog(QWidget& window) {
    // A closed dialog can remain a child of the window until it is deleted, so just a visible one
    // counts. Null means that none is open, which is also what tests wait for after closing one.
    for (Dialog* dialog : window.findChildren<Dialog*>()) {
        if (dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Compares the whole text, and gives null when no button has that title.
QPushButton* buttonTitled(ActionAlert& alert, const QString& title) {
    for (QPushButton* button : alert.buttons()) {
        if (button->text() == title) return button;
    }
    return nullptr;
}

class MainWindowControllerTest : public ::testing::Test {
protected:
    // Here and not in a constructor, because the ASSERT macros need a function returning void. The
    // window is on screen before the test body clicks in its dialogs.
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Lists the repository in the app state as well, and returns the shared object so that a test
    // can still change it.
    std::shared_ptr<Repository> repository(const std::string& name) {
        auto made = placeholderRepository(name);
        listIn(environment.state, made);
        return made;
    }

    // The window is built from the environment's context, so the environment has to be declared
    // first; it is then also destroyed last.
    FakeUIEnvironment environment;
    MainWindowController window{environment.context()};
};

} // namespace

TEST_F(MainWindowControllerTest, IsTitledAndListensToTheBus) {
    EXPECT_EQ(window.windowTitle(), "Vorlane");
    // The whole list is compared, so creating and showing the window must do nothing but register,
    // and that once.
    EXPECT_EQ(environment.state.calls, std::vector<std::string>{"registerDelegate"});
    EXPECT_EQ(environment.state.liveDelegates().size(), 1u);
    ASSERT_TRUE(window.splitViewController());
    EXPECT_EQ(window.centralWidget(), window.splitViewController());
}

TEST_F(MainWindowControllerTest, DeleteConfirmationDeletesOnlyOnDelete) {
    for (const QString& choice : {QStringLiteral("Cancel"), QStringLiteral("Delete")}) {
        // Drops the registration from setting up and, in the second round, whatever the first one
        // recorded, so the list holds just what this choice caused.
        environment.state.calls.clear();
        auto demo = repository("demo");
        environment.state.post(Event::ShowConfirmDeleteRepository{demo});
        ActionAlert* alert = nullptr;
        QTRY_VERIFY((alert = openDialog<ActionAlert>(window)));
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->messageText(), "Are you sure you want to delete " + quotedName("demo") + "?");
        EXPECT_EQ(alert->informativeText(),
                  "All repository data will be deleted from iCloud. Your local repositories will not be affected.");
        // The button at index 0 is the one that the return key presses.
        EXPECT_TRUE(alert->buttons().at(0)->isDefault());
        QTest::mouseClick(buttonTitled(*alert, choice), Qt::LeftButton);
        QTRY_VERIFY(!openDialog<ActionAlert>(window));
        // Cancel must leave the list empty. Delete must make exactly one call, naming the
        // repository by its URL and not by its name.
        const std::vector<std::string> expected = choice == "Delete"
                                                      ? std::vector<std::string>{"deleteRepository(" + demo->url + ")"}
                                                      : std::vector<std::string>{};
        EXPECT_EQ(environment.state.calls, expected) << choice.toStdString();
    }
}

TEST_F(MainWindowControllerTest, DeleteConfirmationOfAJoinedRepositorySaysItOnlyLeaves) {
    auto joined = repository("proj");
    // Changed after the repository was listed; the confirmation looks at the owner when it is
    // asked for.
    joined->owner = "_0123456789abcdef0123456789abcdef";
    window.confirmDeleteRepository(joined);
    ActionAlert* alert = openDialog<ActionAlert>(window);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(),
              "You will leave this shared repository. Its owner's data will not be affected.");
}

TEST_F(MainWindowControllerTest, NamesAndErrorTextsAreShownLiterally) {
    window.confirmDeleteRepository(repository("<b>x</b> & y"));
    ActionAlert* alert = openDialog<ActionAlert>(window);
    ASSERT_TRUE(alert);
    const QString message = "Are you sure you want to delete " + quotedName("<b>x</b> & y") + "?";
    // Stays false if no label carries the message, so the test fails both when the text is missing
    // and when its markup would be interpreted.
    bool shownPlain = false;
    for (QLabel* label : alert->findChildren<QLabel*>()) {
        if (label->text() == message) shownPlain = label->textFormat() == Qt::PlainText;
    }
    EXPECT_TRUE(shownPlain);
    alert->endAlert(1);

    window.showErrorAlert("Failed to create <i>y</i>", std::make_exception_ptr(TextError("<b>x</b>")));
    auto* box = openDialog<QMessageBox>(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // QMessageBox shows the informative text in a label of its own, whose format is looked at
        // here as well as that of the main text above.
        if (label->text() == "<b>x</b>") EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(box->informativeText(), "<b>x</b>");
}

TEST_F(MainWindowControllerTest, ErrorAlertShowsTheErrorUnderTheTextAndItsButtonClosesIt) {
    environment.state.post(
        Event::ShowError{"Failed to load repositories", std::make_exception_ptr(TextError("Network error."))});
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = openDialog<QMessageBox>(window)));
    EXPECT_EQ(box->text(), "Failed to load repositories");
    EXPECT_EQ(box->informativeText(), "Network error.");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_EQ(box->buttons().size(), 1);
    QTest::mouseClick(box->buttons().at(0), Qt::LeftButton);
    QTRY_VERIFY(!openDialog<QMessageBox>(window));
    // Neither showing nor closing the error asks anything of the app state: the registration is
    // still the one entry.
    EXPECT_EQ(environment.state.calls, std::vector<std::string>{"registerDelegate"});
}

TEST_F(MainWindowControllerTest, SignedOutAlertOpensTheAccountSettingsWhichSignIn) {
    QTemporaryDir cloudFolder;
    CKContainer::setUpAccount(cloudFolder.path().toStdString(), "alice", "alice@example.com", {});
    auto cloud = CKContainer::open(cloudFolder.path().toStdString(), "alice");
    // Signed out before the window is built. The test keeps a pointer to the same container, so it
    // can see later whether the dialog has signed the account in again.
    cloud->faults().setSignedOut(true);
    // A second window on the same environment, because the one of the test class was made without
    // a container. Both listen to the same events.
    MainWindowController signedOut(environment.context(), cloud);
    signedOut.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&signedOut));

    environment.state.post(Event::ShowSignedOut{});
    ActionAlert* alert = nullptr;
    QTRY_VERIFY((alert = openDialog<ActionAlert>(signedOut)));
    EXPECT_EQ(alert->messageText(), "You are not signed in to iCloud");
    EXPECT_EQ(alert->informativeText(), "Please sign in to your iCloud account in Account Settings.");
    ASSERT_EQ(alert->buttons().size(), 1u);
    EXPECT_EQ(alert->buttons()[0]->text(), "Open Account Settings");
    // The other window got the event too.
    QTRY_VERIFY(openDialog<ActionAlert>(window));

    QTest::mouseClick(alert->buttons()[0], Qt::LeftButton);
    QTRY_VERIFY(!openDialog<ActionAlert>(signedOut));
    // Not polled for: the account dialog has to be there as soon as the alert is gone.
    AccountDialog* account = openDialog<AccountDialog>(signedOut);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->directoryField()->text(), cloudFolder.path());
    EXPECT_EQ(account->accountField()->text(), "Not signed in");

    // Cleared so that the exact comparison below sees the effects of signing in alone.
    environment.state.calls.clear();
    QTest::mouseClick(account->signInButton(), Qt::LeftButton);
    // Signing in changes three things during the click: the container's state, the account shown
    // in the dialog, and the repositories, which are loaded again.
    EXPECT_FALSE(cloud->faults().signedOut());
    EXPECT_EQ(account->accountField()->text(), "alice (alice@example.com)");
    EXPECT_EQ(environment.state.calls, std::vector<std::string>{"loadRepositories()"});
}

TEST_F(MainWindowControllerTest, ShowMainWindowBringsAHiddenWindowBack) {
    // Closing hides the window but does not destroy it, as it is a member of the test class, and
    // it keeps receiving events.
    window.close();
    EXPECT_FALSE(window.isVisible());
    environment.state.post(Event::ShowMainWindow{});
    QTRY_VERIFY(window.isVisible());
}

TEST_F(MainWindowControllerTest, CreateAndJoinEventsOpenTheSheetOnTheirTab) {
    // The window already exists at this point, so it must look the scene up when the sheet is
    // opened and not when it is built.
    environment.scenes.add<AddRepositoryController>();
    const struct {
        Event event;
        int tab;
    } cases[] = {{Event::ShowCreateRepository{}, 0}, {Event::ShowJoinRepository{}, 1}};
    for (const auto& entry : cases) {
        environment.state.post(entry.event);
        AddRepositoryController* sheet = nullptr;
        QTRY_VERIFY((sheet = openDialog<AddRepositoryController>(window)));
        // The chosen tab is checked both as the controller's value and as the tab on display,
        // which could otherwise drift apart.
        EXPECT_EQ(sheet->selectedTab, entry.tab);
        EXPECT_EQ(sheet->tabView()->currentIndex(), entry.tab);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        // The sheet has to be gone before the next round, or openDialog() would find the old one
        // there.
        QTRY_VERIFY(!openDialog<AddRepositoryController>(window));
    }
}

TEST_F(MainWindowControllerTest, WithoutTheSheetsSceneNothingOpens) {
    window.showAddRepository(0);
    EXPECT_FALSE(openDialog<AddRepositoryController>(window));
    EXPECT_TRUE(window.findChildren<QDialog*>().isEmpty());
}

TEST_F(MainWindowControllerTest, OtherEventsShowNothing) {
    // Closed first, so that its return can serve as a visible mark of the last event.
    window.close();
    environment.state.post(Event::RepositoriesModified{});
    environment.state.post(Event::RepositorySelected{std::nullopt});
    environment.state.post(Event::ShowView{Repository::View::tags});
    // Delivered in order: once the window is back, the others were handled.
    environment.state.post(Event::ShowMainWindow{});
    QTRY_VERIFY(window.isVisible());
    EXPECT_TRUE(window.findChildren<QDialog*>().isEmpty());
}

TEST_F(MainWindowControllerTest, AGoneWindowNoLongerListens) {
    auto other = std::make_unique<MainWindowController>(environment.context());
    EXPECT_EQ(environment.state.liveDelegates().size(), 2u);
    // Destroying the window has to take it off the listeners, or a later event would reach an
    // object that is gone. The one left is the window of the test class.
    other.reset();
    EXPECT_EQ(environment.state.liveDelegates().size(), 1u);
}
