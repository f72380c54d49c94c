/*
 * Tests the dispatch queues, the main queue, semaphores, named threads and timers by what can be
 * observed from outside: order, overlap, thread identity, nice values and elapsed time. Queued
 * items write to locals of the test by reference, so a test waits on a semaphore or pumps the main
 * queue before it reads them. Main queue items run when the test thread calls runMainQueue or
 * drainMainQueue. That queue and the worker threads are shared by the whole process, so tests that
 * count items or threads depend on what earlier ones left behind. Thread names and nice values are
 * read the Linux way.
 */
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/DispatchTimer.h"
#include "platform/dispatch/Thread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Threads of this process whose OS name (cut to 15 bytes) is the given one.
int threadsNamed(const std::string& name) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open; the line then stays empty and the
        // thread is not counted.
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line == name) ++count;
    }
    return count;
}

// Linux keeps a nice value for each thread, so passing the thread id reads the caller's own value
// and not that of the main thread.
int niceOfCurrentThread() {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// Items that block until released; the destructor releases them and waits until they end.
struct BlockedItems {
    // An item signals started, blocks on release and signals finished as its last use of this
    // object.
    DispatchSemaphore started, release, finished;
    int queued = 0;

    // Queues the items; returns how many were running at once within the time-out.
    int start(const DispatchQueue& queue, int items) {
        // The count is a member because the destructor has to release and await exactly as many
        // items as were queued.
        for (; queued < items; ++queued) {
            queue.async([this] {
                started.signal();
                release.wait();
                finished.signal();
            });
        }
        // Counting stops at the first wait that times out. A queue that runs fewer items at once
        // therefore gives a smaller number instead of hanging the test.
        int running = 0;
        while (running < items && started.wait(10s) == DispatchTimeoutResult::success) ++running;
        return running;
    }

    ~BlockedItems() {
        // Items that had not started when start() gave up get a release too, so they pass straight
        // through. The wait for finished is needed because the items use the semaphores through
        // this pointer.
        for (int i = 0; i < queued; ++i) release.signal();
        for (int i = 0; i < queued; ++i) finished.wait();
    }
};

} // namespace

TEST(DispatchQueue, SerialQueueRunsOneItemAtATimeInOrder) {
    DispatchQueue queue("test.serial", QualityOfService::userInitiated);
    EXPECT_FALSE(queue.isConcurrent());
    EXPECT_EQ(queue.label(), "test.serial");
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0}, mostRunning{0};
    DispatchSemaphore done;
    constexpr int items = 200;
    for (int i = 0; i < items; ++i) {
        queue.async([&, i] {
            // Raises mostRunning to the number of items now running. A failed exchange reloads
            // seen, so the loop ends once the stored maximum is at least as high. It stays 1 if no
            // two items overlap.
            int now = ++running;
            int seen = mostRunning.load();
            while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {}
            // Items 0, 50, 100 and 150 linger, which gives a queue that wrongly runs items side by
            // side time to show it.
            if (i % 50 == 0) std::this_thread::sleep_for(1ms);
            {
                std::lock_guard hold(mutex);
                order.push_back(i);
            }
            --running;
            // The last item signals after its own bookkeeping, so on a queue that keeps order the
            // wait below covers all 200 items.
            if (i == items - 1) done.signal();
        });
    }
    ASSERT_EQ(done.wait(10s), DispatchTimeoutResult::success);
    EXPECT_EQ(mostRunning.load(), 1);
    std::lock_guard hold(mutex);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(items));
    for (int i = 0; i < items; ++i) EXPECT_EQ(order[i], i);
}

TEST(DispatchQueue, ConcurrentQueueLetsEveryItemBlockAtOnce) {
    DispatchQueue queue("test.concurrent", QualityOfService::userInitiated, DispatchQueue::Attributes::concurrent);
    EXPECT_TRUE(queue.isConcurrent());
    // More blocked items than cores: a capped pool would never start the last ones.
    const int items = static_cast<int>(std::thread::hardware_concurrency()) * 4 + 8;
    // With 8 cores there are 40 items, and still 8 if the core count is reported as 0. Being
    // declared after the queue, this object is destroyed first and lets the items end while the
    // queue exists.
    BlockedItems blocked;
    EXPECT_EQ(blocked.start(queue, items), items);
}

