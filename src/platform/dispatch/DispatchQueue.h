#pragma once

#include "platform/dispatch/QualityOfService.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct DispatchQueueState;

/// A queue of work items. A serial queue runs one item at a time in the order queued; a
/// concurrent queue starts every item at once on a thread of its own (idle threads are reused
/// and retire after a while), so any number of its items may block together.
class DispatchQueue {
public:
    enum class Attributes { serial, concurrent };

    DispatchQueue(std::string label, QualityOfService qos = QualityOfService::default_,
                  Attributes attributes = Attributes::serial);

    /// The queue whose items run on the main thread, one at a time, when the main thread pumps
    /// it: the application's event loop, or a test through runMainQueue and drainMainQueue.
    static DispatchQueue main();

    /// The shared concurrent queue of the quality of service.
    static DispatchQueue global(QualityOfService qos = QualityOfService::default_);

    /// Queues the work item and returns at once.
    void async(std::function<void()> work) const;

    const std::string& label() const;
    QualityOfService qos() const;
    bool isConcurrent() const;
    bool isMain() const;

private:
    explicit DispatchQueue(std::shared_ptr<DispatchQueueState> state) : state_(std::move(state)) {}
    std::shared_ptr<DispatchQueueState> state_;
};

/// How long an idle worker thread waits for new work before it ends.
inline constexpr std::chrono::seconds idleWorkerLifetime{5};

/// Runs main-queue items on the calling thread until the predicate holds or the timeout
/// passes; returns the predicate's last answer.
bool runMainQueue(const std::function<bool()>& until, std::chrono::nanoseconds timeout);

/// Runs main-queue items on the calling thread for the duration.
void runMainQueue(std::chrono::nanoseconds duration);

/// Runs the main-queue items queued before the call; returns how many ran. Items they queue
/// wait for the next pump, so a pump never starves its event loop.
std::size_t drainMainQueue();

/// Sets the function called (on the queuing thread) after each item is queued on the main
/// queue, so that an event loop can schedule a drain; empty to remove it.
void setMainQueueWakeup(std::function<void()> wakeup);
