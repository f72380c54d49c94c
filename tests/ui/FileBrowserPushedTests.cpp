// The file browser, its preview and its file promises over a repository pushed with the real git
// client through the real server into the local cloud.

#include "e2e/E2ESupport.h"
#include "ui/Breadcrumb.h"
#include "ui/FileBrowser.h"
#include "ui/FileDragData.h"
#include "ui/FilePromise.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/support/FileContent.h"
#include "ui/support/PreviewTestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fstream>

using namespace e2e;

namespace {

// Starts each test with one commit of five small files, pushed to the repository "files". The
// store and back end inherited from ServerFixture took part in that push and so hold the objects
// already; a test that needs an uncached blob takes a Reader instead and hands its store, back end
// and repository to use().
class PushedRepositoryTest : public ServerFixture {
protected:
    void SetUp() override {
        // Comes first, since the workspace, the back end and the server's url used below are set
        // up by the base class.
        ServerFixture::SetUp();
        const auto source = workspace.newRepository("source");
        // Serves both as the input of the commit and as the expected content in the tests. Being a
        // map, it runs in byte order of the paths, with README.md ahead of docs.
        files = {{"README.md", "# Demo\n"},
                 {"src/main.cpp", "int main() { return 0; }\n"},
                 {"src/util/strings.h", "#pragma once\n"},
                 {"docs/name with space.txt", "spaced\n"},
                 {"images/dot.png", pngBytes({3, 2}, Qt::green).toStdString()}};
        for (const auto& [path, content] : files) {
            std::filesystem::create_directories((source / path).parent_path());
            // Binary mode keeps the bytes of the PNG as they are. The stream is a temporary that
            // closes at the end of the statement, so the content is on disk before git adds it.
            std::ofstream(source / path, std::ios::binary) << content;
        }
        workspace.gitOK(source, "add -A");
        workspace.gitOK(source, "commit -q -m 'Files to browse'");
        // The repository has to exist in the cloud before git can push to its url.
        backend->createRepositorySync("files");
        workspace.gitOK(source, "push -q " + shellQuoted(url("files")) + " master");
        sourceDirectory = source;
        // Fetched after the push, so that its refs and outline contain the pushed commit.
        repository = backend->fetchRepositorySync("files", CKCurrentUserDefaultName);
    }

    /// The id of the blob at the path in the pushed commit, as git names it.
    std::string blobID(const std::string& path) const {
        std::string id = workspace.gitOK(sourceDirectory, "rev-parse HEAD:" + shellQuoted(path));
        // Cuts off the newline that ends git's output and leaves the 40 digits of the id.
        id.resize(40);
        return id;
    }

    /// A context over the back end and the cache given: the git server's own, or a reader's.
    void use(FakeUIEnvironment& environment, const std::shared_ptr<Store>& cache, const std::shared_ptr<Backend>& cloud,
             const std::shared_ptr<Repository>& selected) {
        // Replaces the store and the selection of the environment, so call it before building a
        // browser, a preview or a promise from that environment.
        environment.store = cache;
        environment.state.selected = selected;
        environment.state.fetch = [this, cloud](const std::vector<std::string>& ids, const Repository& from,
                                                const AppStateAccess::FetchCallback& callback) {
            // Counts requests, not ids: one call for several objects adds 1.
            ++fetches;
            cloud->fetchObjects(ids, from, [&](const std::string& id, Backend::Error error) {
                // Kept before it is passed on, so that a test can compare the error a promise
                // reports with the one the back end gave. A successful fetch adds a null entry.
                fetchErrors.push_back(error);
                callback(id, error);
            });
        };
    }

    /// A back end of another machine: its own empty cache over the same cloud.
    struct Reader {
        std::shared_ptr<Store> store;
        std::shared_ptr<Backend> backend;
        std::shared_ptr<Repository> repository;
    };
    // Opens the same account as the owner of "files", so the current user's name finds the
    // repository, but with a cache directory of its own that the push did not fill.
    Reader reader() {
        Reader made;
        made.store = std::make_shared<Store>(workspace.root / "reader-cache");
        made.backend = Backend::make(CKContainer::open(workspace.cloud(), "tester"), made.store);
        made.repository = made.backend->fetchRepositorySync("files", CKCurrentUserDefaultName);
        return made;
    }

