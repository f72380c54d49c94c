#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

enum class DispatchTimeoutResult { success, timedOut };

/// A counting semaphore: wait takes one unit, blocking while there is none; signal gives one.
class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value = 0) : value_(value) {}
    DispatchSemaphore(const DispatchSemaphore&) = delete;
    DispatchSemaphore& operator=(const DispatchSemaphore&) = delete;

    /// Gives one unit; true when a waiting thread was woken.
    bool signal();

    /// Takes one unit, waiting as long as it takes.
    void wait();

    /// Takes one unit, waiting at most the timeout.
    DispatchTimeoutResult wait(std::chrono::nanoseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable available_;
    long value_;
    long waiters_ = 0;
};
