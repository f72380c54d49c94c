/*
 * Hands objects from the caller to worker threads through a queue, with the shared counters and
 * maps under one mutex. write blocks until the limits admit the object; work takes jobs from the
 * front, writes them unlocked and then takes them off the books. Each end wakes the caller, who
 * may be waiting for room, for progress or for the drain. A failure lowers the place beyond which
 * queued jobs are skipped.
 */
#include "server/CacheWriter.h"

#include "Store.h"
#include "platform/dispatch/Thread.h"

#include <algorithm>

CacheWriter::CacheWriter(Store& store, Limits limits) : store(store), limits(limits) {
    auto body = [this] { work(); };
    threads = startThreads(std::max<std::size_t>(limits.threads, 1), body);
    // With none there is nobody to write: one more try throws the error.
    if (threads.empty()) threads.emplace_back(body);
}

CacheWriter::~CacheWriter() { drain(); }

void CacheWriter::write(std::shared_ptr<const Object> object, std::uint64_t place,
                        std::function<void(const Object&)> then) {
    std::size_t size = object->data.size();
    std::unique_lock hold(lock);
    // An object over the byte limit is admitted only when nothing is in flight, as it would
    // otherwise wait forever: with 100 bytes allowed, one of 150 goes alone.
    jobEnded.wait(hold,
                  [&] { return inFlight == 0 || (inFlight < limits.objects && bytesInFlight + size <= limits.bytes); });
    // An id can be queued twice; the count keeps its entry until the last of those writes ends.
    Pending& entry = pending[object->id];
    ++entry.count;
    entry.object = object;
    ++inFlight;
    bytesInFlight += size;
    queue.push_back({place, std::move(object), std::move(then)});
    const bool wake = needsAnotherWorker();
    hold.unlock();
    if (wake) jobReady.notify_one();
}

std::shared_ptr<const Object> CacheWriter::writing(const std::string& id) {
    std::lock_guard hold(lock);
    auto found = pending.find(id);
    return found == pending.end() ? nullptr : found->second.object;
}

std::uint64_t CacheWriter::ended() {
    std::lock_guard hold(lock);
    return endedCount;
}

void CacheWriter::waitForEnd(std::uint64_t seen) {
    std::unique_lock hold(lock);
    jobEnded.wait(hold, [&] { return endedCount > seen || inFlight == 0; });
}

void CacheWriter::cancelAfter(std::uint64_t place) {
    std::lock_guard hold(lock);
    cancelledAfter = std::min(cancelledAfter, place);
}

std::optional<CacheWriter::Failure> CacheWriter::failure() {
    std::lock_guard hold(lock);
    return firstFailure;
}

void CacheWriter::drain() {
    {
        std::unique_lock hold(lock);
        jobEnded.wait(hold, [this] { return inFlight == 0; });
        closed = true;
    }
    jobReady.notify_all();
    for (auto& thread : threads) {
        if (thread.joinable()) thread.join();
    }
}

bool CacheWriter::needsAnotherWorker() const {
    // A wake-up costs the waker about as much as a small write, so one comes only when more
    // jobs wait than there are busy workers to take them as they finish.
    return idleWorkers > 0 && queue.size() > busyWorkers;
}

void CacheWriter::work() {
    std::unique_lock hold(lock);
    for (;;) {
        ++idleWorkers;
        jobReady.wait(hold, [this] { return closed || !queue.empty(); });
        --idleWorkers;
        // The wait ended without a job, so the writer is closed; jobs still queued would be taken
        // first.
        if (queue.empty()) return;
        Job job = std::move(queue.front());
        queue.pop_front();
        ++busyWorkers;
        const bool passOn = needsAnotherWorker();
        std::exception_ptr error;
        if (job.place <= cancelledAfter) {
            hold.unlock();
            if (passOn) jobReady.notify_one();
            try {
                // The pushing client waits for these files, so the fastest level; they
                // stay zlib streams that every reader takes.
                store.writeObject(*job.object, DeflateLevel::fast);
                if (job.then) job.then(*job.object);
            } catch (...) {
                error = std::current_exception();
            }
            hold.lock();
        }
        if (error) {
            // The earliest place wins, not the first failure in time: after one at 7, a queued 9
            // is skipped but 5 is still written, and its failure would replace the one at 7.
            if (!firstFailure || job.place < firstFailure->place) firstFailure = Failure{job.place, error};
            cancelledAfter = std::min(cancelledAfter, job.place);
        }
        auto entry = pending.find(job.object->id);
        if (--entry->second.count == 0) pending.erase(entry);
        --busyWorkers;
        --inFlight;
        bytesInFlight -= job.object->data.size();
        ++endedCount;
        hold.unlock();
        jobEnded.notify_one();
        // Releases the object and the callback outside the lock, since destroying them may take
        // long or run the caller's code.
        job = {};
        hold.lock();
    }
}