    std::map<std::string, std::string> files;
    std::filesystem::path sourceDirectory;
    std::shared_ptr<Repository> repository;
    std::atomic<int> fetches = 0;
    std::vector<Backend::Error> fetchErrors;
};

/// The promise's completions, in order.
struct Completions {
    // A null entry stands for success. The number of entries matters too: the tests expect exactly
    // one completion for a promise.
    std::vector<std::exception_ptr> errors;
    // The returned function refers to this object, which therefore has to outlive the promise it
    // is given to.
    FilePromiseCompletion callback() {
        return [this](std::exception_ptr error) { errors.push_back(error); };
    }
};

} // namespace

TEST_F(PushedRepositoryTest, EveryFileCanBeBrowsedPreviewedDraggedOutAndSaved) {
    FakeUIEnvironment environment;
    use(environment, store, backend, repository);
    environment.scenes.add<PreviewController>();
    QTemporaryDir saved;
    FileBrowser browser(environment.context());
    // Never cleared during the walk, so its count is the total of all saves so far.
    QSignalSpy saves(&browser, &FileBrowser::saveFinished);
    browser.resize(600, 400);
    browser.show();

    const auto names = [&] {
        std::vector<std::string> shown;
        for (const auto& item : browser.presenter().items()) shown.push_back(item.name);
        return shown;
    };
    ASSERT_EQ(names(), (std::vector<std::string>{"docs", "images", "README.md", "src"}));
    EXPECT_EQ(browser.presenter().path().front().name, "files");

    std::vector<std::string> walked;
    // Down every directory, dragging every file out.
    std::function<void(const std::string&)> walk = [&](const std::string& prefix) {
        // A copy, because opening a subdirectory replaces the presenter's items while this loop is
        // still running over its own level.
        const auto items = browser.presenter().items();
        for (std::size_t row = 0; row < items.size(); ++row) {
            const std::string path = prefix + items[row].name;
            if (items[row].isDirectory) {
                browser.tableView()->selectRow(int(row));
                browser.rowDoubleClicked(*browser.tableView(), int(row));
                walk(path + "/");
                // After the inner walk the last step of the path is the directory just left, so
                // its parent is at size - 2. With files, src, util the size is 3 and entry 1, src,
                // is clicked. Without this step the remaining rows would be looked up in the wrong
                // directory.
                browser.pathControl()->entryClicked(int(browser.presenter().path().size()) - 2);
                continue;
            }
            // The id in the listing must be the one git itself gives the file.
            EXPECT_EQ(items[row].id, blobID(path));
            // The caller owns the drag data, hence the unique_ptr.
            std::unique_ptr<FileDragData> data(browser.makeDragData(int(row)));
            ASSERT_NE(data, nullptr) << path;
            const auto urls = data->urls();
            ASSERT_EQ(urls.size(), 1) << path;
            EXPECT_EQ(fileContent(urls[0].toLocalFile().toStdString()), files.at(path)) << path;

            // The preview follows the selected row, so the selection is made before the toggle.
            browser.tableView()->selectRow(int(row));
            browser.togglePreview();
            PreviewController* preview = browser.previewController();
            ASSERT_NE(preview, nullptr) << path;
            ASSERT_TRUE(waitForContent(*preview)) << path;
            EXPECT_FALSE(preview->cautionImageView()->isVisible()) << path;
            // An image view exists for the PNG alone; for the text files the pointer is null.
            EXPECT_EQ(preview->imageView() != nullptr, path.ends_with(".png")) << path;
            // Closes the preview again, so that the toggle for the next file opens one.
            browser.togglePreview();

            // The files are saved under the numbers 0 to 4, the count of files walked before, so
            // that no two from different directories can collide.
            const std::filesystem::path destination = saved.filePath(QString::number(walked.size())).toStdString();
            browser.saveItem(items[row], destination);
            // Saving reports its end by a signal. For the first file walked is still empty and one
            // signal is awaited; the path is added after the content has been checked.
            EXPECT_TRUE(QTest::qWaitFor([&] { return saves.count() == int(walked.size()) + 1; }, 10000)) << path;
            EXPECT_EQ(fileContent(destination), files.at(path)) << path;
            walked.push_back(path);
        }
    };
    walk("");
    // The walk follows the order of the browser, docs before README.md, while the map has
    // README.md first; sorting brings both into the same order.
    std::sort(walked.begin(), walked.end());
    std::vector<std::string> expected;
    for (const auto& [path, content] : files) expected.push_back(path);
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(fetches, 0) << "the push left every blob in the cache";
}

