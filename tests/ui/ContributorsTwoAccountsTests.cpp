// Two accounts on one local cloud, each with its own back end and cache: the owner works through
// the contributors tab over the real application state; the contributor joins by the link and
// uses the real git client against its own server.

#include "cloud/AppState.h"
#include "e2e/E2ESupport.h"
#include "ui/ContributorInfoCells.h"
#include "ui/ContributorsInfo.h"
#include "ui/SharingPopUp.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/kit/LiveAppState.h"
#include "ui/support/MenuActions.h"
#include "ui/support/PersonNames.h"
#include "ui/testing/FakeMediaPlayerFactory.h"
#include "ui/testing/FakeWorkspace.h"
#include "ui/testing/FixedClock.h"
#include "ui/testing/MemoryClipboard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

namespace {

constexpr int timeout = 60000;

/// The participant row that shows the address, or -1.
int rowShowing(const ContributorsInfo& view, const QString& email) {
    for (int row : view.tableView()->visibleRows()) {
        auto* cell = dynamic_cast<ContributorInfoParticipantCell*>(view.tableView()->cellForRow(row));
        if (cell && (cell->nameField()->text() == email || cell->contactField()->text() == email)) return row;
    }
    return -1;
}

QString statusOfRow(const ContributorsInfo& view, int row) {
    auto* cell = dynamic_cast<ContributorInfoParticipantCell*>(view.tableView()->cellForRow(row));
    return cell ? cell->statusField()->text() : QString();
}

} // namespace

TEST(ContributorsBetweenTwoAccounts, InviteJoinPushAcceptAndRemove) {
    e2e::Workspace files;
    const QString bobEmail = QStringLiteral("bob@example.com");
    CKContainer::setUpAccount(files.cloud(), "alice", "alice@example.com", givenName("Alice"));
    CKContainer::setUpAccount(files.cloud(), "bob", bobEmail.toStdString(), givenName("Bob"));

    // The owner: the application's state over the cloud, and the tab in a window.
    AppState::configure(files.root / "alice" / "Objects", files.cloud(), "alice");
    LiveAppState alice;
    FakeWorkspace desktop; // no mail application here: the link is handed out by Copy Link
    MemoryClipboard clipboard;
    FixedClock clock;
    SceneRegistry scenes;
    FakeMediaPlayerFactory players;
    const UIContext context{alice, alice.store(), desktop, clipboard, clock, scenes, players};
    appState().backend()->createRepositorySync("demo");
    const std::string url = Repository("demo").url;
    alice.loadRepositories();
    QTRY_VERIFY_WITH_TIMEOUT(alice.repositories().contains(url), timeout);
    alice.select(url);

    QWidget window;
    window.resize(520, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* view = new ContributorsInfo(context, &window);
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    KeyDownTableView& table = *view->tableView();
    QTRY_COMPARE_WITH_TIMEOUT(table.numberOfRows(), 2, timeout);

    // Invite: the button, the address, Copy Link.
    auto* invite = dynamic_cast<ContributorInfoShowInviteFormCell*>(table.cellForRow(1));
    ASSERT_NE(invite, nullptr);
    QTest::mouseClick(invite->button(), Qt::LeftButton);
    auto* form = dynamic_cast<ContributorInfoInviteFormCell*>(table.cellForRow(1));
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(form->emailTextField(), bobEmail);
    ASSERT_TRUE(form->invitePopUp()->isEnabled());
    QAction* copyLink = actionTitled(*form->invitePopUp()->menu(), "Copy Link");
    ASSERT_NE(copyLink, nullptr);
    copyLink->trigger();
    const std::string link = clipboard.text().toStdString();
    ASSERT_EQ(shareLinkName(link), "demo") << link;
    QTRY_VERIFY_WITH_TIMEOUT(rowShowing(*view, bobEmail) >= 0 && alice.selectedRepository()->participants.size() == 2 &&
                                 alice.selectedRepository()->participants[1].shareParticipant,
                             timeout);
    EXPECT_EQ(statusOfRow(*view, rowShowing(*view, bobEmail)), "pending");

    // The contributor joins by the link (the join path of the add-and-join sheet) and lists the repository.
    auto bobStore = std::make_shared<Store>(files.root / "bob" / "Objects");
    auto bob = Backend::make(CKContainer::open(files.cloud(), "bob"), bobStore);
    bool joined = false;
    Backend::Error joinError;
    bob->joinRepository(link, [&](Backend::Error error) {
        joinError = error;
        joined = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(joined, timeout);
    ASSERT_FALSE(joinError) << errorDescription(joinError);
    std::shared_ptr<Repository> shared;
    for (const auto& repository : bob->loadRepositoriesSync()) {
        if (repository->name == "demo") shared = repository;
    }
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->owner, CKCurrentUserDefaultName);

    // It pushes a commit with git through its own server.
    auto server = Server::make({bob, bobStore}, 0);
    ASSERT_NE(server, nullptr);
    serverQueue().async([server] { server->acceptLoop(); });
    const std::string remote =
        "git://127.0.0.1:" + std::to_string(server->port()) + "/" + shared->owner + "/" + shared->name;
    const auto work = files.newRepository("bob-work");
    files.commit(work, 2, "bob");
    files.gitOK(work, "push -q " + e2e::shellQuoted(remote) + " master");
    const std::string pushed = files.gitOK(work, "rev-parse master");

    // The owner's next load shows the contributor accepted, and the commit.
    alice.reloadRepository(alice.selectedRepository());
    QTRY_COMPARE_WITH_TIMEOUT(statusOfRow(*view, rowShowing(*view, bobEmail)), QString("accepted"), timeout);
    EXPECT_EQ(alice.selectedRepository()->refs.at("refs/heads/master") + "\n", pushed);

    // The owner removes the contributor with the Delete key; the contributor's next fetch is refused.
    table.selectRow(rowShowing(*view, bobEmail));
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_Delete);
    QTRY_VERIFY_WITH_TIMEOUT(rowShowing(*view, bobEmail) < 0, timeout);
    QTRY_VERIFY_WITH_TIMEOUT(
        appState().backend()->fetchRepositorySync("demo", CKCurrentUserDefaultName)->participants.size() == 1, timeout);
    QTRY_COMPARE_WITH_TIMEOUT(table.numberOfRows(), 2, timeout);

    const e2e::CommandResult fetch = files.git(work, "fetch " + e2e::shellQuoted(remote));
    EXPECT_NE(fetch.exitCode, 0) << fetch.output;
    // Refused by the server, which was reached and said why.
    EXPECT_NE(fetch.output.find("remote error: shared repository demo does not exist"), std::string::npos)
        << fetch.output;
    const e2e::CommandResult push = files.git(work, "push " + e2e::shellQuoted(remote) + " master:other");
    EXPECT_NE(push.exitCode, 0) << push.output;

    ::shutdown(server->socket.descriptor(), SHUT_RDWR);
}
