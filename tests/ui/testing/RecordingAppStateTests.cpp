/*
 * Checks how posted events travel from the state to its delegates and how its calls are written
 * down. A post goes into `posted` at once, while the delegate hears of it later, when the event
 * loop runs. A recorder that keeps only branch names makes arrival and order visible. QTRY_COMPARE
 * does the pumping, so it has to come before the names are compared.
 */
#include "ui/testing/RecordingAppState.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

class BranchRecorder : public EventDelegate {
public:
    void handle(const Event& event) override {
        if (const auto* branch = event.get<Event::BranchSelected>()) names.push_back(branch->name);
    }
    std::vector<std::string> names;
};

} // namespace

TEST(RecordingAppState, DeliversPostsInOrderLaterOnTheMainQueue) {
    RecordingAppState state;
    auto recorder = std::make_shared<BranchRecorder>();
    state.registerDelegate(recorder);
    state.post(Event::BranchSelected{"a"});
    state.post(Event::BranchSelected{"b"});
    EXPECT_TRUE(recorder->names.empty());
    EXPECT_EQ(state.posted.size(), 2u);
    QTRY_COMPARE(recorder->names.size(), 2u);
    EXPECT_EQ(recorder->names, (std::vector<std::string>{"a", "b"}));
}

TEST(RecordingAppState, APostOutlivingTheStateStillReachesLiveReceivers) {
    auto recorder = std::make_shared<BranchRecorder>();
    {
        RecordingAppState state;
        state.registerDelegate(recorder);
        // Still undelivered when the state goes out of scope. The recorder outlives the block
        // because the test holds it, so it can receive the event afterwards.
        state.post(Event::BranchSelected{"late"});
    }
    QTRY_COMPARE(recorder->names.size(), 1u);
}

TEST(RecordingAppState, RecordsCallsAsText) {
    RecordingAppState state;
    auto repository = std::make_shared<Repository>("demo");
    state.select(repository->url);
    state.select(std::nullopt);
    state.deleteRepository(repository->url);
    state.addContributor("bob@example.com", repository);
    state.reportError("Failed to load", std::make_exception_ptr(std::runtime_error("offline")));
    EXPECT_EQ(state.calls, (std::vector<std::string>{
                               "select(" + repository->url + ")",
                               "select(none)",
                               "deleteRepository(" + repository->url + ")",
                               "addContributor(bob@example.com, " + repository->url + ")",
                               "reportError(Failed to load: offline)",
                           }));
    EXPECT_TRUE(state.selectedRepository());
}
