/*
 * Threads share one job's indices under a single mutex that is released only while the work runs,
 * so job, count, next and finished need no atomics.
 */
#include "Core/WorkerPool.h"

WorkerPool::WorkerPool(std::size_t threadCount) {
    for (std::size_t i = 0; i < threadCount; ++i) threads.emplace_back([this] { helper(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard hold(lock);
        stopping = true;
    }
    wake.notify_all();
    for (auto& thread : threads) thread.join();
}

void WorkerPool::forEach(std::size_t total, const std::function<void(std::size_t)>& work) {
    if (total == 0) return;
    std::lock_guard oneJob(jobLock);
    std::unique_lock hold(lock);
    job = &work;
    count = total;
    next = 0;
    finished = 0;
    // A helper remembers the last generation it drained, so it sleeps again while job is still set
    // for the caller waiting on the last indices.
    ++generation;
    wake.notify_all();
    drain(hold);
    done.wait(hold, [this] { return finished == count; });
    job = nullptr;
}

void WorkerPool::helper() {
    std::size_t seen = 0;
    std::unique_lock hold(lock);
    for (;;) {
        wake.wait(hold, [&] { return stopping || (job && generation != seen); });
        if (stopping) return;
        seen = generation;
        drain(hold);
    }
}

void WorkerPool::drain(std::unique_lock<std::mutex>& hold) {
    while (job && next < count) {
        std::size_t index = next++;
        // Copied under the lock, because job itself may not be read once it is released.
        const auto* work = job;
        hold.unlock();
        (*work)(index);
        hold.lock();
        if (++finished == count) done.notify_all();
    }
}
