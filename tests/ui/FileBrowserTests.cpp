/*
 * Drives a shown FileBrowser with synthetic mouse and key input and checks what its presenter,
 * cells, breadcrumb, preview and drag data then report. The test class commits a small repository
 * into the fake environment's store and selects it; the browser is created on the first call of
 * browser(), so a test that needs other contents or scenes has to set them up before that call.
 * Posted events take effect through the event loop, which is why their results are polled with the
 * QTRY macros. The tests of FileStaging and Breadcrumb at plain TEST level work without a browser.
 */
#include "cloud/Event.h"
#include "ui/Breadcrumb.h"
#include "ui/FileBrowser.h"
#include "ui/FileBrowserCell.h"
#include "ui/FileDragData.h"
#include "ui/FileStaging.h"
#include "ui/PreviewController.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/support/FileContent.h"
#include "ui/testing/FakeUIEnvironment.h"
#include "ui/testing/RepositoryFixture.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <fstream>

namespace {

class FileBrowserTest : public ::testing::Test {
protected:
    // The names are chosen for their edge cases: "a/b" is one directory whose name holds a slash,
    // and "../../evil.sh" is a file whose name would climb out of a folder if it were used as a
    // path. Several tests rely on the exact contents, for example on the two children of "src".
    FileBrowserTest() : fixture(*environment.store, "demo") {
        environment.scenes.add<PreviewController>();
        fixture.commit({fixtureDirectory("src", {fixtureFile("main.cpp", "int main() {}\n"),
                                                 fixtureDirectory("a/b", {fixtureFile("deep.txt", "deep")})}),
                        fixtureFile("README.md", "# Demo\n"), fixtureFile("../../evil.sh", "echo owned\n")});
        // Set without posting an event, so the browser has to pick the selection up when it is
        // created.
        environment.state.selected = fixture.repository;
    }

    /// The browser, shown, with the selected repository loaded.
    FileBrowser& browser() {
        // Created late on purpose: the constructor of the test class has already filled the store,
        // and a test can still register scenes or commit again before the browser first loads.
        if (!browser_) {
            browser_ = std::make_unique<FileBrowser>(environment.context());
            browser_->resize(600, 400);
            browser_->show();
            // Clicks are aimed at laid-out rows, so the window has to be on screen first. This is
            // EXPECT and not ASSERT because the ASSERT macros return without a value, which a
            // function returning a reference cannot do.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(browser_.get()));
        }
        return *browser_;
    }

    // Searches the directory shown at the moment, so a result is stale after moving to another
    // one. The position in the presenter's items serves as the table row; -1 means that no item
    // has the name.
    int row(const std::string& name) {
        const auto& items = browser().presenter().items();
        for (std::size_t at = 0; at < items.size(); ++at) {
            if (items[at].name == name) return int(at);
        }
        return -1;
    }

    // Sends a full click, then the double-click and its release, as a user's hand would. The
    // events go to the viewport because item views receive their mouse input there, and
    // visualRect() is in the viewport's coordinates too.
    void doubleClick(int row) {
        KeyDownTableView& table = *browser().tableView();
        const QPoint point = table.visualRect(table.model()->index(row, 0)).center();
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, point);
    }

    void pressSpace() { QTest::keyClick(browser().tableView(), Qt::Key_Space); }

    // The first step is the repository itself, so its root reads {"demo"} and not an empty list.
    std::vector<std::string> pathNames() {
        std::vector<std::string> names;
        for (const auto& step : browser().presenter().path()) names.push_back(step.name);
        return names;
    }

    // Null when the row has no cell widget or one of another type, so tests assert on the result
    // before they read from it where that is in question.
    FileBrowserCell* cell(int row) { return dynamic_cast<FileBrowserCell*>(browser().tableView()->cellForRow(row)); }

    // The order of these members matters: the fixture is built from the environment's store, and
    // the browser, declared last, is destroyed first, while the environment it was given still
    // exists.
    FakeUIEnvironment environment;
    RepositoryFixture fixture;
    std::unique_ptr<FileBrowser> browser_;
};

/// The names of the files below the folder.
std::vector<std::string> stagedFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // With an error code a missing folder ends the loop instead of throwing, and the names found
    // so far are returned. That lets QTRY_COMPARE call this again and again while a staging is
    // still at work.
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) names.push_back(it->path().filename().string());
    }
    return names;
}

} // namespace

