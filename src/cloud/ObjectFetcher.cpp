#include "cloud/ObjectFetcher.h"

#include "Core/TextError.h"
#include "Core/TextUtilities.h"
#include "Core/Trace.h"
#include "Core/WorkerPool.h"
#include "Store.h"
#include "cloud/Backend.h"
#include "cloud/PackRecord.h"
#include "cloud/Repository.h"
#include "cloud/RepositoryRecord.h"
#include "platform/cloudkit/CloudKit.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/ThreadPool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

/// One answer of the cloud for a record of a download, in the order the answers came.
struct ObjectFetcher::Arrival {
    std::shared_ptr<CKRecord> record;
    std::optional<CKRecordID> recordID;
    Error error;
    /// Set by the record's load on a loader thread, under the batch's lock.
    bool loaded = false;
    std::set<std::string> stored;
    Error loadError;
};

/// The requests of one download, shared with the cloud's callbacks and the loader threads, which
/// may outlive the fetcher's use of it. The cloud's thread hands over the answers and the loader
/// threads load the records; only the fetcher thread completes requests, so the requests need
/// no lock.
struct ObjectFetcher::DownloadBatch {
    /// In queue order; a completed request has no callback left.
    std::vector<FetchRequest> requests;
    /// The positions of each id's requests, in queue order.
    std::unordered_map<std::string, std::vector<std::size_t>> positions;
    /// Every id of the batch, ordered so that the ids of one pack key lie together.
    std::set<std::string> ids;
    /// Pack records received without error.
    std::size_t received = 0;

    /// Guards the answers, their loads and the end of the operation.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Arrival>> arrivals;
    bool ended = false;
};

namespace {

/// Packs per download.
constexpr std::size_t packsPerDownload = 100;
/// How long an idle fetcher sleeps unless a request comes in.
constexpr std::chrono::milliseconds idlePoll{100};

const std::string missingObjectText = "Missing object ";

/// The state that a fetch's requests share with the caller that waits for them; it outlives a
/// blocking fetch that gave up at the first failure. The caller is woken once, when the last
/// request completes or a failure comes in, not once per request.
struct FetchWait {
    explicit FetchWait(std::size_t count) : remaining(count) {}

    /// Called by each request's completion.
    void complete(const ObjectFetcher::Error& error) {
        bool wake;
        {
            std::lock_guard hold(lock);
            if (error) this->error = error;
            wake = --remaining == 0 || error;
        }
        if (wake) done.signal();
    }

    DispatchSemaphore done;
    std::mutex lock;
    std::size_t remaining;
    ObjectFetcher::Error error;
};

/// Calls the request's callback, leaving it without one, so that it completes once.
void complete(ObjectFetcher::FetchRequest& request, const ObjectFetcher::Error& error) {
    auto callback = std::move(request.callback);
    request.callback = nullptr;
    if (callback) callback(error);
}

/// Fails every request that has not completed with the error of its pass. A callback that throws
/// now has nobody left to take its error.
void failRemaining(std::vector<ObjectFetcher::FetchRequest>& requests, const ObjectFetcher::Error& error) {
    for (auto& request : requests) {
        try {
            complete(request, error);
        } catch (...) {}
    }
}

/// The ids of the batch that begin with the prefix.
std::vector<std::string> idsWithPrefix(const std::set<std::string>& ids, const std::string& prefix) {
    std::vector<std::string> found;
    for (auto id = ids.lower_bound(prefix); id != ids.end() && id->starts_with(prefix); ++id) found.push_back(*id);
    return found;
}

/// Threads that load downloaded pack records into the cache, while the cloud delivers the next.
constexpr std::size_t loaderThreads = 8;

ThreadPool& loaders() {
    static ThreadPool* instance =
        new ThreadPool("pack_loader", QualityOfService::userInitiated, idleWorkerLifetime, loaderThreads);
    return *instance;
}

/// How many queued ids the fetcher reads ahead at once, and on how many threads.
constexpr std::size_t lookAheadCount = 256;
constexpr std::size_t lookAheadThreads = 8;

/// Whether the cache holds the object, verified by reading it (which also indexes it).
bool isCached(Store& store, const std::string& id) {
    // A missing file (the common case of a cold clone) is told by a look, not a failed read.
    if (!store.hasObject(id)) return false;
    try {
        store.readObject(id);
        return true;
    } catch (...) {
        // Corrupt, or gone since the look: the pack record decides.
        return false;
    }
}

} // namespace

