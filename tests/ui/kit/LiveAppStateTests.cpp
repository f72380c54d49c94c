/*
 * Drives LiveAppState against the real application state, with a cloud account and object store in
 * a temporary folder. The account and the state are set up before the object is made, and a
 * registered delegate then shows that its calls arrive.
 */
#include "platform/cloudkit/CKContainer.h"
#include "ui/kit/LiveAppState.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

namespace {

class Recorder : public EventDelegate {
public:
    // Keeps the kind of event alone, as its index, which is enough to check the order.
    void handle(const Event& event) override { cases.push_back(event.index()); }
    std::vector<std::size_t> cases;
};

} // namespace

TEST(LiveAppState, CallsReachTheApplicationStateAndItsBackEnd) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path root = folder.path().toStdString();
    CKContainer::setUpAccount(root / "cloud", "alice", "alice@example.com", {});
    AppState::configure(root / "Objects", root / "cloud", "alice");
    LiveAppState state;
    auto recorder = std::make_shared<Recorder>();
    state.registerDelegate(recorder);
    EXPECT_EQ(state.store(), appState().store());

    state.createRepository("demo");
    const std::string url = Repository("demo").url;
    ASSERT_TRUE(state.repositories().contains(url));
    // Added (the placeholder), then modified once the cloud has it.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::count(recorder->cases.begin(), recorder->cases.end(), Event(Event::RepositoryModified{}).index()) >= 1,
        20000);
    EXPECT_EQ(recorder->cases.front(), Event(Event::RepositoryAdded{}).index());

    state.select(url);
    EXPECT_EQ(state.selectedRepository()->url, url);
    state.select(std::nullopt);
    // Selecting nothing still yields a repository, one with an empty name.
    EXPECT_TRUE(state.selectedRepository()->name.empty());
}