TEST_F(FileBrowserTest, ADoubleClickOnADirectoryGoesDownAndTheBreadcrumbGoesBackUp) {
    // At the root there is nothing to go back to, so the breadcrumb is hidden; it appears with the
    // second step of the path.
    EXPECT_FALSE(browser().pathControl()->isVisible());
    doubleClick(row("src"));
    EXPECT_EQ(pathNames(), (std::vector<std::string>{"demo", "src"}));
    ASSERT_TRUE(browser().pathControl()->isVisible());
    EXPECT_EQ(browser().pathControl()->entries(), (QStringList{"demo", "src"}));

    doubleClick(row("a/b"));
    EXPECT_EQ(pathNames(), (std::vector<std::string>{"demo", "src", "a/b"}));
    EXPECT_EQ(browser().tableView()->numberOfRows(), 1);
    // Waits until the entry has its button, since a click needs an existing widget. The same wait
    // comes before the click on the first entry.
    QTRY_VERIFY(browser().pathControl()->buttonAt(2));

    // The entry's index decides, so the name with "/" is one step.
    QTest::mouseClick(browser().pathControl()->buttonAt(1), Qt::LeftButton);
    EXPECT_EQ(pathNames(), (std::vector<std::string>{"demo", "src"}));
    QTRY_VERIFY(browser().pathControl()->buttonAt(0));
    QTest::mouseClick(browser().pathControl()->buttonAt(0), Qt::LeftButton);
    EXPECT_EQ(pathNames(), std::vector<std::string>{"demo"});
    EXPECT_FALSE(browser().pathControl()->isVisible());
}

TEST_F(FileBrowserTest, DoubleClicksOnAFileOrBelowTheRowsDoNothing) {
    doubleClick(row("README.md"));
    KeyDownTableView& table = *browser().tableView();
    // Five pixels above the bottom edge. The three rows of the root should leave that part of the
    // window empty, and the assertion on rowAt() makes sure of it, as otherwise the double-click
    // would hit a row and prove nothing.
    const QPoint below(20, table.viewport()->height() - 5);
    ASSERT_EQ(table.rowAt(below.y()), -1);
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(pathNames(), std::vector<std::string>{"demo"});
}

TEST_F(FileBrowserTest, CellsShowTheKindNameAndInfoButNeverTheDate) {
    browser();
    FileBrowserCell* directory = cell(row("src"));
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->nameField()->text(), "src");
    // Direct children are counted: main.cpp and "a/b" make 2, while deep.txt inside "a/b" adds
    // nothing.
    EXPECT_EQ(directory->infoField()->text(), "2 items");
    EXPECT_TRUE(directory->infoField()->isVisible());
    EXPECT_FALSE(directory->dateField()->isVisible());
    EXPECT_FALSE(directory->progressIndicator()->isVisible());
    EXPECT_FALSE(directory->iconView()->pixmap().isNull());
    FileBrowserCell* file = cell(row("README.md"));
    // "# Demo" is 6 characters, and the line break makes 7.
    EXPECT_EQ(file->infoField()->text(), "7 bytes");
    // As plain text a file name that looks like markup is shown as it is.
    EXPECT_EQ(file->nameField()->textFormat(), Qt::PlainText);

    // The selected row's texts take the selection's colour, and give it back.
    const auto nameColor = [&](int at) { return cell(at)->nameField()->palette().color(QPalette::Text).rgb(); };
    const QRgb highlighted = browser().palette().color(QPalette::HighlightedText).rgb();
    browser().tableView()->selectRow(row("README.md"));
    EXPECT_EQ(nameColor(row("README.md")), highlighted);
    browser().tableView()->selectRow(row("src"));
    EXPECT_EQ(nameColor(row("src")), highlighted);
    EXPECT_NE(nameColor(row("README.md")), highlighted);
}

TEST_F(FileBrowserTest, SpaceTogglesThePreviewOfTheSelectedFileOnly) {
    pressSpace();
    EXPECT_EQ(browser().previewController(), nullptr) << "no selected row";

    browser().tableView()->selectRow(row("src"));
    pressSpace();
    EXPECT_EQ(browser().previewController(), nullptr) << "a directory";

    browser().tableView()->selectRow(row("README.md"));
    pressSpace();
    // A QPointer turns null when its object is destroyed. It is what lets the end of the test tell
    // a preview that was really deleted from one the browser merely no longer points to.
    QPointer<PreviewController> preview = browser().previewController();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->filename, "README.md");
    EXPECT_EQ(preview->blobID, fixture.idOf("README.md"));
    EXPECT_EQ(preview->parentWidget(), &browser());
    EXPECT_EQ(preview->titleField()->text(), "README.md");

    // Space again, on any row, closes it instead of opening another.
    browser().tableView()->selectRow(row("src"));
    pressSpace();
    EXPECT_EQ(browser().previewController(), nullptr);
    // Polled, because the browser forgets the preview at once but the widget itself may go later,
    // in the event loop.
    QTRY_VERIFY(!preview);
}

