/*
 * An AppDelegate runs against a fake environment that records state calls and posted events
 * instead of carrying them out. Menu actions end in one of these two records, and some of them
 * depend on the repository selected in the state. The tests therefore set the selection, trigger
 * an action and compare both records, so that an unexpected call or event fails as well. The last
 * test goes through a real menu bar to check that key presses reach the same actions.
 */
#include "ui/AppDelegate.h"

#include "cloud/Repository.h"
#include "ui/support/RepositoryFixtures.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <functional>

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    // Puts the repository into the state's list as well as selecting it, so that the selection is
    // also a listed repository.
    void selectRepository(const std::string& name) {
        environment.state.selected = placeholderRepository(name);
        listIn(environment.state, environment.state.selected);
    }

    // Reduces the events to their case numbers, which compare easily but lose the payload; a test
    // that needs the payload reads it with get.
    std::vector<std::size_t> postedCases() const {
        std::vector<std::size_t> cases;
        for (const Event& event : environment.state.posted) cases.push_back(event.index());
        return cases;
    }

    FakeUIEnvironment environment;
    int serverStarts = 0;
    // Declared last because it is built from the environment's context and its callback writes
    // serverStarts; members are destroyed in reverse order, so both outlive it.
    AppDelegate delegate{environment.context(), [this] { ++serverStarts; }};
};

// The conversion from a case to Event lets a table name the expected case by constructing one.
std::size_t caseOf(const Event& event) { return event.index(); }

} // namespace

// Constructing the delegate must not run the start callback; only the end of launching does, and
// it touches neither the state nor the events.
TEST_F(AppDelegateTest, LaunchStartsTheServerOnce) {
    EXPECT_EQ(serverStarts, 0);
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(serverStarts, 1);
    EXPECT_TRUE(environment.state.calls.empty());
    EXPECT_TRUE(environment.state.posted.empty());
}

TEST_F(AppDelegateTest, MenuActionsWithoutASelection) {
    const struct {
        const char* what;
        // A pointer to a member function fits this type, since std::function calls it on the
        // delegate passed as the argument.
        std::function<void(AppDelegate&)> action;
        std::vector<std::string> calls;
        std::vector<std::size_t> posted;
    } cases[] = {
        {"create", &AppDelegate::createRepositoryMenuAction, {}, {caseOf(Event::ShowCreateRepository{})}},
        {"join", &AppDelegate::joinRepositoryMenuAction, {}, {caseOf(Event::ShowJoinRepository{})}},
        {"show", &AppDelegate::showMainWindow, {}, {caseOf(Event::ShowMainWindow{})}},
        {"delete", &AppDelegate::deleteRepositoryMenuAction, {}, {}},
        {"reload", &AppDelegate::reloadRepositoryMenuAction, {"loadRepositories()"}, {}},
        {"reload all", &AppDelegate::reloadAllRepositoriesMenuAction, {"loadRepositories()"}, {}},
    };
    for (const auto& entry : cases) {
        // One delegate and one state serve all rows, so the records of the row before have to go
        // first.
        environment.state.calls.clear();
        environment.state.posted.clear();
        entry.action(delegate);
        EXPECT_EQ(environment.state.calls, entry.calls) << entry.what;
        EXPECT_EQ(postedCases(), entry.posted) << entry.what;
    }
}

// Without a selection, delete does nothing and reload falls back to loading all repositories; with
// one, each acts on that repository.
TEST_F(AppDelegateTest, DeleteAndReloadActOnTheSelectedRepository) {
    selectRepository("demo");
    // The action deletes nothing itself. It posts a request for confirmation that carries the
    // repository, and no state call is made.
    delegate.deleteRepositoryMenuAction();
    ASSERT_EQ(environment.state.posted.size(), 1u);
    const auto* confirm = environment.state.posted[0].get<Event::ShowConfirmDeleteRepository>();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->repository, environment.state.selected);
    EXPECT_TRUE(environment.state.calls.empty());

    delegate.reloadRepositoryMenuAction();
    delegate.reloadAllRepositoriesMenuAction();
    // Nothing was cleared in between, but the calls were empty after the delete, so these two
    // entries come from the two reloads, in order.
    EXPECT_EQ(environment.state.calls,
              (std::vector<std::string>{"reloadRepository(git://localhost/demo)", "loadRepositories()"}));
}

// The argument says whether a window is visible. With one visible the answer is false and nothing
// is posted; otherwise the main window is asked for.
TEST_F(AppDelegateTest, ReopenBringsTheWindowBackOnlyWhenNoneIsVisible) {
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(true));
    EXPECT_TRUE(environment.state.posted.empty());
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(postedCases(), std::vector<std::size_t>{caseOf(Event::ShowMainWindow{})});
}

TEST_F(AppDelegateTest, AShareLinkJoinsThroughTheApplicationState) {
    const std::string link = "cloudkit-local://share/0123456789abcdef0123456789abcdef#proj";
    delegate.userDidAcceptShareLink(link);
    EXPECT_EQ(environment.state.calls, std::vector<std::string>{"joinRepository(" + link + ")"});
}

TEST_F(AppDelegateTest, TheWebsiteItemOpensTheProductPage) {
    // Even with opens set to false, the address is recorded once and no event follows.
    environment.workspace.opens = false;
    delegate.visitWebsiteMenuAction();
    EXPECT_EQ(environment.workspace.openedUrls, QList<QUrl>{AppDelegate::websiteURL});
    EXPECT_TRUE(environment.state.posted.empty());
}

TEST_F(AppDelegateTest, MenusCarryTheActionsAndTheirKeys) {
    QMainWindow window;
    delegate.installMenus(*window.menuBar(), &window);
    window.show();
    // A shortcut fires only while its window is active, so the key presses below would be lost
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    std::map<QString, QKeySequence> keys;
    for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
        // Separators have no text and are skipped. The menus themselves are actions too, which is
        // why "&File" and the others appear in the expected map without a key.
        if (!action->text().isEmpty()) keys[action->text()] = action->shortcut();
    }
    const std::map<QString, QKeySequence> expected{
        {"New Repository…", QKeySequence::New},
        {"Join Repository…", QKeySequence(Qt::CTRL | Qt::Key_J)},
        {"Delete Repository…", QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {"Quit", QKeySequence::Quit},
        {"Reload Repository", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"Reload All Repositories", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {"Main Window", QKeySequence(Qt::CTRL | Qt::Key_0)},
        {"Vorlane Website", QKeySequence()},
        {"About Vorlane", QKeySequence()},
        {"&File", QKeySequence()},
        {"&View", QKeySequence()},
        {"&Window", QKeySequence()},
        {"&Help", QKeySequence()},
    };
    EXPECT_EQ(keys, expected);

    // Nothing is selected here, so Ctrl+R ends in loadRepositories() rather than in the reload of
    // one repository.
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(postedCases(),
              (std::vector<std::size_t>{caseOf(Event::ShowCreateRepository{}), caseOf(Event::ShowJoinRepository{})}));
    EXPECT_EQ(environment.state.calls, std::vector<std::string>{"loadRepositories()"});
}
