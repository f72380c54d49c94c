#include "platform/dispatch/DispatchQueue.h"

#include "platform/dispatch/Thread.h"
#include "platform/dispatch/ThreadPool.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Work = std::function<void()>;

// Worker threads of one quality of service. Every queued item gets a thread: an idle one when
// enough are waiting, else a new one. Nothing here caps the number of threads.
ThreadPool& pool(QualityOfService qos) {
    static std::mutex mutex;
    // Pools are never destroyed: detached workers may outlive static destruction.
    static auto* pools = new std::map<QualityOfService, ThreadPool*>;
    std::lock_guard hold(mutex);
    auto& found = (*pools)[qos];
    if (!found) found = new ThreadPool("dispatch-" + std::string(qualityOfServiceName(qos)), qos, idleWorkerLifetime);
    return *found;
}

struct MainQueue {
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<Work> items;
    std::function<void()> wakeup;
};

MainQueue& mainQueue() {
    static auto* queue = new MainQueue;
    return *queue;
}

void enqueueMain(Work work) {
    auto& queue = mainQueue();
    std::function<void()> wakeup;
    {
        std::lock_guard hold(queue.mutex);
        queue.items.push_back(std::move(work));
        // Copied under the lock and called outside it, so the wakeup may itself drain the queue or
        // set another wakeup without deadlock.
        wakeup = queue.wakeup;
    }
    queue.queued.notify_all();
    if (wakeup) wakeup();
}

// Takes the next main-queue item, waiting until the deadline; empty when none came.
Work nextMainItem(std::chrono::steady_clock::time_point deadline) {
    auto& queue = mainQueue();
    std::unique_lock hold(queue.mutex);
    // The predicate is tested before the clock, so an item already queued is returned even when
    // the deadline has passed; a zero timeout thus still runs what is waiting.
    if (!queue.queued.wait_until(hold, deadline, [&] { return !queue.items.empty(); })) return nullptr;
    Work work = std::move(queue.items.front());
    queue.items.pop_front();
    return work;
}

// Now plus the timeout, saturating instead of overflowing for "forever".
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::nanoseconds timeout) {
    const auto now = std::chrono::steady_clock::now();
    const auto room = std::chrono::steady_clock::time_point::max() - now;
    return timeout >= room ? std::chrono::steady_clock::time_point::max() : now + timeout;
}

} // namespace

struct DispatchQueueState : std::enable_shared_from_this<DispatchQueueState> {
    std::string label;
    QualityOfService qos;
    DispatchQueue::Attributes attributes;
    bool main = false;

    // Serial queues: items wait here; one drain at a time runs them on a pool thread.
    std::mutex mutex;
    std::deque<Work> pending;
    bool draining = false;

    void submitSerial(Work work) {
        {
            std::lock_guard hold(mutex);
            pending.push_back(std::move(work));
            // The running drain will reach this item, since it clears draining only under this
            // lock with pending empty. A second drain would break the serial order.
            if (draining) return;
            draining = true;
        }
        // The captured shared_ptr keeps the state alive until the drain ends, even if every
        // DispatchQueue handle is gone.
        pool(qos).submit([self = shared_from_this()] { self->drain(); });
    }

    void drain() {
        for (;;) {
            Work work;
            {
                std::lock_guard hold(mutex);
                if (pending.empty()) {
                    draining = false;
                    return;
                }
                work = std::move(pending.front());
                pending.pop_front();
            }
            work();
        }
    }
};

DispatchQueue::DispatchQueue(std::string label, QualityOfService qos, Attributes attributes)
    : state_(std::make_shared<DispatchQueueState>()) {
    state_->label = std::move(label);
    state_->qos = qos;
    state_->attributes = attributes;
}

DispatchQueue DispatchQueue::main() {
    // Never destroyed: workers that finish while the process exits still hand results to it.
    static const auto& state = *new std::shared_ptr<DispatchQueueState>([] {
        auto made = std::make_shared<DispatchQueueState>();
        made->label = "main";
        made->qos = QualityOfService::userInteractive;
        made->attributes = Attributes::serial;
        made->main = true;
        return made;
    }());
    return DispatchQueue(state);
}

DispatchQueue DispatchQueue::global(QualityOfService qos) {
    return DispatchQueue("global." + std::string(qualityOfServiceName(qos)), qos, Attributes::concurrent);
}

void DispatchQueue::async(std::function<void()> work) const {
    // Tested first because the main queue's attributes say serial too; without this its items
    // would run on a pool thread.
    if (state_->main) {
        enqueueMain(std::move(work));
    } else if (state_->attributes == Attributes::concurrent) {
        pool(state_->qos).submit(std::move(work));
    } else {
        state_->submitSerial(std::move(work));
    }
}

const std::string& DispatchQueue::label() const { return state_->label; }
QualityOfService DispatchQueue::qos() const { return state_->qos; }
bool DispatchQueue::isConcurrent() const { return state_->attributes == Attributes::concurrent; }
bool DispatchQueue::isMain() const { return state_->main; }

// The predicate is asked before the first item and after each one, on the calling thread. A change
// made on another thread is noticed only then or at the deadline, so queue an item along with it
// to have it seen promptly.
bool runMainQueue(const std::function<bool()>& until, std::chrono::nanoseconds timeout) {
    const auto deadline = deadlineAfter(timeout);
    while (!until()) {
        Work work = nextMainItem(deadline);
        if (!work) return until();
        work();
    }
    return true;
}

void runMainQueue(std::chrono::nanoseconds duration) {
    const auto deadline = deadlineAfter(duration);
    while (Work work = nextMainItem(deadline)) work();
}

std::size_t drainMainQueue() {
    std::deque<Work> items;
    {
        auto& queue = mainQueue();
        std::lock_guard hold(queue.mutex);
        // Swapping the list out fixes the batch: with three items queued, the first of which
        // queues another, three run and the fourth stays for the next call.
        items.swap(queue.items);
    }
    const std::size_t count = items.size();
    for (auto& work : items) {
        work();
        work = nullptr;
    }
    return count;
}

void setMainQueueWakeup(std::function<void()> wakeup) {
    auto& queue = mainQueue();
    std::lock_guard hold(queue.mutex);
    queue.wakeup = std::move(wakeup);
}