TEST_F(FileBrowserTest, PlaceholderRowsAreNeitherPreviewedNorDragged) {
    // Set before the commit and before the first browser() call, so the browser loads a directory
    // whose entries are not known yet. The commit also replaces the three entries of the class's
    // constructor, hence the single row expected below.
    fixture.outlineOnly = {""};
    fixture.commit({fixtureFile("later.txt", "later")});
    browser();
    ASSERT_EQ(browser().tableView()->numberOfRows(), 1);
    ASSERT_NE(cell(0), nullptr);
    // Ten block characters whatever the real name is: "later.txt" has nine.
    EXPECT_EQ(cell(0)->nameField()->text(), QString(10, QChar(0x2588)));
    EXPECT_FALSE(cell(0)->infoField()->isVisible());
    // Drawn faintly: the middle of a full block is light, not the text's black.
    QLabel* name = cell(0)->nameField();
    // Samples the rendered window 6 pixels into the label at half its height, which lies inside
    // the first block. Lightness runs from 0 for black to 255 for white, so a value above 140 is
    // on the light side.
    const QImage drawn = browser().grab().toImage();
    EXPECT_GT(drawn.pixelColor(name->mapTo(&browser(), QPoint(6, name->height() / 2))).lightness(), 140);
    // With the row selected, a missing selection cannot be the reason that Space opens nothing.
    browser().tableView()->selectRow(0);
    pressSpace();
    EXPECT_EQ(browser().previewController(), nullptr);
    EXPECT_EQ(browser().makeDragData(0), nullptr);
}

TEST_F(FileBrowserTest, ObjectsLoadedNamingTheTreeReplacesThePlaceholders) {
    fixture.outlineOnly = {""};
    // Committed with b.txt first, while the loaded directory is expected to begin with a.txt, so
    // the test also covers the order of the items.
    const std::string root = fixture.commit({fixtureFile("b.txt", "b"), fixtureFile("a.txt", "a")});
    browser();
    // The event carries just the id of the tree. The object has to be in the store before it is
    // posted, or the browser would find nothing to replace the placeholders with.
    environment.store->writeObject(fixture.objects.at(root));
    environment.state.post(Event::ObjectsLoaded{{root}});
    QTRY_COMPARE(browser().presenter().items().front().name, std::string("a.txt"));
    QTRY_VERIFY(cell(0));
    EXPECT_EQ(cell(0)->nameField()->text(), "a.txt");
}

TEST_F(FileBrowserTest, APushToAnotherRepositoryLeavesTheDirectoryShown) {
    doubleClick(row("src"));
    environment.state.post(Event::RepositoryModified{"git://localhost/other"});
    // That something does not happen cannot be polled for, so the event loop gets 20 ms to deliver
    // the event. The second event, for the repository shown, proves that such events do arrive: it
    // takes the browser back to the root.
    QTest::qWait(20);
    EXPECT_EQ(pathNames(), (std::vector<std::string>{"demo", "src"}));
    environment.state.post(Event::RepositoryModified{"git://localhost/demo"});
    QTRY_COMPARE(pathNames(), std::vector<std::string>{"demo"});
}

TEST_F(FileBrowserTest, TheRefsPopUpSceneSitsInItsSlotAndHidesWithoutBranches) {
    // Registered before the first browser() call, so the scene is known when the browser is built.
    // The label gets the slot as an ancestor, which is how findChild() reaches it.
    environment.scenes.add(QStringLiteral("RefsPopUp"), [](const UIContext&, QWidget* parent) -> QWidget* {
        return new QLabel(QStringLiteral("refs"), parent);
    });
    auto* popUp = browser().refsPopUpSlot()->findChild<QLabel*>();
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->text(), "refs");
    EXPECT_TRUE(popUp->isVisible());

    // The browser and the test share this repository object, so the refs are emptied in place; the
    // event then makes the browser look at it again.
    fixture.repository->refs.clear();
    environment.state.post(Event::RepositorySelected{fixture.repository->url});
    QTRY_VERIFY(!browser().refsPopUpSlot()->isVisible());
    // Not polled: the hidden slot shows that the event was handled, and the breadcrumb and the
    // rows change with it.
    EXPECT_FALSE(browser().pathControl()->isVisible());
    EXPECT_EQ(browser().tableView()->numberOfRows(), 0);
}

