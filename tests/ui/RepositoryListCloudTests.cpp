// The list over the real back end: a local cloud in a temporary folder with two accounts.

#include "ui/RepositoryList.h"

#include "Core/TextUtilities.h"
#include "Store.h"
#include "cloud/AppState.h"
#include "cloud/CloudKitHelpers.h"
#include "cloud/RepositoryRecord.h"
#include "platform/cloudkit/CloudKit.h"
#include "ui/RepositoryListCells.h"
#include "ui/kit/Clock.h"
#include "ui/kit/EventClosure.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/kit/LiveAppState.h"
#include "ui/support/Eventually.h"
#include "ui/support/PersonNames.h"
#include "ui/support/QtPrinters.h"
#include "ui/testing/FakeMediaPlayerFactory.h"
#include "ui/testing/FakeWorkspace.h"
#include "ui/testing/MemoryClipboard.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace {

// Runs the list against working back ends: Alice is the account the application state is
// configured for, while Bob acts through a Backend of his own. Both open the same cloud folder but
// keep separate caches, so what Bob creates has to reach Alice through the cloud.
class RepositoryListCloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        root = folder.path().toStdString();
        const auto cloud = root / "cloud";
        CKContainer::setUpAccount(cloud, "alice", "alice@example.com", givenName("Alice"));
        CKContainer::setUpAccount(cloud, "bob", "bob@example.com", givenName("Bob"));
        // Names the folders and the account, so it comes before the LiveAppState is made and
        // before appState() is asked for its back end.
        AppState::configure(root / "alice-cache" / "Objects", cloud, "alice");
        state = std::make_unique<LiveAppState>();
        alice = appState().backend();
        bob = Backend::make(CKContainer::open(cloud, "bob"), std::make_shared<Store>(root / "bob-cache" / "Objects"));
    }

    /// Bob shares a repository with Alice, who joins it by the link.
    void joinBobsRepository(const std::string& name) {
        bob->createRepositorySync(name);
        bob->addContributorSync("alice@example.com", *bob->fetchRepositorySync(name, CKCurrentUserDefaultName));
        // Fetched again after the contributor is added, so the link is not read from the instance
        // fetched before. A missing link ends only this helper, which is why the test wraps the
        // call in ASSERT_NO_FATAL_FAILURE to stop as well.
        const auto link = bob->fetchRepositorySync(name, CKCurrentUserDefaultName)->shareURL;
        ASSERT_TRUE(link);
        alice->acceptShareSync(fetchShareMetadata(*alice->container(), *link));
    }

    /// One of Alice's repositories as a newer version of the application leaves it.
    void makeUnreadable(const std::string& name) {
        auto repository = alice->fetchRepositorySync(name, CKCurrentUserDefaultName);
        const auto meta = root / ("meta-" + name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the CKAsset below refers to it.
        std::ofstream(meta) << "metadata of a later version";
        repository->record->setObject(RepositoryKey::version, CKRecordValue(std::int64_t{3}));
        repository->record->setObject(RepositoryKey::meta, std::make_shared<CKAsset>(meta));
        saveRecords(*alice->container()->privateCloudDatabase(), {repository->record}, true);
    }

    // Gives null for a row whose widget is not a RepositoryListCell, such as the add row at the
    // end.
    RepositoryListCell* cell(int row) const {
        return dynamic_cast<RepositoryListCell*>(list->tableView()->cellForRow(row));
    }

    QTemporaryDir folder;
    std::filesystem::path root;
    std::unique_ptr<LiveAppState> state;
    std::shared_ptr<Backend> alice;
    std::shared_ptr<Backend> bob;
    FakeWorkspace workspace;
    MemoryClipboard clipboard;
    SystemClock clock;
    SceneRegistry scenes;
    FakeMediaPlayerFactory players;
    // Declared last and so destroyed first, while the state, clock, clipboard and other objects
    // handed to it in the UIContext still exist.
    std::unique_ptr<RepositoryList> list;
};

} // namespace