ObjectFetcher::LookedAt ObjectFetcher::lookAhead(const std::string& repository, const std::string& owner,
                                                 std::size_t behind) {
    LookedAt result;
    std::vector<std::string> ids;
    pendingRequests.withLock([&](auto& blocks) {
        for (std::size_t at = blocks.size() - behind; at < blocks.size() && result.requests < lookAheadCount; ++at) {
            const FetchBlock& block = blocks[at];
            for (std::size_t i = block.taken; i < block.requests.size() && result.requests < lookAheadCount; ++i) {
                const FetchRequest& request = block.requests[i];
                if (request.repository != repository || request.owner != owner) break;
                ++result.requests;
                // An id asked for several times is read once.
                if (result.cached.emplace(request.id, false).second) ids.push_back(request.id);
            }
        }
    });
    static WorkerPool readers(lookAheadThreads - 1);
    std::vector<char> cached(ids.size());
    readers.forEach(ids.size(), [&](std::size_t i) { cached[i] = isCached(*backend.store(), ids[i]); });
    for (std::size_t i = 0; i < ids.size(); ++i) result.cached[ids[i]] = cached[i] != 0;
    return result;
}

void ObjectFetcher::queueRequests(std::vector<FetchRequest> requests) {
    if (requests.empty()) return;
    pendingRequests.withLock([&](auto& blocks) { blocks.push_front(FetchBlock{std::move(requests), 0}); });
    fetcherWake.signal();
}

void ObjectFetcher::prefetchObjects(const std::vector<std::string>& ids, const Repository& repository) {
    std::vector<FetchRequest> requests;
    requests.reserve(ids.size());
    for (const auto& id : ids) requests.push_back({id, repository.name, repository.owner, nullptr});
    queueRequests(std::move(requests));
}

void ObjectFetcher::fetchObjects(const std::vector<std::string>& ids, const Repository& repository) {
    if (ids.empty()) return;
    auto wait = std::make_shared<FetchWait>(ids.size());
    std::vector<FetchRequest> requests;
    requests.reserve(ids.size());
    for (const auto& id : ids)
        requests.push_back({id, repository.name, repository.owner, [wait](Error error) { wait->complete(error); }});
    queueRequests(std::move(requests));
    wait->done.wait();
    std::lock_guard hold(wait->lock);
    if (wait->error) std::rethrow_exception(wait->error);
}

void ObjectFetcher::fetchObjects(const std::vector<std::string>& ids, const Repository& repository,
                                 std::function<void(const std::string& id, Error)> callback) {
    if (ids.empty()) return;
    auto wait = std::make_shared<FetchWait>(ids.size());
    std::vector<FetchRequest> requests;
    requests.reserve(ids.size());
    for (const auto& id : ids) {
        requests.push_back({id, repository.name, repository.owner, [wait, callback, id](Error error) {
                                // Counted even when the callback throws, or the caller would wait for good.
                                struct Counted {
                                    FetchWait& wait;
                                    ~Counted() { wait.complete(nullptr); }
                                } counted{*wait};
                                callback(id, error);
                            }});
    }
    queueRequests(std::move(requests));
    wait->done.wait();
}

void ObjectFetcher::runObjectFetcher() {
    for (;;) {
        // The repository of the head request is served in this pass, which walks the blocks
        // queued when it began, front to back; counting them from the back keeps its place
        // while new blocks go in at the front.
        auto pass = pendingRequests.withLock([](auto& blocks) -> std::optional<Pass> {
            if (blocks.empty()) return std::nullopt;
            const FetchRequest& request = blocks.front().requests[blocks.front().taken];
            return Pass{request.repository, request.owner, blocks.size()};
        });
        if (!pass) {
            fetcherWake.wait(idlePoll);
            continue;
        }
        // A failure ends its pass, never the fetcher: the pass's requests get its error.
        std::vector<FetchRequest> downloads;
        try {
            takeRequests(*pass, downloads);
        } catch (...) {
            failRemaining(downloads, std::current_exception());
            continue;
        }
        fetchPacks(std::move(downloads));
    }
}