TEST_F(PushedRepositoryTest, AFilePromiseOfACachedBlobWritesItWithoutFetching) {
    FakeUIEnvironment environment;
    use(environment, store, backend, repository);
    QTemporaryDir target;
    const std::filesystem::path destination = target.filePath("main.cpp").toStdString();
    Completions completions;
    writeFilePromise({blobID("src/main.cpp"), "main.cpp", false, FileType::code}, destination, completions.callback(),
                     *store, environment.state.objectFetch(), *repository);
    // Checked with no wait in between, so the completion has to come before writeFilePromise()
    // returns.
    ASSERT_EQ(completions.errors.size(), 1u);
    EXPECT_FALSE(completions.errors[0]);
    EXPECT_EQ(fileContent(destination), files.at("src/main.cpp"));
    EXPECT_EQ(fetches, 0);
}

TEST_F(PushedRepositoryTest, AFilePromiseOfAnUncachedBlobFetchesItFromTheCloudFirst) {
    FakeUIEnvironment environment;
    Reader other = reader();
    use(environment, other.store, other.backend, other.repository);
    const std::string id = blobID("docs/name with space.txt");
    // The premise of the test: were the blob already in the reader's cache, the promise would have
    // no reason to fetch.
    ASSERT_FALSE(other.store->hasObject(id));
    QTemporaryDir target;
    const std::filesystem::path destination = target.filePath("name with space.txt").toStdString();
    Completions completions;
    writeFilePromise({id, "name with space.txt", false, FileType::text}, destination, completions.callback(),
                     *other.store, environment.state.objectFetch(), *other.repository);
    ASSERT_EQ(completions.errors.size(), 1u);
    EXPECT_FALSE(completions.errors[0]) << errorDescription(completions.errors[0]);
    EXPECT_EQ(fetches, 1);
    // The fetch fills the cache as well as the destination.
    EXPECT_TRUE(other.store->hasObject(id));
    EXPECT_EQ(fileContent(destination), "spaced\n");
}

TEST_F(PushedRepositoryTest, AFailedFetchBreaksThePromiseWithItsOwnErrorAndWritesNothing) {
    FakeUIEnvironment environment;
    Reader other = reader();
    use(environment, other.store, other.backend, other.repository);
    // Built in memory and never written or pushed, so it has a proper id that the cloud cannot
    // resolve.
    const Object stranger(ObjectType::blob, toBytes("in no repository"));
    QTemporaryDir target;
    const std::filesystem::path destination = target.filePath("stranger.txt").toStdString();
    Completions completions;
    writeFilePromise({stranger.id, "stranger.txt", false, FileType::text}, destination, completions.callback(),
                     *other.store, environment.state.objectFetch(), *other.repository);
    ASSERT_EQ(completions.errors.size(), 1u);
    ASSERT_TRUE(completions.errors[0]);
    ASSERT_EQ(fetchErrors.size(), 1u);
    // Two exception pointers are equal when they refer to the same exception object, so an error
    // that was wrapped or thrown anew would fail here even with the same text.
    EXPECT_EQ(completions.errors[0], fetchErrors[0]) << "passed on unchanged";
    // The cloud has no pack record for it.
    EXPECT_NE(errorDescription(completions.errors[0]).find("does not exist"), std::string::npos)
        << errorDescription(completions.errors[0]);
    EXPECT_FALSE(std::filesystem::exists(destination));
    // Goes further than the check before it: no partial file may remain under another visible name
    // either.
    EXPECT_TRUE(QDir(target.path()).isEmpty());
}

TEST_F(PushedRepositoryTest, APreviewOfAnUncachedBlobFetchesItWithTheSpinner) {
    FakeUIEnvironment environment;
    Reader other = reader();
    use(environment, other.store, other.backend, other.repository);
    // Made from the id with no content, so the picture can come from nowhere but the fetch.
    const Object blob(blobID("images/dot.png"), ObjectType::blob, {});
    auto preview = makePreview(environment, "dot.png", blob);
    QSignalSpy busy(preview.get(), &PreviewController::busyChanged);
    ASSERT_TRUE(waitForContent(*preview));
    // One change when the loading starts and one when it ends. The spy has to be attached before
    // the wait, or it would miss them.
    EXPECT_EQ(busy.count(), 2);
    ASSERT_NE(preview->imageView(), nullptr);
    // A green pixel shows that the fetched bytes were decoded into the pushed picture, not just
    // that some image view appeared.
    EXPECT_EQ(preview->imageView()->pixmap().toImage().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(fetches, 1);
}
