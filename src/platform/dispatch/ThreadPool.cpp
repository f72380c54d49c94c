/*
 * Hands queued work to detached worker threads and keeps the pool usable across a fork. Submitting
 * either wakes an idle worker or starts a new one, and each worker loops over the queue until it
 * has been idle too long. The queue and both counters are guarded by the pool's mutex. The fork
 * handlers take the registry lock first and then every pool's lock, so that the child copies a
 * consistent state.
 */
#include "platform/dispatch/ThreadPool.h"

#include "platform/dispatch/Thread.h"

#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/// Every pool, for the fork handlers.
struct Registry {
    std::mutex mutex;
    std::vector<ThreadPool*> pools;
};

Registry& registry() {
    // Never destroyed, like the pools.
    static Registry* instance = new Registry();
    return *instance;
}

} // namespace

ThreadPool::ThreadPool(std::string threadName, QualityOfService qos, std::chrono::seconds idleLifetime,
                       std::size_t maximumThreads)
    : threadName_(std::move(threadName)),
      qos_(qos),
      idleLifetime_(idleLifetime),
      maximumThreads_(maximumThreads == 0 ? 1 : maximumThreads) {
    static std::once_flag handlers;
    std::call_once(handlers, [] { pthread_atfork(&prepareFork, &parentAfterFork, &childAfterFork); });
    Registry& all = registry();
    std::lock_guard hold(all.mutex);
    all.pools.push_back(this);
}

void ThreadPool::submit(std::function<void()> work) {
    std::lock_guard hold(*mutex_);
    tasks_.push_back(std::move(work));
    // The new item is already counted here. With two idle threads and two queued items a notify is
    // enough; a third item needs another thread, as both idle ones are spoken for.
    if (waiting_ >= tasks_.size() || threads_ >= maximumThreads_) {
        workAvailable_->notify_one();
        return;
    }
    try {
        std::thread([this] { runWorker(); }).detach();
        // The new worker cannot pass the mutex held here before it is counted.
        ++threads_;
    } catch (const std::system_error&) {
        if (threads_ > 0) return;
        tasks_.pop_back();
        throw;
    }
}

void ThreadPool::runWorker() {
    applyThreadSettings(threadName_, qos_);
    std::unique_lock hold(*mutex_);
    for (;;) {
        while (tasks_.empty()) {
            ++waiting_;
            const auto status = workAvailable_->wait_for(hold, idleLifetime_);
            --waiting_;
            // Work may arrive just as the wait times out; the thread then stays and takes it.
            if (status == std::cv_status::timeout && tasks_.empty()) {
                --threads_;
                return;
            }
        }
        std::function<void()> work = std::move(tasks_.front());
        tasks_.pop_front();
        hold.unlock();
        work();
        work = nullptr; // release captures before going idle
        hold.lock();
    }
}

void ThreadPool::prepareFork() {
    Registry& all = registry();
    all.mutex.lock();
    for (ThreadPool* pool : all.pools) pool->mutex_->lock();
}

void ThreadPool::parentAfterFork() {
    Registry& all = registry();
    for (ThreadPool* pool : all.pools) pool->mutex_->unlock();
    all.mutex.unlock();
}

void ThreadPool::childAfterFork() {
    Registry& all = registry();
    for (ThreadPool* pool : all.pools) {
        // The parent's waiting threads do not exist here; their lock and condition are left behind unused.
        (void)pool->mutex_.release();
        (void)pool->workAvailable_.release();
        pool->mutex_ = std::make_unique<std::mutex>();
        pool->workAvailable_ = std::make_unique<std::condition_variable>();
        pool->tasks_.clear();
        // Only the thread that called fork exists in the child, so the counts start again from
        // zero and the next submit makes a thread.
        pool->threads_ = 0;
        pool->waiting_ = 0;
    }
    all.mutex.unlock();
}