TEST(DispatchQueue, IdleWorkersAreReused) {
    auto queue = DispatchQueue::global(QualityOfService::userInteractive);
    std::set<std::thread::id> threads;
    for (int i = 0; i < 5; ++i) {
        DispatchSemaphore done;
        // Written before the signal and read after the wait, so it needs no lock.
        std::thread::id ran;
        queue.async([&] {
            ran = std::this_thread::get_id();
            done.signal();
        });
        ASSERT_EQ(done.wait(5s), DispatchTimeoutResult::success);
        threads.insert(ran);
        std::this_thread::sleep_for(100ms); // let the worker go back to waiting
    }
    // Five rounds on one thread give a set of one id; a new worker in any round would add another.
    EXPECT_EQ(threads.size(), 1u);
}

TEST(DispatchQueue, IdleWorkersRetire) {
    DispatchQueue queue("test.retire", QualityOfService::utility, DispatchQueue::Attributes::concurrent);
    constexpr int items = 6;
    {
        BlockedItems blocked;
        ASSERT_EQ(blocked.start(queue, items), items);
        // The name is "dispatch-utility" cut to 15 bytes. Six items blocked at once need six
        // workers, and the exact count also rules out spare ones.
        EXPECT_EQ(threadsNamed("dispatch-utilit"), items);
    }
    // The items have ended with the scope above. The extra 1.5 seconds leave the workers time to
    // notice that their idle time is over and to exit.
    std::this_thread::sleep_for(idleWorkerLifetime + 1500ms);
    EXPECT_EQ(threadsNamed("dispatch-utilit"), 0);
}

TEST(DispatchQueue, GlobalQueuesAreConcurrentWithTheirQualityOfService) {
    for (auto qos : {QualityOfService::userInteractive, QualityOfService::userInitiated, QualityOfService::default_,
                     QualityOfService::utility, QualityOfService::background}) {
        auto queue = DispatchQueue::global(qos);
        EXPECT_TRUE(queue.isConcurrent());
        EXPECT_EQ(queue.qos(), qos);
        EXPECT_FALSE(queue.isMain());
    }
}

TEST(DispatchQueue, BackgroundWorkRunsAtLowerPriority) {
    const int base = niceOfCurrentThread();
    int backgroundNice = 0, utilityNice = 0;
    std::string name;
    DispatchSemaphore done;
    // Both items report through the same semaphore. That works because the first wait takes its
    // count back to zero before the second item is queued.
    DispatchQueue::global(QualityOfService::background).async([&] {
        backgroundNice = niceOfCurrentThread();
        name = currentThreadName();
        done.signal();
    });
    ASSERT_EQ(done.wait(5s), DispatchTimeoutResult::success);
    DispatchQueue::global(QualityOfService::utility).async([&] {
        utilityNice = niceOfCurrentThread();
        done.signal();
    });
    ASSERT_EQ(done.wait(5s), DispatchTimeoutResult::success);
    // Background adds 10 to the nice value, up to the limit of 19: a base of 0 gives 10, a base of
    // 12 gives 19. Utility work keeps the base.
    EXPECT_EQ(backgroundNice, std::min(base + 10, 19));
    EXPECT_EQ(utilityNice, base);
    EXPECT_EQ(name, "dispatch-backgr"); // the OS keeps 15 bytes
}

TEST(MainQueue, ItemsRunOnThePumpingThreadInOrder) {
    const auto mainThread = std::this_thread::get_id();
    std::vector<int> order;
    bool allOnMain = true;
    DispatchSemaphore queued;
    std::thread producer([&] {
        for (int i = 0; i < 50; ++i) {
            DispatchQueue::main().async([&, i] {
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                order.push_back(i);
            });
        }
        queued.signal();
    });
    // The items and the condition share the pumping thread, so order and allOnMain need no lock.
    // The items arrive from the producer while this call is already pumping.
    EXPECT_TRUE(runMainQueue([&] { return order.size() == 50; }, 10s));
    producer.join();
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(DispatchQueue::main().isMain());
    EXPECT_FALSE(DispatchQueue::main().isConcurrent());
}

TEST(MainQueue, RunGivesUpAtTheTimeout) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runMainQueue([] { return false; }, 200ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 200ms);
    // The upper bound is loose so that a busy machine does not fail the test; the lower one is
    // exact.
    EXPECT_LT(waited, 5s);
}