TEST_F(FileBrowserTest, TheDragDataGivesAFileStagedInAFreshFolderOfTheTemporaryArea) {
    browser();
    // There is no drag data for a directory, nor for a row beyond the last one.
    EXPECT_EQ(browser().makeDragData(row("src")), nullptr);
    EXPECT_EQ(browser().makeDragData(99), nullptr);

    // The caller owns what makeDragData() returns, hence the unique_ptr.
    std::unique_ptr<FileDragData> data(browser().makeDragData(row("../../evil.sh")));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), QStringList{"text/uri-list"});
    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 1);
    ASSERT_TRUE(urls[0].isLocalFile());
    const std::filesystem::path file = urls[0].toLocalFile().toStdString();
    // Of the name "../../evil.sh" the last part alone is kept. The file therefore lies at
    // zzz/drag-…/evil.sh below the store's root, two levels under the temporary area, rather than
    // wherever the dots would lead.
    EXPECT_EQ(file.filename(), "evil.sh");
    EXPECT_EQ(file.parent_path().parent_path(), environment.store->root / "zzz");
    EXPECT_TRUE(file.parent_path().filename().string().starts_with("drag-"));
    EXPECT_EQ(fileContent(file), "echo owned\n");
    // The text/uri-list format ends each address with a carriage return and a line feed, even a
    // single one.
    EXPECT_EQ(data->data("text/uri-list"), urls[0].toEncoded() + "\r\n");

    // Handed out, the file stays for the drop target; another drag gets another folder.
    data.reset();
    EXPECT_TRUE(std::filesystem::exists(file));
    std::unique_ptr<FileDragData> again(browser().makeDragData(row("../../evil.sh")));
    EXPECT_NE(again->urls().value(0), urls[0]);
}

TEST_F(FileBrowserTest, ADragStartsFetchingAtOnceAndAnUntakenStagingIsRemoved) {
    // Its id is made known to the repository, with 14 for the length of the text, but the object
    // is not written to the store. Staging it therefore needs a fetch.
    const Object missing(ObjectType::blob, toBytes("not cached yet"));
    fixture.repository->blobs[missing.id] = 14;
    // Atomic, because the fetch may be called on another thread than the one polling the flag.
    std::atomic<bool> asked = false;
    environment.state.fetch = [&](const std::vector<std::string>& ids, const Repository&,
                                  const AppStateAccess::FetchCallback& callback) {
        // The object is stored before the callback reports success, so whoever waits for the
        // callback finds it there.
        environment.store->writeObject(missing);
        asked = true;
        callback(ids[0], nullptr);
    };
    auto staging = FileStaging::start(FileBrowserItem{missing.id, "late.txt", false, FileType::text}, environment.store,
                                      environment.state.objectFetch(), fixture.repository);
    // Nothing has asked the staging for its file yet; start() alone has to set off the fetch.
    QTRY_VERIFY(asked);
    const auto temporary = environment.store->root / "zzz";
    QTRY_COMPARE(stagedFiles(temporary), std::vector<std::string>{"late.txt"});
    ASSERT_FALSE(staging->error());
    // Nobody asked for the file: it goes with the staging.
    std::weak_ptr<FileStaging> gone = staging;
    staging.reset();
    QTRY_VERIFY(gone.expired());
    // Looks at the temporary area itself, so the staging's own folder must be gone as well as the
    // file in it.
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

TEST(FileStaging, WithoutAnItemTheNameIsUnknownAndTheWriteAnInternalError) {
    FakeUIEnvironment environment;
    EXPECT_EQ(FileStaging::fileName(std::nullopt), "Unknown");
    // ".." would name the parent folder instead of a file in the staging's own folder, so it
    // counts as no name.
    EXPECT_EQ(FileStaging::fileName(FileBrowserItem{"", "..", false, FileType::text}), "Unknown");
    const auto staging = FileStaging::start(std::nullopt, environment.store, environment.state.objectFetch(),
                                            std::make_shared<Repository>());
    EXPECT_EQ(errorDescription(staging->error()), "Internal error");
    // Drag data over a failed staging offers no address, so a drop target is not sent to a file
    // that does not exist.
    FileDragData data(staging);
    EXPECT_TRUE(data.urls().isEmpty());
}

TEST_F(FileBrowserTest, SaveAsOffersTheSafeNameAndWritesTheChosenFile) {
    QTemporaryDir target;
    browser().saveItemAs(row("../../evil.sh"));
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = browser().findChild<QFileDialog*>()));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_TRUE(dialog->selectedFiles().front().endsWith("/evil.sh")) << dialog->selectedFiles().front().toStdString();

    // Listens before the dialog is accepted, so the signal cannot be missed however soon the save
    // ends.
    QSignalSpy finished(&browser(), &FileBrowser::saveFinished);
    const QString chosen = target.filePath("saved.sh");
    dialog->selectFile(chosen);
    // accept() is protected in QFileDialog but public in QDialog. As it is virtual, the call
    // through the base class still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
    QTRY_COMPARE(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toString(), "");
    EXPECT_EQ(fileContent(chosen.toStdString()), "echo owned\n");
    // The chosen file is the one entry in the folder, so no partial or temporary file is left
    // beside it.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"saved.sh"});
}

