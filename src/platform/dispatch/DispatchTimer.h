#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <chrono>
#include <functional>
#include <memory>

struct DispatchTimerState;

/// A repeating timer whose event handler runs on a queue (the main queue by default).
/// Made inactive: set the handler, schedule, then resume. A tick that comes while the previous
/// one has not yet run is merged into it. Destroying the timer cancels it.
class DispatchTimer {
public:
    using Clock = std::chrono::steady_clock;

    explicit DispatchTimer(DispatchQueue queue = DispatchQueue::main());
    ~DispatchTimer();
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    void setEventHandler(std::function<void()> handler);

    /// First tick at the deadline, then every interval (none when the interval is zero). The
    /// leeway is accepted for the platform's shape; ticks come as close to time as the OS lets.
    void schedule(Clock::time_point deadline, std::chrono::nanoseconds interval,
                  std::chrono::nanoseconds leeway = std::chrono::nanoseconds::zero());

    /// Starts the ticks; once only, later calls do nothing.
    void resume();

    /// Stops the ticks: the handler is not called after this returns, except for a call
    /// already running.
    void cancel();

    bool isCancelled() const;

private:
    std::shared_ptr<DispatchTimerState> state_;
};
