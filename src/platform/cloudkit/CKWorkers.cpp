#include "platform/cloudkit/CKWorkers.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

class Workers {
public:
    Workers() { pthread_atfork(&Workers::prepareFork, &Workers::parentAfterFork, &Workers::childAfterFork); }

    void submit(std::function<void()> task) {
        std::unique_lock lock(*mutex_);
        tasks_.push_back(std::move(task));
        if (idle_ >= tasks_.size()) {
            wake_->notify_one();
            return;
        }
        ++idle_;
        std::thread([this] { work(); }).detach();
    }

private:
    // An idle thread waits this long for new work before it ends.
    static constexpr auto idleLifetime = std::chrono::seconds(10);

    void work() {
        pthread_setname_np(pthread_self(), "cloudkit");
        std::unique_lock lock(*mutex_);
        for (;;) {
            if (tasks_.empty() && !wake_->wait_for(lock, idleLifetime, [this] { return !tasks_.empty(); })) {
                --idle_;
                return;
            }
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            --idle_;
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            ++idle_;
        }
    }

    // A forked child has none of the parent's threads: it starts with an empty pool and fresh locks.
    static void prepareFork();
    static void parentAfterFork();
    static void childAfterFork();

    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
    std::unique_ptr<std::condition_variable> wake_ = std::make_unique<std::condition_variable>();
    std::deque<std::function<void()>> tasks_;
    std::size_t idle_ = 0;
};

Workers& workers() {
    // Never destroyed: detached threads may still use it while the process ends.
    static Workers* instance = new Workers();
    return *instance;
}

void Workers::prepareFork() { workers().mutex_->lock(); }

void Workers::parentAfterFork() { workers().mutex_->unlock(); }

void Workers::childAfterFork() {
    Workers& pool = workers();
    // The parent's waiting threads do not exist here; their lock and condition are left behind unused.
    (void)pool.mutex_.release();
    (void)pool.wake_.release();
    pool.mutex_ = std::make_unique<std::mutex>();
    pool.wake_ = std::make_unique<std::condition_variable>();
    pool.tasks_.clear();
    pool.idle_ = 0;
}

} // namespace

void runOnStoreThread(std::function<void()> task) { workers().submit(std::move(task)); }
