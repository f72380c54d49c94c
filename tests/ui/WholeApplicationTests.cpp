// The application as its user meets it: the real shell and main window over the real back end,
// cache and git server, driven through its widgets from the first repository to its deletion,
// with a second account of the same cloud joining by the link and pushing.

#include "support/Eventually.h"
#include "support/FileContent.h"
#include "support/ShellFixture.h"

#include "ui/Breadcrumb.h"
#include "ui/CommitsInfo.h"
#include "ui/ContributorInfoCells.h"
#include "ui/ContributorsInfo.h"
#include "ui/FileBrowser.h"
#include "ui/FileBrowserCell.h"
#include "ui/IdRowCell.h"
#include "ui/MainSplitViewController.h"
#include "ui/PreviewController.h"
#include "ui/RefCells.h"
#include "ui/RefListInfo.h"
#include "ui/RepositoryInfo.h"
#include "ui/RepositoryList.h"
#include "ui/SharingPopUp.h"
#include "ui/kit/ActionAlert.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/CellTable.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/testing/SampleFiles.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <fstream>
#include <set>
#include <sstream>

using e2e::shellQuoted;

namespace {

/// Long enough for the cloud's work under the sanitizers on a busy machine.
constexpr int cloudTimeout = 30000;

// Splits command output into its non-empty lines. The newline that ends the output adds no entry:
// "a\n\nb\n" gives "a" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) result.push_back(line);
    }
    return result;
}

// Without a newline find returns npos, and substr then yields the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

/// The menu bar's item of that title.
QAction* menuItem(QMainWindow& window, const QString& title) {
    // The search covers submenus too, and the title has to match exactly, down to the ellipsis
    // character. The first match wins.
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (action->text() == title) return action;
        }
    }
    return nullptr;
}

template <typename Dialog>
Dialog* shownDialog(QWidget& window) {
    // A dialog can remain a child of the window while hidden, so visibility decides. Null means
    // not shown yet, which lets callers poll this until the dialog appears.
    for (auto* dialog : window.findChildren<Dialog*>()) {
        if (dialog->isVisible()) return dialog;
    }
    return nullptr;
}

/// The titles of the visible rows of a commits, branches or tags table, top first.
std::vector<std::string> rowTitles(CellTable& table) {
    std::vector<std::string> titles;
    for (int row : table.visibleRows()) {
        // A row without a cell, or with a cell of another kind, fails the cast and is skipped, so
        // the result can be shorter than the number of visible rows.
        if (auto* cell = dynamic_cast<IdRowCell*>(table.cellForRow(row)))
            titles.push_back(cell->titleField->text().toStdString());
    }
    return titles;
}

/// The names the file browser's visible rows show.
std::set<std::string> shownFileNames(FileBrowser& browser) {
    // A set, because callers compare which names are shown and not their order.
    std::set<std::string> names;
    for (int row : browser.tableView()->visibleRows()) {
        if (auto* cell = dynamic_cast<FileBrowserCell*>(browser.tableView()->cellForRow(row)))
            names.insert(cell->nameField()->text().toStdString());
    }
    return names;
}

// Looks in the presenter's items and not in the cells, so a row scrolled out of view is found as
// well. The index of an item is used as its table row; -1 means the name is not listed.
int fileRow(const FileBrowser& browser, const std::string& name) {
    const auto& items = browser.presenter().items();
    for (std::size_t row = 0; row < items.size(); ++row) {
        if (items[row].name == name) return int(row);
    }
    return -1;
}

/// The participant row that shows the address, or -1.
int participantRow(ContributorsInfo& view, const QString& email) {
    for (int row : view.tableView()->visibleRows()) {
        auto* cell = dynamic_cast<ContributorInfoParticipantCell*>(view.tableView()->cellForRow(row));
        // A participant cell may show the address in either field, so both are compared.
        if (cell && (cell->nameField()->text() == email || cell->contactField()->text() == email)) return row;
    }
    return -1;
}