void ObjectFetcher::takeRequests(Pass& pass, std::vector<FetchRequest>& downloads) {
    std::set<std::string> keys;
    std::size_t& behind = pass.behind;
    // Whether the cache holds each id that the walk comes to next, read several at once.
    LookedAt lookedAt;
    while (behind > 0 && keys.size() < packsPerDownload) {
        if (lookedAt.requests == 0) lookedAt = lookAhead(pass.repository, pass.owner, behind);
        auto request = pendingRequests.withLock([&](auto& blocks) -> std::optional<FetchRequest> {
            std::size_t at = blocks.size() - behind;
            FetchBlock& block = blocks[at];
            const FetchRequest& next = block.requests[block.taken];
            if (next.repository != pass.repository || next.owner != pass.owner) {
                --behind;
                return std::nullopt;
            }
            FetchRequest taken = std::move(block.requests[block.taken++]);
            if (block.taken == block.requests.size()) {
                blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
                --behind;
            }
            return taken;
        });
        if (!request) continue;

        bool cached;
        if (auto found = lookedAt.cached.find(request->id); lookedAt.requests > 0 && found != lookedAt.cached.end()) {
            cached = found->second;
            --lookedAt.requests;
        } else {
            cached = isCached(*backend.store(), request->id);
        }
        if (cached) {
            complete(*request, nullptr);
            DispatchQueue::main().async(
                [self = backend.shared_from_this(), id = request->id] { self->fetcher().postObjectLoaded(id); });
        } else {
            keys.insert(packKey(request->id));
            downloads.push_back(std::move(*request));
        }
    }
}

void ObjectFetcher::fetchPacks(std::vector<FetchRequest> requests) {
    if (requests.empty()) return;
    std::shared_ptr<DownloadBatch> batch;
    try {
        batch = std::make_shared<DownloadBatch>();
        batch->requests = std::move(requests);
        download(batch);
    } catch (...) {
        failRemaining(batch ? batch->requests : requests, std::current_exception());
    }
}

void ObjectFetcher::download(const std::shared_ptr<DownloadBatch>& batch) {
    const std::string repository = batch->requests.front().repository;
    const std::string owner = batch->requests.front().owner;
    std::vector<std::string> keys;
    keys.reserve(batch->requests.size());
    for (std::size_t i = 0; i < batch->requests.size(); ++i) {
        const std::string& id = batch->requests[i].id;
        keys.push_back(packKey(id));
        batch->ids.insert(id);
        batch->positions[id].push_back(i);
    }
    keys = uniqued(keys);

    const CKRecordZoneID zoneID = repositoryZoneID(repository, owner);
    std::vector<CKRecordID> recordIDs;
    recordIDs.reserve(keys.size());
    for (const auto& key : keys) recordIDs.emplace_back(key, zoneID);

    trace(TraceModule::request, "fetching " + std::to_string(keys.size()) + " packs from " + repository);
    auto operation = std::make_shared<CKFetchRecordsOperation>(std::move(recordIDs));
    operation->qualityOfService = QualityOfService::userInitiated;
    // The callbacks share the batch: they may still run when a failure has ended this call.
    operation->perRecordCompletionBlock = [self = backend.shared_from_this(), batch](std::shared_ptr<CKRecord> record,
                                                                                     std::optional<CKRecordID> recordID,
                                                                                     std::optional<CKError> error) {
        self->fetcher().handleFetchedPack(record, recordID ? &*recordID : nullptr,
                                          error ? std::make_exception_ptr(*error) : nullptr, batch);
    };
    operation->fetchRecordsCompletionBlock = [batch](std::map<CKRecordID, std::shared_ptr<CKRecord>>,
                                                     std::optional<CKError>) {
        std::lock_guard hold(batch->lock);
        batch->ended = true;
        batch->changed.notify_all();
    };
    backend.database(owner)->add(operation);

    // The answers are completed in the order they came, each once its record is loaded.
    for (;;) {
        std::shared_ptr<Arrival> arrival;
        {
            std::unique_lock hold(batch->lock);
            batch->changed.wait(hold, [&] {
                return (!batch->arrivals.empty() && batch->arrivals.front()->loaded) ||
                       (batch->arrivals.empty() && batch->ended);
            });
            if (batch->arrivals.empty()) break;
            arrival = std::move(batch->arrivals.front());
            batch->arrivals.pop_front();
        }
        completeArrival(*arrival, *batch);
    }
    trace(TraceModule::response, "fetched " + std::to_string(batch->received) + " packs from " + repository);

    for (auto& request : batch->requests) {
        if (request.callback) complete(request, std::make_exception_ptr(TextError(missingObjectText + request.id)));
    }
}

