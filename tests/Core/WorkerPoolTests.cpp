/*
 * Checks that WorkerPool::forEach runs each index exactly once, returns only when the work is
 * done, uses more than one thread, and serves several callers at the same time.
 */
#include "Core/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

TEST(WorkerPool, EveryIndexRunsOnceAndTheCallReturnsAfterTheLast) {
    WorkerPool pool(3);
    // A count of zero must return without calling the body.
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(count);
        pool.forEach(count, [&](std::size_t i) {
            // Delays every seventh index, so that others overtake it and a call returning too
            // early would leave a run uncounted.
            if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++runs[i];
        });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(WorkerPool, WorkSpreadsOverSeveralThreads) {
    WorkerPool pool(3);
    std::mutex lock;
    std::set<std::thread::id> threads;
    pool.forEach(64, [&](std::size_t) {
        // The pause gives other threads time to take indexes before one thread has finished all
        // 64.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard hold(lock);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_GT(threads.size(), 1u);
}

TEST(WorkerPool, CallersOnSeveralThreadsEachGetTheirWholeJob) {
    WorkerPool pool(2);
    std::vector<std::thread> callers;
    std::atomic<int> total{0};
    for (int c = 0; c < 4; ++c) {
        // Four callers with 250 indexes each make the 1000 expected below.
        callers.emplace_back([&] { pool.forEach(250, [&](std::size_t) { ++total; }); });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(total.load(), 1000);
}