// An empty string stands for a participant who has no visible row, so a caller waiting for a
// status can poll this before the row exists.
QString participantStatus(ContributorsInfo& view, const QString& email) {
    const int row = participantRow(view, email);
    auto* cell = row < 0 ? nullptr : dynamic_cast<ContributorInfoParticipantCell*>(view.tableView()->cellForRow(row));
    return cell ? cell->statusField()->text() : QString();
}

class WholeApplication : public ShellFixture {
protected:
    template <typename View>
    static View* shownTab(RepositoryInfo& info) {
        // The cast doubles as the test of which tab is in front: it gives null while a view of
        // another type is showing.
        return dynamic_cast<View*>(info.tabView()->currentWidget());
    }

    /// Clicks the header's button and waits for its tab to show; the tab, or null.
    template <typename View>
    static View* openTab(RepositoryInfo& info, ActionButton* button) {
        // The result of the wait is dropped on purpose: if the tab did not come up in five
        // seconds, the return below is null and the caller's assertion reports it.
        QTest::mouseClick(button, Qt::LeftButton);
        (void)QTest::qWaitFor([&] { return shownTab<View>(info) != nullptr; }, 5000);
        EXPECT_TRUE(button->isChecked()) << button->text().toStdString();
        return shownTab<View>(info);
    }

    /// Paths in git's output as they are, not quoted.
    std::string git(const std::filesystem::path& directory, const std::string& arguments) {
        // The option belongs before the subcommand. Without it git escapes names with non-ASCII
        // characters, and they would not match the names shown in the tables.
        return files.gitOK(directory, "-c core.quotePath=false " + arguments);
    }

