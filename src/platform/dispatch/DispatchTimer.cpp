/*
 * Runs a ticker thread that sleeps until the deadline and then posts the handler call to a queue
 * instead of making it itself. The public calls change the shared state under its mutex, and
 * schedule and cancel wake the ticker through the condition variable. Cancelling is final: once
 * the flag is set the ticker ends and resume does nothing.
 */
#include "platform/dispatch/DispatchTimer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct DispatchTimerState : std::enable_shared_from_this<DispatchTimerState> {
    explicit DispatchTimerState(DispatchQueue queue) : queue(std::move(queue)) {}

    DispatchQueue queue;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> handler;
    DispatchTimer::Clock::time_point deadline = DispatchTimer::Clock::time_point::max();
    std::chrono::nanoseconds interval{0};
    bool resumed = false;
    bool cancelled = false;
    bool tickPending = false;
    std::thread ticker;

    void runTicker() {
        std::unique_lock hold(mutex);
        for (;;) {
            // The predicate reads the deadline anew at each wake, so after a notify from schedule
            // the thread sleeps on towards the new time, or ticks at once if that has passed.
            changed.wait_until(hold, deadline, [this] { return cancelled || DispatchTimer::Clock::now() >= deadline; });
            if (cancelled) return;
            if (!tickPending) {
                tickPending = true;
                queue.async([weak = weak_from_this()] {
                    if (auto self = weak.lock()) self->fire();
                });
            }
            // With no interval the ticker parks at the largest time point until the next schedule
            // or cancel. With an interval of 10 ms, a deadline of 100 ms and a wake at 135 ms, the
            // next deadline is 140 ms, still on the original grid.
            if (interval <= std::chrono::nanoseconds::zero()) {
                deadline = DispatchTimer::Clock::time_point::max();
            } else {
                // Skip ticks that were missed rather than queuing a burst of them.
                const auto now = DispatchTimer::Clock::now();
                while (deadline <= now) deadline += interval;
            }
        }
    }

    void fire() {
        std::function<void()> current;
        {
            std::lock_guard hold(mutex);
            tickPending = false;
            if (cancelled) return;
            current = handler;
        }
        // Called without the mutex, so the handler may itself call schedule, setEventHandler or
        // cancel.
        if (current) current();
    }
};

DispatchTimer::DispatchTimer(DispatchQueue queue) : state_(std::make_shared<DispatchTimerState>(std::move(queue))) {}

DispatchTimer::~DispatchTimer() {
    cancel();
    // The ticker uses a bare pointer to the state, so it has to end before the state is released.
    if (state_->ticker.joinable()) state_->ticker.join();
}

void DispatchTimer::setEventHandler(std::function<void()> handler) {
    std::lock_guard hold(state_->mutex);
    state_->handler = std::move(handler);
}

void DispatchTimer::schedule(Clock::time_point deadline, std::chrono::nanoseconds interval, std::chrono::nanoseconds) {
    {
        std::lock_guard hold(state_->mutex);
        state_->deadline = deadline;
        state_->interval = interval;
    }
    state_->changed.notify_all();
}

void DispatchTimer::resume() {
    std::lock_guard hold(state_->mutex);
    if (state_->resumed || state_->cancelled) return;
    state_->resumed = true;
    state_->ticker = std::thread([state = state_.get()] { state->runTicker(); });
}

void DispatchTimer::cancel() {
    {
        std::lock_guard hold(state_->mutex);
        state_->cancelled = true;
    }
    state_->changed.notify_all();
}

bool DispatchTimer::isCancelled() const {
    std::lock_guard hold(state_->mutex);
    return state_->cancelled;
}
