/*
 * Submits small lambdas to thread pools and checks how many run at once, in what order, and
 * whether a blocked one holds up the rest. Items report through atomics or vectors behind a mutex,
 * and a semaphore tells the test thread when to look. The test thread's waits end after ten
 * seconds, so a stuck pool shows up as a failure.
 */
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/Thread.h"
#include "platform/dispatch/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

ThreadPool& makePool(const char* name, std::size_t limit) {
    // Pools live for the process, as the fork handlers expect.
    return *new ThreadPool(name, QualityOfService::utility, 5s, limit);
}

} // namespace

TEST(ThreadPool, NoMoreItemsRunAtOnceThanTheLimitAndAllOfThemRun) {
    ThreadPool& pool = makePool("pool-limit", 2);
    constexpr int items = 6;
    std::atomic<int> running{0}, most{0};
    DispatchSemaphore done;
    for (int i = 0; i < items; ++i) {
        pool.submit([&] {
            int now = ++running;
            int seen = most.load();
            // A failed exchange reloads seen with the current maximum, so the loop ends once now
            // is stored or another item has recorded at least as much.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {}
            // Keeps items overlapping; if they ended at once, one thread could run all six and the
            // maximum would stay at 1.
            std::this_thread::sleep_for(20ms);
            --running;
            done.signal();
        });
    }
    for (int i = 0; i < items; ++i) ASSERT_EQ(done.wait(10s), DispatchTimeoutResult::success) << i;
    EXPECT_EQ(most.load(), 2);
}

TEST(ThreadPool, OneThreadRunsItemsInTheOrderQueuedOnAThreadOfThePoolsName) {
    ThreadPool& pool = makePool("pool-order", 1);
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::string> names;
    DispatchSemaphore done;
    for (int i = 0; i < 20; ++i) {
        pool.submit([&, i] {
            std::lock_guard hold(lock);
            order.push_back(i);
            names.push_back(currentThreadName());
            // With a single thread item 19 runs last, so one signal covers all twenty.
            if (i == 19) done.signal();
        });
    }
    ASSERT_EQ(done.wait(10s), DispatchTimeoutResult::success);
    std::lock_guard hold(lock);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(std::all_of(names.begin(), names.end(), [](const std::string& n) { return n == "pool-order"; }));
}

TEST(ThreadPool, WithoutALimitABlockedItemDoesNotHoldUpTheNext) {
    ThreadPool& pool = makePool("pool-open", ThreadPool::unlimited);
    DispatchSemaphore release, second;
    pool.submit([&] { release.wait(); });
    pool.submit([&] { second.signal(); });
    EXPECT_EQ(second.wait(10s), DispatchTimeoutResult::success);
    release.signal();
}