    /// A double click on the row as the window system sends one.
    static void doubleClick(KeyDownTableView& table, int row) {
        // An item view takes its mouse events on the viewport, and visualRect is already in the
        // viewport's coordinates. The row has to exist, since -1 gives an invalid index and no
        // place to click.
        QWidget* viewport = table.viewport();
        const QPoint at = table.visualRect(table.model()->index(row, 0)).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        // The double click follows an ordinary click at the same point, and the closing release
        // leaves no button held down.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }
};

// One long test, because each stage works on what the earlier ones left: the pushed history is the
// measure for tabs, previews and the saved file, and the invitation is what the second account
// joins by. Assertions that stop the test guard values that later steps use; the others only
// record a difference.
TEST_F(WholeApplication, FromTheFirstRepositoryThroughSharingToItsDeletion) {
    launch();
    MainWindowController& window = shell->window();
    auto* list = window.findChild<RepositoryList*>();
    auto* info = window.findChild<RepositoryInfo*>();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(info, nullptr);

    // Create "demo" in the sheet.
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    AddRepositoryController* sheet = nullptr;
    // The sheet opens through the event loop, so it is polled. The inner parentheses mark the
    // assignment as intended: it both stores the sheet and tests it for null.
    ASSERT_EVENTUALLY((sheet = openSheet()));
    QTest::keyClicks(sheet->createNameField(), "demo");
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    ASSERT_EVENTUALLY(!openSheet());
    const std::string created = "git://localhost/demo";
    // The repository can be listed before its cloud record exists, so the wait is for both. The
    // count comes first because at() throws for a missing key.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return appState().repositories().count(created) && appState().repositories().at(created)->record; },
        cloudTimeout));

    // Push a generated history with side branches, merges and tags, and an image on top.
    const auto source = files.generatedRepository("source", "--commits 40 --files 12 --branches 2 --tags 4 --merges");
    { std::ofstream(source / "picture.png", std::ios::binary) << pngBytes({24, 16}, Qt::darkCyan).toStdString(); }
    // The block around the stream has ended, so the picture is flushed and closed before git reads
    // it.
    git(source, "add picture.png");
    git(source, "commit -q -m 'Add a picture'");
    // The two patterns send all branches and tags. A push of the current branch alone would leave
    // the counts compared further down too small.
    git(source, "push -q " + url("demo") + " 'refs/heads/*:refs/heads/*' 'refs/tags/*:refs/tags/*'");
    const std::string head = firstLine(git(source, "rev-parse master"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The end of the git command does not mean the window's state has the new refs, so the
            // test waits until master there names the pushed commit.
            const auto& refs = appState().repositories().at(created)->refs;
            return refs.count("refs/heads/master") && refs.at("refs/heads/master") == head;
        },
        cloudTimeout));

    // Select it in the list.
    const int listRow = list->presenter().indexOf(created);
    ASSERT_GE(listRow, 0);
    QTest::mouseClick(list->tableView()->cellForRow(listRow), Qt::LeftButton);
    // Nothing may be selected yet, so the pointer is tested before its address is read.
    ASSERT_EVENTUALLY(appState().selectedRepository() && appState().selectedRepository()->url == created);
    ASSERT_EVENTUALLY(info->topStack()->isVisible());
    EXPECT_EQ(info->repositoryButton()->text(), "demo");

    // Its commits: master's first-parent history, newest first.
    const auto subjects = lines(git(source, "log --first-parent --format=%s master"));
    auto* commits = openTab<CommitsInfo>(*info, info->commitsButton());
    ASSERT_NE(commits, nullptr);
    ASSERT_EVENTUALLY_EQ(commits->tableView()->numberOfRows(), int(subjects.size()));
    // The row count and the text of the cells are awaited separately, because the comparison below
    // reads the titles from the cells.
    ASSERT_EVENTUALLY(!rowTitles(*commits->tableView()).empty() && rowTitles(*commits->tableView())[0] == subjects[0]);
    const auto shownCommits = rowTitles(*commits->tableView());
    // The row count covers the whole history, but titles can be read only from visible rows. With
    // ten rows in view, they are compared with the first ten subjects.
    EXPECT_EQ(shownCommits, std::vector<std::string>(subjects.begin(), subjects.begin() + long(shownCommits.size())));

    // Its branches and tags, by the names git gives them.
    const auto branchNames = lines(git(source, "for-each-ref --format='%(refname:short)' refs/heads/"));
    const auto tagNames = lines(git(source, "for-each-ref --format='%(refname:short)' refs/tags/"));
    // Two side branches were asked for besides master, and four tags. These minimums keep the
    // comparisons below from passing on empty lists.
    ASSERT_GE(branchNames.size(), 3u);
    ASSERT_GE(tagNames.size(), 4u);
    EXPECT_EQ(info->branchesButton()->text().toStdString(), std::to_string(branchNames.size()) + " Branches");
    EXPECT_EQ(info->tagsButton()->text().toStdString(), std::to_string(tagNames.size()) + " Tags");
    // The rows are compared as sets, so their order is not checked, but all of them have to be in
    // view. A failed assertion in here leaves only the lambda; the test itself goes on.
    const auto expectListed = [](CellTable& table, const std::vector<std::string>& names) {
        ASSERT_EVENTUALLY_EQ(table.numberOfRows(), int(names.size()));
        const auto shown = rowTitles(table);
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), std::set<std::string>(names.begin(), names.end()));
    };
    auto* branches = openTab<BranchesInfo>(*info, info->branchesButton());
    ASSERT_NE(branches, nullptr);
    expectListed(*branches->tableView(), branchNames);
    auto* tags = openTab<TagsInfo>(*info, info->tagsButton());
    ASSERT_NE(tags, nullptr);
    expectListed(*tags->tableView(), tagNames);

    // Its files: the root, then a directory opened with a double click, then back by the path.
    auto* browser = openTab<FileBrowser>(*info, info->repositoryButton());
    ASSERT_NE(browser, nullptr);
    // Without recursion git lists one level, files and directories alike, which is what the
    // browser shows for a folder.
    const auto rootNames = lines(git(source, "ls-tree --name-only master"));
    ASSERT_EVENTUALLY_EQ(shownFileNames(*browser), std::set<std::string>(rootNames.begin(), rootNames.end()));
    const auto directories = lines(git(source, "ls-tree -d --name-only master"));
    ASSERT_FALSE(directories.empty());
    const std::string directory = directories.front();
    // The wait above has seen the root listing complete, so the row lookup finds the directory.
    doubleClick(*browser->tableView(), fileRow(*browser, directory));
    // Naming the directory's own tree after the colon makes git give names relative to it, as the
    // cells show them.
    const auto inner = lines(git(source, "ls-tree --name-only master:" + shellQuoted(directory)));
    ASSERT_EVENTUALLY_EQ(shownFileNames(*browser), std::set<std::string>(inner.begin(), inner.end()));
    ASSERT_TRUE(browser->pathControl()->isVisible());
    // The first button of the path stands for the root, so the root listing is expected again.
    QTest::mouseClick(browser->pathControl()->buttonAt(0), Qt::LeftButton);
    ASSERT_EVENTUALLY_EQ(shownFileNames(*browser), std::set<std::string>(rootNames.begin(), rootNames.end()));

    // Space previews a text file, then the picture.
    const auto previewOf = [&](const std::string& name) {
        // The key press acts on the selected row and goes to the table, so selection and focus
        // come before it.
        browser->tableView()->selectRow(fileRow(*browser, name));
        browser->tableView()->setFocus();
        QTest::keyClick(browser->tableView(), Qt::Key_Space);
    };
    const auto blobs = lines(git(source, "ls-tree --format='%(objecttype) %(path)' master"));
    std::string textFile;
    for (const auto& entry : blobs) {
        // Each entry is the type, one space and the path. Cutting at the first space keeps later
        // ones: "blob a b.json" gives "a b.json". If several files match, the last is used.
        const std::string name = entry.substr(entry.find(' ') + 1);
        if (entry.starts_with("blob ") && name.ends_with(".json")) textFile = name;
    }
    ASSERT_FALSE(textFile.empty()) << "no JSON file at the root of the generated repository";
    previewOf(textFile);
    // The controller alone does not show that the file has loaded, so the text view inside it is
    // awaited as well.
    ASSERT_EVENTUALLY(browser->previewController() &&
                      browser->previewController()->contentView()->findChild<QPlainTextEdit*>());
    EXPECT_EQ(browser->previewController()->titleField()->text().toStdString(), textFile);
    EXPECT_EQ(browser->previewController()->contentView()->findChild<QPlainTextEdit*>()->toPlainText().toStdString(),
              git(source, "show " + shellQuoted("master:" + textFile)));
    QTest::keyClick(browser->tableView(), Qt::Key_Space);
    // A closed preview may be gone or may still be held in its dismissed state; either counts. The
    // wait keeps the next preview from being confused with this one.
    ASSERT_EVENTUALLY(!browser->previewController() || browser->previewController()->isDismissed());
    previewOf("picture.png");
    ASSERT_EVENTUALLY(browser->previewController() && browser->previewController()->imageView() &&
                      !browser->previewController()->imageView()->pixmap().isNull());
    QTest::keyClick(browser->tableView(), Qt::Key_Space);
    ASSERT_EVENTUALLY(!browser->previewController() || browser->previewController()->isDismissed());

    // Save As from the file's context menu writes exactly what git has.
    KeyDownTableView& fileTable = *browser->tableView();
    const int pictureRow = fileRow(*browser, "picture.png");
    // The signal is emitted directly instead of sending a right click. Its position is in viewport
    // coordinates, here the centre of the picture's row.
    emit fileTable.customContextMenuRequested(fileTable.visualRect(fileTable.model()->index(pictureRow, 0)).center());
    QMenu* fileMenu = browser->findChild<QMenu*>();
    ASSERT_NE(fileMenu, nullptr);
    ASSERT_EQ(fileMenu->actions().size(), 1);
    fileMenu->actions()[0]->trigger();
    QFileDialog* saveDialog = nullptr;
    ASSERT_EVENTUALLY((saveDialog = shownDialog<QFileDialog>(*browser)));
    QTemporaryDir target;
    const QString chosen = target.filePath("saved.png");
    // The spy is in place before the dialog is accepted, so the signal cannot come too early to be
    // counted.
    QSignalSpy saved(browser, &FileBrowser::saveFinished);
    saveDialog->selectFile(chosen);
    // QFileDialog makes accept protected while QDialog has it public. The cast gets past that, and
    // as the method is virtual the file dialog's own version still runs.
    static_cast<QDialog*>(saveDialog)->accept();
    ASSERT_EVENTUALLY_EQ(saved.count(), 1);
    // The signal's first argument is the error text, empty when the file was written.
    EXPECT_EQ(saved[0][0].toString(), "");
    EXPECT_EQ(fileContent(chosen.toStdString()), git(source, "show master:picture.png"));

    // Invite a second account by its address; the link goes to the clipboard.
    auto bob = otherAccount("bob");
    const QString bobEmail = QStringLiteral("bob@example.com");
    auto* contributors = openTab<ContributorsInfo>(*info, info->contributorsButton());
    ASSERT_NE(contributors, nullptr);
    KeyDownTableView& people = *contributors->tableView();
    // One row for the owner and one for the invitation, which is why row 1 is taken next.
    ASSERT_EVENTUALLY_EQ(people.numberOfRows(), 2);
    auto* showForm = dynamic_cast<ContributorInfoShowInviteFormCell*>(people.cellForRow(1));
    ASSERT_NE(showForm, nullptr);
    QTest::mouseClick(showForm->button(), Qt::LeftButton);
    // The click replaces the button's cell by the form in the same row, so the cell is fetched
    // again and the earlier pointer is not used any more.
    auto* form = dynamic_cast<ContributorInfoInviteFormCell*>(people.cellForRow(1));
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(form->emailTextField(), bobEmail);
    // The menu's actions are triggered directly below, without opening the button's menu, so
    // whether the button is enabled has to be checked on its own.
    ASSERT_TRUE(form->invitePopUp()->isEnabled());
    QAction* copyLink = nullptr;
    // The item is sought by title because its position changes with the presence of a mail item.
    for (QAction* action : form->invitePopUp()->menu()->actions()) {
        if (action->text() == "Copy Link") copyLink = action;
    }
    ASSERT_NE(copyLink, nullptr);
    copyLink->trigger();
    const std::string link = shell->environment().clipboard.text().toStdString();
    ASSERT_EQ(shareLinkName(link), "demo") << link;
    ASSERT_EVENTUALLY(participantRow(*contributors, bobEmail) >= 0);
    EXPECT_EQ(participantStatus(*contributors, bobEmail), "pending");
    // The row shows at once; the invitation is in the cloud once the reload after it brings it back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& participants = appState().selectedRepository()->participants;
            // The owner comes first, so the invited account is at index 1. Its share participant
            // is set once the invitation has come back from the cloud.
            return participants.size() == 2 && participants[1].shareParticipant;
        },
        cloudTimeout));

    // The second account joins by the link and pushes through a server of its own.
    bool joined = false;
    Backend::Error joinError;
    bob->joinRepository(link, [&](Backend::Error error) {
        joinError = error;
        joined = true;
    });
    // The callback stores the error before it sets the flag, so the error is complete when this
    // wait ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return joined; }, cloudTimeout));
    ASSERT_FALSE(joinError) << errorDescription(joinError);
    std::shared_ptr<Repository> shared;
    for (const auto& repository : bob->loadRepositoriesSync()) {
        if (repository->name == "demo") shared = repository;
    }
    ASSERT_NE(shared, nullptr);
    auto bobServer = Server::make({bob, bob->store()}, 0);
    ASSERT_NE(bobServer, nullptr);
    // The accept loop would block the test, so it runs on the server queue. The copied pointer
    // keeps the server alive for as long as the loop runs; shutting down the socket after the push
    // ends it.
    serverQueue().async([bobServer] { bobServer->acceptLoop(); });
    const std::string bobURL =
        "git://127.0.0.1:" + std::to_string(bobServer->port()) + "/" + shared->owner + "/" + shared->name;
    // The address names the owner before the repository, because for this account the repository
    // belongs to someone else.
    git(files.root, "clone -q " + shellQuoted(bobURL) + " bob-work");
    const auto work = files.root / "bob-work";
    // Two commits, with subjects numbered from 0, so "bob 1" is the newest and the title awaited
    // at the top after the reload.
    files.commit(work, 2, "bob");
    git(work, "push -q origin master");
    const std::string bobHead = firstLine(git(work, "rev-parse master"));
    ::shutdown(bobServer->socket.descriptor(), SHUT_RDWR);

    // Another process's push reaches the window only through a load: Reload Repository.
    ASSERT_EQ(openTab<CommitsInfo>(*info, info->commitsButton()), commits);
    QAction* reload = menuItem(window, "Reload Repository");
    ASSERT_NE(reload, nullptr);
    reload->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto titles = rowTitles(*commits->tableView());
            return !titles.empty() && titles[0] == "bob 1";
        },
        cloudTimeout))
        << "rows: " << commits->tableView()->numberOfRows()
        << ", first: " << (rowTitles(*commits->tableView()).empty() ? "none" : rowTitles(*commits->tableView())[0])
        << ", master: " << appState().selectedRepository()->refs.at("refs/heads/master") << " pushed " << bobHead;
    // Both new commits lie on master's first-parent line, so each adds one row to the earlier
    // count.
    EXPECT_EQ(commits->tableView()->numberOfRows(), int(subjects.size()) + 2);
    EXPECT_EQ(appState().selectedRepository()->refs.at("refs/heads/master"), bobHead);
    // The tab has to be the same object as before, since the table reference taken from it earlier
    // is used again below.
    ASSERT_EQ(openTab<ContributorsInfo>(*info, info->contributorsButton()), contributors);
    ASSERT_EVENTUALLY_EQ(participantStatus(*contributors, bobEmail), QString("accepted"));

    // Remove the contributor with the Delete key.
    people.selectRow(participantRow(*contributors, bobEmail));
    // Delete acts on the selected row of the table with the focus, so both are set before the key
    // is sent.
    people.setFocus();
    QTest::keyClick(&people, Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return participantRow(*contributors, bobEmail) < 0; }, cloudTimeout));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The row can vanish before the cloud has changed, so the back end is asked directly
            // until only the owner is left.
            return appState().backend()->fetchRepositorySync("demo", CKCurrentUserDefaultName)->participants.size() ==
                   1;
        },
        cloudTimeout));
    EXPECT_EVENTUALLY_EQ(info->contributorsButton()->text().toStdString(), "1 Contributor");

    // Delete the repository from the menu, confirmed in the alert.
    QAction* deleteItem = menuItem(window, QString::fromUtf8("Delete Repository…"));
    ASSERT_NE(deleteItem, nullptr);
    deleteItem->trigger();
    ActionAlert* alert = nullptr;
    ASSERT_EVENTUALLY((alert = shownDialog<ActionAlert>(window)));
    // The alert's first button is the one that confirms the deletion.
    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appState().repositories().count(created) == 0; }, cloudTimeout));
    ASSERT_EVENTUALLY(list->presenter().indexOf(created) < 0);
    EXPECT_EQ(list->tableView()->numberOfRows(), 1); // the add row alone
    // With its repository gone nothing is selected, so the detail area is hidden.
    EXPECT_FALSE(info->topStack()->isVisible());
    // The list drops the row at once; the cloud's deletion ends a moment later on the back end.
    const auto checker =
        Backend::make(CKContainer::open(files.cloud(), account), std::make_shared<Store>(files.root / "check-cache"));
    // The checker opens the cloud on its own with a separate cache folder, so an empty list does
    // not merely repeat what the application's cache says.
    EXPECT_TRUE(QTest::qWaitFor([&] { return checker->loadRepositoriesSync().empty(); }, cloudTimeout))
        << "the repository is still in the cloud";
}

} // namespace
