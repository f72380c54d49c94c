/*
 * Exercises the locked dictionary and array, first on one thread for their plain behaviour and
 * then under contention. The threaded tests give each writer its own range of values, so a lost or
 * doubled element shows in the final count or sum. The array also serves as a queue whose front
 * must stay cheap to insert at and remove from.
 */
#include "Core/SyncArray.h"
#include "Core/SyncDict.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

TEST(SyncDict, KeyedReadsAndWrites) {
    SyncDict<std::string, int> dict;
    EXPECT_EQ(dict["missing"], std::nullopt);
    EXPECT_FALSE(dict.contains("a"));
    dict.set("a", 1);
    EXPECT_EQ(dict["a"], 1);
    dict.set("a", 2);
    EXPECT_EQ(dict["a"], 2);
    dict.set("b", 3);
    EXPECT_TRUE(dict.contains("b"));
    // A count of two also shows that reading "missing" earlier added no entry.
    EXPECT_EQ(dict.count(), 2u);
    // The copy is a snapshot: the later set of "c" reaches the dictionary but not the copy.
    auto copy = dict.copy();
    dict.set("c", 4);
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy.at("a"), 2);
    EXPECT_EQ(dict.count(), 3u);
}

TEST(SyncDict, WritersOnManyThreadsLoseNothing) {
    SyncDict<int, int> dict;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Key ranges start 10000 apart and hold 2000 keys each, so threads never write the
                // same key. The read at i / 2 hits a key this thread has already set.
                dict.set(t * 10000 + i, i);
                (void)dict[t * 10000 + i / 2];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(dict.count(), 8u * 2000u);
    EXPECT_EQ(dict[70000 + 1999], 1999);
}

TEST(SyncArray, InsertsAtAnIndexInOrderAndRemoves) {
    SyncArray<std::string> array;
    EXPECT_EQ(array.count(), 0u);
    // A list keeps its own order when inserted, so the three inserts end as a, b, x, c, d.
    array.insert({"c", "d"}, 0);
    array.insert({"a", "b"}, 0);
    array.insert({"x"}, 2);
    ASSERT_EQ(array.count(), 5u);
    EXPECT_EQ(array.at(0), "a");
    EXPECT_EQ(array.at(2), "x");
    EXPECT_EQ(array.at(4), "d");
    // Indexes shift after a removal: taking out index 2 leaves a, b, c, d, and then index 0 leaves
    // b, c, d.
    array.remove(2);
    array.remove(0);
    EXPECT_EQ(array.count(), 3u);
    EXPECT_EQ(array.at(0), "b");
    EXPECT_EQ(array.at(2), "d");
    EXPECT_THROW(array.at(3), std::out_of_range);
}

TEST(SyncArray, ExamineAndRemoveInOneHoldTakesEachElementOnce) {
    SyncArray<int> array;
    constexpr int producers = 4, perProducer = 5000;
    std::atomic<int> taken{0};
    std::atomic<long long> sum{0};
    std::atomic<bool> producing{true};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            // Together the producers insert each number from 1 to 20000 once.
            for (int i = 1; i <= perProducer; ++i) array.insert({p * perProducer + i}, 0);
        });
    }
    std::vector<std::thread> consumers;
    for (int c = 0; c < 4; ++c) {
        consumers.emplace_back([&] {
            for (;;) {
                // The emptiness check and the removal share one hold of the lock. In separate
                // calls, another consumer could take the last element in between and leave front()
                // on an empty deque.
                const auto element = array.withLock([](std::deque<int>& elements) -> std::optional<int> {
                    if (elements.empty()) return std::nullopt;
                    const int front = elements.front();
                    elements.pop_front();
                    return front;
                });
                if (element) {
                    ++taken;
                    sum += *element;
                } else if (!producing) {
                    // The failed take may have happened before the last insert, so the count is
                    // looked at again now that producing has ended. If it isn't zero, the loop
                    // goes round once more.
                    if (array.count() == 0) return;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The flag may fall only after the producers are joined; otherwise a consumer could leave
    // while elements were still to come.
    producing = false;
    for (auto& thread : consumers) thread.join();
    const long long n = producers * perProducer;
    EXPECT_EQ(taken.load(), n);
    // The sum, 200,010,000, catches one element lost and another taken twice, which the count
    // alone would miss.
    EXPECT_EQ(sum.load(), n * (n + 1) / 2);
}

TEST(SyncArray, FrontInsertionAndRemovalDoNotShiftTheQueue) {
    // One request in, one out at the front, with a long queue behind: a shifting array
    // would move the whole queue each time (minutes here), a deque moves nothing. The bound
    // leaves room for a sanitizer build on a loaded machine.
    SyncArray<int> array;
    constexpr int length = 300000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < length; ++i) array.insert({i}, 0);
    for (int i = 0; i < length; ++i) array.remove(0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(array.count(), 0u);
    EXPECT_LT(elapsed, std::chrono::seconds(30));
}
