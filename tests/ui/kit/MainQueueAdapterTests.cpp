/*
 * Checks that work handed over by another thread runs on the GUI thread and in the order it was
 * sent, first with plain blocks on the main queue and then with events posted to a delegate. The
 * GUI thread waits for the worker to finish and then runs its event loop until the results are
 * there.
 */
#include "cloud/AppState.h"
#include "platform/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <thread>
#include <vector>

namespace {

/// Records the branch names it is handed and whether each came on the GUI thread.
class RecordingDelegate : public EventDelegate {
public:
    void handle(const Event& event) override {
        // Other kinds of event are skipped, so they cannot disturb the count the test waits for.
        if (const auto* branch = event.get<Event::BranchSelected>()) {
            names.push_back(branch->name);
            onGuiThread.push_back(QThread::currentThread() == QApplication::instance()->thread());
        }
    }
    std::vector<std::string> names;
    std::vector<bool> onGuiThread;
};

} // namespace

TEST(MainQueueAdapter, WorkFromAWorkerRunsOnTheGuiThreadInOrder) {
    std::vector<int> order;
    std::vector<bool> onGuiThread;
    std::thread worker([&] {
        for (int item = 0; item < 50; ++item) {
            // The item is copied, as the loop has moved on by the time the block runs. The vectors
            // are shared by reference and need no lock, since the blocks run on the GUI thread.
            DispatchQueue::main().async([&, item] {
                order.push_back(item);
                onGuiThread.push_back(QThread::currentThread() == QApplication::instance()->thread());
            });
        }
    });
    worker.join();
    // The blocks run here, while the macro processes events; during the join this thread was
    // blocked.
    QTRY_COMPARE(order.size(), 50u);
    for (int item = 0; item < 50; ++item) EXPECT_EQ(order[item], item);
    EXPECT_EQ(std::count(onGuiThread.begin(), onGuiThread.end(), true), 50);
}

TEST(MainQueueAdapter, PostsFromAWorkerReachADelegateOnTheGuiThreadInOrder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path root = folder.path().toStdString();
    // Sets up the state in the temporary folder before appState() is used from either thread.
    AppState::configure(root / "Objects", root / "cloud", "alice");
    auto delegate = std::make_shared<RecordingDelegate>();
    appState().registerDelegate(delegate);

    std::thread worker([] {
        for (const char* name : {"main", "feature", "release"}) appState().post(Event::BranchSelected{name});
    });
    worker.join();

    QTRY_COMPARE(delegate->names.size(), 3u);
    EXPECT_EQ(delegate->names, (std::vector<std::string>{"main", "feature", "release"}));
    EXPECT_EQ(delegate->onGuiThread, (std::vector<bool>{true, true, true}));
}
