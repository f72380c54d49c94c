/*
 * The application shell runs inside the test with its window and its git server, and is driven as
 * a user or a later launch would drive it: by keys and clicks in the sheet, or by request strings.
 * Results are checked in the window's state, in the widgets and through git commands against the
 * server. Cloud work finishes while the event loop runs, so the tests poll for its results, for up
 * to 30 seconds. launch() has to come before the shell is used.
 */
#include "support/ShellFixture.h"

#include "ui/kit/ActionButton.h"

#include <QIcon>
#include <QLineEdit>
#include <QStackedWidget>

using e2e::refs;
using e2e::renamed;

TEST_F(ShellFixture, ARepositoryCreatedInTheSheetTakesAPushAndClonesBack) {
    launch();
    QTest::keyClick(&shell->window(), Qt::Key_N, Qt::ControlModifier);
    AddRepositoryController* sheet = nullptr;
    // The assignment inside the condition is intended: openSheet() is asked again until it returns
    // a sheet, which the rest of the test then uses.
    QTRY_VERIFY((sheet = openSheet()));
    EXPECT_EQ(sheet->tabView()->currentIndex(), 0);
    // The outer blanks are dropped and the inner one is encoded, so " my demo " becomes
    // "my%20demo" in the URL.
    QTest::keyClicks(sheet->createNameField(), " my demo ");
    EXPECT_EQ(sheet->createGitURLField()->text(), "git://localhost/my%20demo");
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    QTRY_VERIFY(!openSheet());

    // The placeholder at once; the created repository, with its record, after the cloud's work.
    const std::string created = "git://localhost/my%20demo";
    // This stops the test early if the placeholder is missing, since at() below throws for an
    // unknown key.
    ASSERT_EQ(appState().repositories().count(created), 1u);
    // The entry is looked up anew on each poll, and count guards at, because the placeholder may
    // be replaced while the cloud works. A set record tells the created repository from the
    // placeholder.
    QTRY_VERIFY_WITH_TIMEOUT(appState().repositories().count(created) && appState().repositories().at(created)->record,
                             30000);

    const auto source = files.newRepository("source");
    // Two branches and an annotated tag make the push carry more than one kind of ref and object
    // for the clone to bring back.
    files.commit(source, 3, "first");
    files.gitOK(source, "tag -a v1 -m 'release one'");
    files.gitOK(source, "checkout -q -b topic");
    files.commit(source, 2, "topic");
    files.gitOK(source, "push -q " + url("my%20demo") + " master topic v1");

    // The push reaches the window's state.
    const std::string head = files.gitOK(source, "rev-parse master").substr(0, 40);
    // The branch is tested for first because refs.at would throw until the pushed refs have
    // arrived.
    QTRY_VERIFY_WITH_TIMEOUT(appState().repositories().at(created)->refs.count("refs/heads/master") &&
                                 appState().repositories().at(created)->refs.at("refs/heads/master") == head,
                             30000);

    files.gitOK(files.root, "clone -q " + url("my%20demo") + " clone");
    const auto clone = files.root / "clone";
    // A clone keeps the source's branches under refs/remotes/origin/, so both sides are brought to
    // refs/heads/ before they are compared.
    EXPECT_EQ(renamed(refs(files, clone), "refs/remotes/origin/", "refs/heads/"),
              renamed(refs(files, source), "refs/heads/", "refs/heads/"));
    EXPECT_EQ(renamed(refs(files, clone), "refs/tags/", "refs/tags/"), refs(files, source, "refs/tags/"));
    // Equal refs do not show that the objects behind them are intact; git fsck reads them all and
    // exits with an error if one is broken.
    const e2e::CommandResult fsck = files.git(clone, "fsck --full --strict");
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
}

TEST_F(ShellFixture, TheJoinTabJoinsARepositorySharedByASecondAccountWithoutAReload) {
    auto bob = otherAccount("bob");
    const std::string link = sharedByOther(*bob, "proj");
    launch();
    // The link on the clipboard opens the join tab filled in, though the join item was not used.
    shell->environment().clipboard.setText(QString::fromStdString(link));
    // This key asks for the create tab, yet index 1, the join tab, is expected because of the
    // clipboard.
    QTest::keyClick(&shell->window(), Qt::Key_N, Qt::ControlModifier);
    AddRepositoryController* sheet = nullptr;
    QTRY_VERIFY((sheet = openSheet()));
    EXPECT_EQ(sheet->tabView()->currentIndex(), 1);
    EXPECT_EQ(sheet->joinURLField()->text().toStdString(), link);
    QTest::mouseClick(sheet->joinButton(), Qt::LeftButton);
    QTRY_VERIFY(!openSheet());

    // A joined repository is listed under its owner's record name, so the lookup needs the other
    // account's ID and not the name "bob".
    const std::string bobID = bob->container()->account().userRecordName;
    QTRY_VERIFY_WITH_TIMEOUT(listed("proj", bobID), 30000);
    // The placeholder gave way to the joined repository.
    QTRY_COMPARE_WITH_TIMEOUT(appState().repositories().size(), std::size_t(1), 30000);
    // The joined entry must carry its share, not just the name and the owner.
    EXPECT_TRUE(listed("proj", bobID)->share);
}

TEST_F(ShellFixture, AShareLinkHandedOverByALaterLaunchJoinsAndShowsTheWindow) {
    auto carol = otherAccount("carol");
    const std::string link = sharedByOther(*carol, "notes");
    launch();
    // The window is closed first, so its being visible later can only come from the request.
    shell->window().close();
    shell->handleRequest("join " + QString::fromStdString(link));
    QTRY_VERIFY(shell->window().isVisible());
    const std::string carolID = carol->container()->account().userRecordName;
    QTRY_VERIFY_WITH_TIMEOUT(listed("notes", carolID), 30000);
}

TEST_F(ShellFixture, AFailedJoinIsReported) {
    launch();
    // No account shared this link, so the join fails after its placeholder was listed.
    shell->handleRequest("join cloudkit-local://share/0123456789abcdef0123456789abcdef#gone");
    QMessageBox* alert = nullptr;
    // The macro takes a single expression, so the search is a lambda called on the spot. It leaves
    // the visible box in alert for the check of its text.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (auto* box : shell->window().findChildren<QMessageBox*>())
                if (box->isVisible()) alert = box;
            return alert != nullptr;
        }(),
        30000);
    EXPECT_EQ(alert->text(), "Failed to join repository");
    // The placeholder goes with the reload that follows.
    QTRY_VERIFY_WITH_TIMEOUT(appState().repositories().empty(), 30000);
}

TEST_F(ShellFixture, ALaterLaunchBringsAClosedWindowBack) {
    launch();
    // With the window already open, the request must leave it open; the second request below meets
    // a closed one.
    shell->handleRequest("show");
    EXPECT_TRUE(shell->window().isVisible());
    shell->window().close();
    // If a window were still visible here, the next request would prove nothing, so the test
    // stops.
    ASSERT_FALSE(ApplicationShell::hasVisibleWindows());
    shell->handleRequest("show");
    QTRY_VERIFY(shell->window().isVisible());
    EXPECT_TRUE(ApplicationShell::hasVisibleWindows());
}

TEST_F(ShellFixture, TheWindowCarriesTheApplicationsIcon) {
    launch();
    const QIcon icon = shell->window().windowIcon();
    ASSERT_FALSE(icon.isNull());
    // QIcon does not enlarge a pixmap beyond its source, so a full 64 by 64 image shows that the
    // icon is scalable or holds a large enough picture.
    EXPECT_EQ(icon.pixmap(64).toImage().size(), QSize(64, 64));
}
