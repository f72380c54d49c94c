#include "server/CacheWriter.h"

#include "Store.h"

CacheWriter::CacheWriter(Store& store, std::size_t threadCount, std::size_t limit) : store(store), limit(limit) {
    for (std::size_t i = 0; i < threadCount; ++i) threads.emplace_back([this] { work(); });
}

CacheWriter::~CacheWriter() {
    try {
        finish();
    } catch (...) {
        // The caller is failing already, or never asked.
    }
}

void CacheWriter::throwFailure() {
    if (failure) std::rethrow_exception(failure);
}

void CacheWriter::write(std::shared_ptr<const Object> object) {
    std::unique_lock hold(lock);
    changed.wait(hold, [this] { return inFlight < limit || failure; });
    throwFailure();
    ++pending[object->id];
    ++inFlight;
    queue.push_back(std::move(object));
    changed.notify_all();
}

void CacheWriter::waitFor(const std::string& id) {
    std::unique_lock hold(lock);
    changed.wait(hold, [&] { return !pending.contains(id) || failure; });
    throwFailure();
}

void CacheWriter::finish() {
    {
        std::unique_lock hold(lock);
        changed.wait(hold, [this] { return inFlight == 0; });
        closed = true;
    }
    changed.notify_all();
    for (auto& thread : threads) {
        if (thread.joinable()) thread.join();
    }
    std::lock_guard hold(lock);
    throwFailure();
}

void CacheWriter::work() {
    std::unique_lock hold(lock);
    for (;;) {
        changed.wait(hold, [this] { return closed || !queue.empty(); });
        if (queue.empty()) return;
        std::shared_ptr<const Object> object = std::move(queue.front());
        queue.pop_front();
        hold.unlock();
        std::exception_ptr error;
        // After a failure the rest is still written: what was received stays in the cache.
        try {
            store.writeObject(*object);
        } catch (...) {
            error = std::current_exception();
        }
        hold.lock();
        if (error && !failure) failure = error;
        if (--pending[object->id] == 0) pending.erase(object->id);
        --inFlight;
        changed.notify_all();
    }
}
