#include "platform/cloudkit/CKWorkers.h"

#include "platform/dispatch/Thread.h"
#include "platform/dispatch/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An idle thread waits this long for new work before it ends.
constexpr auto idleLifetime = std::chrono::seconds(10);

// Work of many items runs on up to this many threads, each with at least this many items.
constexpr std::size_t parallelThreads = 8;
constexpr std::size_t itemsPerThread = 8;

ThreadPool& workers() {
    static ThreadPool* instance = new ThreadPool("cloudkit", QualityOfService::default_, idleLifetime);
    return *instance;
}

} // namespace

void runOnStoreThread(std::function<void()> task) { workers().submit(std::move(task)); }

void forEachIndexInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto run = [&] {
        for (std::size_t i; (i = next++) < count;) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                next = count;
            }
        }
    };
    std::size_t threads = std::min(parallelThreads, count / itemsPerThread);
    std::vector<std::thread> helpers = startThreads(threads > 1 ? threads - 1 : 0, run);
    run();
    for (auto& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}
