#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// A fixed set of threads that share out the indices of one job at a time; the caller works
/// on the job too and returns when every index is done.
class WorkerPool {
public:
    /// threads helpers beside the caller.
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Calls work(i) once for every i below count, spread over the pool and the caller; the
    /// work must not throw. Jobs of several callers run one after another.
    void forEach(std::size_t count, const std::function<void(std::size_t)>& work);

private:
    void helper();
    /// Takes indices of the current job until none is left.
    void drain(std::unique_lock<std::mutex>& hold);

    std::mutex jobLock; // one job at a time
    std::mutex lock;
    std::condition_variable wake, done;
    const std::function<void(std::size_t)>* job = nullptr;
    std::size_t count = 0, next = 0, finished = 0;
    std::size_t generation = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};
