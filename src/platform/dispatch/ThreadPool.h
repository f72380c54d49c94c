#pragma once

#include "platform/dispatch/QualityOfService.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

/// Threads that take queued work in the order queued, several items at once. A thread is made
/// when work comes in and no idle thread waits for it, up to the limit; an idle thread waits
/// `idleLifetime` for more work before it ends. A forked child starts with no threads and no
/// work. Pools are made once and never destroyed: their threads may run while the process ends.
class ThreadPool {
public:
    static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

    /// Threads get the name (cut to what the OS keeps) and the quality of service.
    ThreadPool(std::string threadName, QualityOfService qos, std::chrono::seconds idleLifetime,
               std::size_t maximumThreads = unlimited);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    /// Queues the work. Throws std::system_error, with the work not queued, when no thread of the
    /// pool exists and none can be made; with threads left, the work waits for one of them.
    void submit(std::function<void()> work);

private:
    ~ThreadPool() = default;
    void runWorker();
    static void prepareFork();
    static void parentAfterFork();
    static void childAfterFork();

    const std::string threadName_;
    const QualityOfService qos_;
    const std::chrono::seconds idleLifetime_;
    const std::size_t maximumThreads_;
    // Behind pointers, so that a forked child can leave the parent's (perhaps held) ones behind.
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
    std::unique_ptr<std::condition_variable> workAvailable_ = std::make_unique<std::condition_variable>();
    std::deque<std::function<void()>> tasks_;
    std::size_t threads_ = 0;
    std::size_t waiting_ = 0;
};
