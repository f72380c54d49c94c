#pragma once

#include "Core/Object.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class Store;

/// Writes objects to the cache on a few threads while the caller goes on; at most a fixed number
/// wait or are being written at once, an id stays pending until its file is in place, and the
/// first failure is thrown to the caller at its next call.
class CacheWriter {
public:
    CacheWriter(Store& store, std::size_t threads, std::size_t limit);
    /// Finishes what was handed over; a failure then is dropped.
    ~CacheWriter();
    CacheWriter(const CacheWriter&) = delete;
    CacheWriter& operator=(const CacheWriter&) = delete;

    /// Queues the object; waits while the limit is reached.
    void write(std::shared_ptr<const Object> object);
    /// Returns once no write of the id is pending.
    void waitFor(const std::string& id);
    /// Returns once every write has ended, and stops the threads.
    void finish();

private:
    void work();
    void throwFailure();

    Store& store;
    const std::size_t limit;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<const Object>> queue;
    /// Queued or being written, by id.
    std::unordered_map<std::string, std::size_t> pending;
    std::size_t inFlight = 0;
    bool closed = false;
    std::exception_ptr failure;
    std::vector<std::thread> threads;
};