TEST(MainQueue, RunForADurationRunsWhatArrives) {
    int ran = 0;
    DispatchQueue::global().async([&] {
        // The delay makes the item arrive while the main queue is already being pumped with
        // nothing to do.
        std::this_thread::sleep_for(50ms);
        DispatchQueue::main().async([&] { ++ran; });
    });
    runMainQueue(300ms);
    EXPECT_EQ(ran, 1);
}

TEST(MainQueue, DrainRunsOnlyWhatWasQueuedBefore) {
    std::vector<std::string> ran;
    DispatchQueue::main().async([&] {
        ran.push_back("first");
        DispatchQueue::main().async([&] { ran.push_back("queued by first"); });
    });
    DispatchQueue::main().async([&] { ran.push_back("second"); });
    // A drain covers what is queued when it begins. The item added by "first" waits for the next
    // call; otherwise an item that queues itself again would keep one drain going forever. The
    // counts 2, 1 and 0 need a queue that is empty at the start.
    EXPECT_EQ(drainMainQueue(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(drainMainQueue(), 1u);
    EXPECT_EQ(ran.back(), "queued by first");
    EXPECT_EQ(drainMainQueue(), 0u);
}

TEST(MainQueue, WakeupIsCalledForEveryQueuedItem) {
    std::atomic<int> wakeups{0};
    setMainQueueWakeup([&] { ++wakeups; });
    DispatchQueue::main().async([] {});
    DispatchQueue::main().async([] {});
    // Checked without waiting, so the wakeup has to run before async returns.
    EXPECT_EQ(wakeups.load(), 2);
    // The handler refers to a local, so it must be removed before the test ends. The third item
    // then adds no wakeup but still counts in the drain.
    setMainQueueWakeup(nullptr);
    DispatchQueue::main().async([] {});
    EXPECT_EQ(wakeups.load(), 2);
    EXPECT_EQ(drainMainQueue(), 3u);
}

TEST(DispatchSemaphore, WaitTimesOutWithoutSignal) {
    DispatchSemaphore semaphore(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(semaphore.wait(100ms), DispatchTimeoutResult::timedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST(DispatchSemaphore, CountsSignalsAndInitialValue) {
    DispatchSemaphore semaphore(2);
    // A zero time-out polls. The initial value of 2 pays for two waits, and the third finds
    // nothing.
    EXPECT_EQ(semaphore.wait(0ms), DispatchTimeoutResult::success);
    EXPECT_EQ(semaphore.wait(0ms), DispatchTimeoutResult::success);
    EXPECT_EQ(semaphore.wait(0ms), DispatchTimeoutResult::timedOut);
    EXPECT_FALSE(semaphore.signal()); // nobody waits
    EXPECT_FALSE(semaphore.signal());
    // Two signals were stored while nobody waited, so this wait without a time-out returns at once
    // and leaves one for the next line.
    semaphore.wait();
    EXPECT_EQ(semaphore.wait(0ms), DispatchTimeoutResult::success);
    EXPECT_EQ(semaphore.wait(0ms), DispatchTimeoutResult::timedOut);
}

TEST(DispatchSemaphore, SignalFromAnotherThreadWakesTheWaiter) {
    DispatchSemaphore semaphore(0);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        semaphore.wait();
        woke = true;
    });
    // signal() returns true when it wakes a waiter, which ends the loop. A signal sent before the
    // thread blocks is stored instead; the thread then passes its wait and sets woke, which ends
    // the loop too.
    while (!woke) {
        if (semaphore.signal()) break;
        std::this_thread::sleep_for(1ms);
    }
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(Thread, StartsNamedThreadWithQualityOfService) {
    const int base = niceOfCurrentThread();
    struct Seen {
        std::string name;
        int nice = 0;
    };
    Seen fetcher, expiry;
    DispatchSemaphore done;
    startThread("object_fetcher", QualityOfService::userInitiated, [&] {
        fetcher = {currentThreadName(), niceOfCurrentThread()};
        done.signal();
    });
    ASSERT_EQ(done.wait(5s), DispatchTimeoutResult::success);
    startThread("cache_expiry_with_a_long_name", QualityOfService::background, [&] {
        expiry = {currentThreadName(), niceOfCurrentThread()};
        done.signal();
    });
    ASSERT_EQ(done.wait(5s), DispatchTimeoutResult::success);
    EXPECT_EQ(fetcher.name, "object_fetcher");
    EXPECT_EQ(fetcher.nice, base);
    // The first 15 bytes of the long name; "object_fetcher" has 14 and stays whole.
    EXPECT_EQ(expiry.name, "cache_expiry_wi");
    EXPECT_EQ(expiry.nice, std::min(base + 10, 19));
}

TEST(Thread, StartThreadsRunsTheBodyOnEachThreadMade) {
    for (std::size_t count : {0u, 1u, 5u}) {
        std::mutex lock;
        std::set<std::thread::id> seen;
        std::vector<std::thread> threads = startThreads(count, [&] {
            std::lock_guard hold(lock);
            seen.insert(std::this_thread::get_id());
        });
        ASSERT_EQ(threads.size(), count);
        for (std::thread& thread : threads) thread.join();
        // The ids are distinct because an id is not reused while its thread can still be joined,
        // and all threads are made before the first join.
        EXPECT_EQ(seen.size(), count);
        EXPECT_FALSE(seen.contains(std::this_thread::get_id()));
    }
}

TEST(DispatchTimer, RepeatsOnTheMainQueueUntilCancelled) {
    const auto mainThread = std::this_thread::get_id();
    int ticks = 0;
    bool allOnMain = true;
    DispatchTimer timer;
    timer.setEventHandler([&] {
        ++ticks;
        allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
    });
    const auto start = std::chrono::steady_clock::now();
    // Ticks fall due at 0, 50, 100 and 150 ms, so the fourth cannot come before 150 ms. The start
    // time is taken earlier, which keeps that bound strict.
    timer.schedule(DispatchTimer::Clock::now(), 50ms);
    timer.resume();
    ASSERT_TRUE(runMainQueue([&] { return ticks >= 1; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 40ms); // the first deadline is now
    ASSERT_TRUE(runMainQueue([&] { return ticks >= 4; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_TRUE(allOnMain);
    timer.cancel();
    EXPECT_TRUE(timer.isCancelled());
    const int atCancel = ticks;
    // At this interval a timer still running would tick about four more times.
    runMainQueue(200ms);
    EXPECT_EQ(ticks, atCancel);
}

TEST(DispatchTimer, WithoutIntervalFiresOnce) {
    int ticks = 0;
    DispatchTimer timer;
    timer.setEventHandler([&] { ++ticks; });
    // An interval of zero means a single shot; the 300 ms of pumping would show a second one.
    timer.schedule(DispatchTimer::Clock::now() + 20ms, 0ns);
    timer.resume();
    runMainQueue(300ms);
    EXPECT_EQ(ticks, 1);
}

TEST(DispatchTimer, NothingFiresBeforeResumeOrAfterDestruction) {
    int ticks = 0;
    {
        DispatchTimer timer;
        timer.setEventHandler([&] { ++ticks; });
        timer.schedule(DispatchTimer::Clock::now(), 10ms);
        // The deadline has long passed here, yet the handler must wait for resume().
        runMainQueue(100ms);
        EXPECT_EQ(ticks, 0);
        timer.resume();
        ASSERT_TRUE(runMainQueue([&] { return ticks > 0; }, 5s));
    }
    const int atDestruction = ticks;
    // The handler refers to ticks, which is declared outside the timer's scope. A timer that
    // outlived its object would tick about ten times in this window.
    runMainQueue(100ms);
    EXPECT_EQ(ticks, atDestruction);
}

TEST(DispatchTimer, RunsOnAnotherQueue) {
    DispatchSemaphore ticked;
    DispatchQueue queue("test.timer", QualityOfService::utility);
    DispatchTimer timer(queue);
    timer.setEventHandler([&] { ticked.signal(); });
    timer.schedule(DispatchTimer::Clock::now(), 10ms);
    timer.resume();
    EXPECT_EQ(ticked.wait(5s), DispatchTimeoutResult::success);
    // A second tick shows that the timer repeats on this queue as well.
    EXPECT_EQ(ticked.wait(5s), DispatchTimeoutResult::success);
    timer.cancel();
    // The queue is serial: once this item runs, no handler call is still under way.
    DispatchSemaphore idle;
    queue.async([&] { idle.signal(); });
    EXPECT_EQ(idle.wait(5s), DispatchTimeoutResult::success);
}