TEST_F(FileBrowserTest, AFailedSaveIsReportedWithItsError) {
    browser();
    QSignalSpy finished(&browser(), &FileBrowser::saveFinished);
    // The parent folder does not exist, which makes opening the file for writing fail.
    const std::filesystem::path nowhere = environment.store->root / "no such folder" / "x";
    // Goes past the dialog, straight to the step that saveItemAs() leads to once a file is chosen.
    browser().saveItem(browser().presenter().items()[std::size_t(row("README.md"))], nowhere);
    QTRY_COMPARE(finished.count(), 1);
    EXPECT_TRUE(finished[0][0].toString().startsWith("Cannot write " + QString::fromStdString(nowhere.string())));
    // The failure is told twice: by the signal, with the bare error, and to the app state, with
    // "Failed to save file: " in front. The second may come later and is waited for on its own.
    QTRY_VERIFY(!environment.state.calls.empty());
    EXPECT_TRUE(environment.state.calls.back().starts_with("reportError(Failed to save file: Cannot write "));
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST(Breadcrumb, EntriesThatDoNotFitGiveWayFromTheFrontKeepingTheFirstAndTheDeepest) {
    Breadcrumb path;
    path.resize(1000, 30);
    path.show();
    QStringList names{"demo"};
    for (int level = 1; level <= 6; ++level)
        names.push_back(QStringLiteral("directory-with-a-long-name-%1").arg(level));
    path.setEntries(names);
    // Asks each entry's button, including those that gave way, so a hidden entry must keep its
    // button.
    const auto shown = [&] {
        QStringList visible;
        for (int index = 0; index < names.size(); ++index) {
            if (path.buttonAt(index)->isVisible()) visible.push_back(names[index]);
        }
        return visible;
    };
    // Guards the rest of the test: if all seven names fitted into 1000 pixels, nothing would have
    // had to give way.
    ASSERT_LT(shown().size(), names.size());
    EXPECT_EQ(shown().front(), "demo");
    EXPECT_EQ(shown().back(), names.back());
    EXPECT_TRUE(path.ellipsis()->isVisible());
    // Only the front goes: what shows after the first is the path's end, in order.
    EXPECT_EQ(shown().mid(1), names.mid(names.size() - shown().size() + 1));

    // A visible widget gets its resize event at once, so the new layout can be checked without a
    // wait.
    path.resize(4000, 30);
    EXPECT_EQ(shown(), names);
    EXPECT_FALSE(path.ellipsis()->isVisible());

    // Too narrow for anything: the first and the last stay.
    path.resize(50, 30);
    EXPECT_EQ(shown(), (QStringList{"demo", names.back()})) << shown().join(",").toStdString();

    // "&" is no mnemonic, the clicked index is reported.
    int clicked = -1;
    path.entryClicked = [&](int index) { clicked = index; };
    path.resize(4000, 30);
    path.setEntries({"a & b", "c/d"});
    // Qt takes a single "&" in a button's text as the mark of a shortcut key; doubled, it is drawn
    // as one "&".
    EXPECT_EQ(static_cast<QToolButton*>(path.buttonAt(0))->text(), "a && b");
    QTest::mouseClick(path.buttonAt(1), Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
}

TEST_F(FileBrowserTest, TheContextMenuOfAFileOffersSaveAsAndDirectoriesHaveNone) {
    KeyDownTableView& table = *browser().tableView();
    const auto menuAt = [&](int row) {
        // Emits the signal a right-click would cause, with a point in the viewport's coordinates,
        // as a scroll area's context menu uses them.
        emit table.customContextMenuRequested(table.visualRect(table.model()->index(row, 0)).center());
        return browser().findChild<QMenu*>();
    };
    // The directory comes first, because a menu opened for the file would still be found by
    // findChild() and hide the difference.
    EXPECT_EQ(menuAt(row("src")), nullptr);
    QMenu* menu = menuAt(row("README.md"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8("Save As…"));
    menu->actions()[0]->trigger();
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = browser().findChild<QFileDialog*>()));
    // value(0) gives an empty string for an empty list, so a missing selection fails the check
    // instead of stopping the program.
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith("/README.md"));
}
