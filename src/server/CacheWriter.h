#pragma once

#include "Core/Object.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class Store;

/// Writes objects to the cache on a few threads while the caller reads on. At most a fixed
/// number of objects (and of bytes, unless one object alone is larger) are queued or being
/// written at once. Each object carries its place in the pack; a failure cancels the writes
/// of objects placed after it that have not started.
class CacheWriter {
public:
    struct Limits {
        std::size_t threads;
        std::size_t objects;
        std::size_t bytes;
    };

    /// A failed write and the place of its object.
    struct Failure {
        std::uint64_t place;
        std::exception_ptr error;
    };

    CacheWriter(Store& store, Limits limits);
    /// Lets the writes that are not cancelled end, then stops the threads.
    ~CacheWriter();
    CacheWriter(const CacheWriter&) = delete;
    CacheWriter& operator=(const CacheWriter&) = delete;

    /// Queues the object, waiting while the limits are reached; `then` runs on the writing
    /// thread after a write that succeeded, and what it throws fails the write.
    void write(std::shared_ptr<const Object> object, std::uint64_t place, std::function<void(const Object&)> then = {});
    /// The object of the id while a write of it has not ended; null otherwise.
    std::shared_ptr<const Object> writing(const std::string& id);
    /// How many writes have ended so far.
    std::uint64_t ended();
    /// Waits until more than `seen` writes have ended, or none is left.
    void waitForEnd(std::uint64_t seen);
    /// Objects placed after the place are no longer written, unless already started.
    void cancelAfter(std::uint64_t place);
    /// The failed write of the earliest place so far.
    std::optional<Failure> failure();
    /// Waits for every write that is not cancelled and stops the threads.
    void drain();

private:
    struct Job {
        std::uint64_t place;
        std::shared_ptr<const Object> object;
        std::function<void(const Object&)> then;
    };
    struct Pending {
        std::size_t count = 0;
        std::shared_ptr<const Object> object;
    };

    /// Whether a waiting worker should be woken for the queue; under the lock.
    bool needsAnotherWorker() const;
    void work();

    Store& store;
    const Limits limits;
    std::mutex lock;
    /// Workers wait for jobs; only the caller waits for ends.
    std::condition_variable jobReady, jobEnded;
    std::deque<Job> queue;
    std::unordered_map<std::string, Pending> pending;
    std::size_t inFlight = 0;
    /// Workers waiting for a job, and those writing one.
    std::size_t idleWorkers = 0;
    std::size_t busyWorkers = 0;
    std::size_t bytesInFlight = 0;
    std::uint64_t endedCount = 0;
    std::uint64_t cancelledAfter = std::numeric_limits<std::uint64_t>::max();
    bool closed = false;
    std::optional<Failure> firstFailure;
    std::vector<std::thread> threads;
};
