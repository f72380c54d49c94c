/*
 * Counts free units and waiting threads under one mutex: signal adds a unit and wakes one waiter,
 * and a waiter rechecks the count before taking a unit, so a spurious wakeup takes nothing.
 */
#include "platform/dispatch/DispatchSemaphore.h"

bool DispatchSemaphore::signal() {
    std::lock_guard hold(mutex_);
    ++value_;
    if (waiters_ == 0) return false;
    available_.notify_one();
    return true;
}

void DispatchSemaphore::wait() {
    std::unique_lock hold(mutex_);
    ++waiters_;
    available_.wait(hold, [this] { return value_ > 0; });
    --waiters_;
    --value_;
}

DispatchTimeoutResult DispatchSemaphore::wait(std::chrono::nanoseconds timeout) {
    std::unique_lock hold(mutex_);
    ++waiters_;
    const bool acquired = available_.wait_for(hold, timeout, [this] { return value_ > 0; });
    --waiters_;
    if (!acquired) return DispatchTimeoutResult::timedOut;
    --value_;
    return DispatchTimeoutResult::success;
}