void ObjectFetcher::handleFetchedPack(const std::shared_ptr<CKRecord>& record, const CKRecordID* recordID, Error error,
                                      const std::shared_ptr<DownloadBatch>& batch) {
    auto arrival = std::make_shared<Arrival>();
    arrival->record = record;
    if (recordID) arrival->recordID = *recordID;
    arrival->error = error;
    arrival->loaded = error || !record;
    {
        std::lock_guard hold(batch->lock);
        if (!arrival->loaded) ++batch->received;
        batch->arrivals.push_back(arrival);
        batch->changed.notify_all();
    }
    if (arrival->loaded) return;
    auto load = [self = backend.shared_from_this(), arrival, batch] {
        std::set<std::string> stored;
        Error failure;
        try {
            stored = self->loadPack(*arrival->record);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard hold(batch->lock);
        arrival->stored = std::move(stored);
        arrival->loadError = failure;
        arrival->loaded = true;
        batch->changed.notify_all();
    };
    try {
        loaders().submit(load);
    } catch (const std::system_error&) {
        // Without any loader thread, the cloud's thread loads the record itself.
        load();
    }
}

void ObjectFetcher::completeArrival(const Arrival& arrival, DownloadBatch& batch) {
    if (arrival.error) {
        if (!arrival.recordID) {
            trace(TraceModule::error, "failed to fetch pack");
            return;
        }
        const std::string& key = arrival.recordID->recordName();
        for (const auto& id : idsWithPrefix(batch.ids, key)) completeFetchRequests(id, arrival.error, batch);
        trace(TraceModule::error, "failed to fetch pack " + key);
        return;
    }
    if (!arrival.record) return;

    if (arrival.loadError) {
        for (const auto& id : idsWithPrefix(batch.ids, arrival.record->recordID().recordName()))
            completeFetchRequests(id, arrival.loadError, batch);
        return;
    }
    // Objects nobody asked for stay in the cache unreported.
    std::set<std::string> loaded;
    for (const auto& id : arrival.stored) {
        if (batch.ids.contains(id)) loaded.insert(id);
    }
    for (const auto& id : loaded) completeFetchRequests(id, nullptr, batch);
    DispatchQueue::main().async(
        [self = backend.shared_from_this(), loaded = std::move(loaded)] { self->fetcher().postObjectsLoaded(loaded); });
}

void ObjectFetcher::completeFetchRequests(const std::string& id, Error error, DownloadBatch& batch) {
    auto found = batch.positions.find(id);
    if (found == batch.positions.end()) return;
    // Taken out first: a callback that throws leaves the others for the pass's failure.
    std::vector<std::size_t> positions = std::move(found->second);
    batch.positions.erase(found);
    for (std::size_t position : positions) complete(batch.requests[position], error);
}

void ObjectFetcher::postObjectLoaded(const std::string& id) { postObjectsLoaded({id}); }

void ObjectFetcher::postObjectsLoaded(const std::set<std::string>& ids) {
    if (auto objectsLoaded = backend.appStateHooks().objectsLoaded) objectsLoaded(ids);
}
