#pragma once

#include <atomic>
#include <thread>

/// A small non-recursive, non-fair lock for accesses of a few instructions.
class UnfairLock {
public:
    void lock() noexcept {
        while (word.exchange(1, std::memory_order_acquire) != 0) {
            while (word.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
        }
    }
    bool try_lock() noexcept { return word.exchange(1, std::memory_order_acquire) == 0; }
    void unlock() noexcept { word.store(0, std::memory_order_release); }

private:
    std::atomic<std::uint32_t> word{0};
};