TEST_F(RepositoryListCloudTest, ListsOwnAndJoinedRepositoriesSkippingAnUnreadableOneAndSelects) {
    alice->createRepositorySync("zeta");
    alice->createRepositorySync("alpha");
    alice->createRepositorySync("future");
    makeUnreadable("future");
    ASSERT_NO_FATAL_FAILURE(joinBobsRepository("bobs project"));
    std::vector<std::string> errors;
    auto errorReceiver = std::make_shared<EventClosure>([&](const Event& event) {
        if (const auto* error = event.get<Event::ShowError>())
            errors.push_back(error->text + ": " + errorDescription(error->error));
    });
    // Registered before the list exists, so the error raised by its first load is already
    // recorded.
    state->registerDelegate(errorReceiver);

    list = std::make_unique<RepositoryList>(
        UIContext{*state, state->store(), workspace, clipboard, clock, scenes, players});
    list->resize(260, 400);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    ASSERT_EVENTUALLY_EQ(list->statusTextField()->text(), QString("3 Repositories"));
    // Three readable repositories and the add row; "future" gets neither a row nor a place in the
    // count.
    ASSERT_EQ(list->tableView()->numberOfRows(), 4);
    std::vector<QString> names;
    for (int row = 0; row < 3; ++row) names.push_back(cell(row)->nameField()->text());
    EXPECT_EQ(names, (std::vector<QString>{"alpha", "bobs project", "zeta"}));
    EXPECT_FALSE(cell(0)->imageView()->isVisible());
    EXPECT_TRUE(cell(1)->imageView()->isVisible()) << "shared by Bob with Alice";
    EXPECT_EQ(cell(1)->statusField()->text(), "just now");
    ASSERT_EVENTUALLY_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Failed to load " + quoted("future") + ": Unsupported repository version. Try updating Vorlane.");

    // Rows are 44 pixels high, so y = 64 falls 20 pixels into row 1, "bobs project".
    QTest::mouseClick(list->tableView()->viewport(), Qt::LeftButton, {}, QPoint(40, 44 + 20));
    EXPECT_EQ(appState().selectedRepository()->name, "bobs project");
    EXPECT_NE(appState().selectedRepository()->owner, CKCurrentUserDefaultName);
    EXPECT_EQ(list->tableView()->selectedRow(), 1);

    // A second appearance loads again; the unreadable one is not reported twice.
    list->hide();
    list->show();
    // The status already reads "3 Repositories" from the first load, so waiting for that text
    // could end at once. The fixed pause gives a second error time to arrive.
    QTest::qWait(300);
    EXPECT_EVENTUALLY_EQ(list->statusTextField()->text(), QString("3 Repositories"));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(list->tableView()->selectedRow(), 1) << "an equal set keeps the selection";
}

TEST_F(RepositoryListCloudTest, ACreatedRepositoryAppearsSelectedThenLoaded) {
    alice->createRepositorySync("alpha");
    list = std::make_unique<RepositoryList>(
        UIContext{*state, state->store(), workspace, clipboard, clock, scenes, players});
    list->resize(260, 400);
    list->show();
    ASSERT_EVENTUALLY_EQ(list->statusTextField()->text(), QString("1 Repository"));

    state->createRepository("beta");
    // Row 0 is "alpha", row 1 the new "beta" and row 2 the add row.
    ASSERT_EVENTUALLY_EQ(list->tableView()->numberOfRows(), 3);
    EXPECT_EQ(list->tableView()->selectedRow(), 1);
    EXPECT_EQ(appState().selectedRepository()->name, "beta");
    ASSERT_NE(cell(1), nullptr);
    // A placeholder's row reads "Creating…", so this text shows that the finished repository has
    // taken its place.
    ASSERT_EVENTUALLY_EQ(cell(1)->statusField()->text(), QString("just now"));
    EXPECT_FALSE(appState().selectedRepository()->participants.empty()) << "the created instance is selected";
    EXPECT_EQ(list->tableView()->selectedRow(), 1);
}
