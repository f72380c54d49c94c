#pragma once

#include "Core/SyncArray.h"
#include "platform/dispatch/DispatchSemaphore.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class Backend;
class CKRecord;
class CKRecordID;
class Repository;

/// Brings missing objects into the local cache: a queue of requests served by the
/// "object_fetcher" thread, which completes at once those the cache holds (read ahead on a pool
/// of threads) and downloads the pack records of the others, loading them on loader threads
/// while the cloud delivers the next. Owned by its back end, whose store, databases and pack
/// loading it uses.
class ObjectFetcher {
public:
    /// An optional error handed to a callback; empty on success.
    using Error = std::exception_ptr;

    /// One pending object fetch.
    struct FetchRequest {
        std::string id;
        /// The name of the repository whose pack records hold the object.
        std::string repository;
        /// That repository's zone owner.
        std::string owner;
        /// Called once when the request completes; prefetches have none.
        std::function<void(Error)> callback;
    };

    /// The requests queued by one call, all of one repository, in the order of its ids. The
    /// fetcher takes them from the front; the queue drops a block once all are taken, so that
    /// a pass skips another repository's requests a block at a time.
    struct FetchBlock {
        std::vector<FetchRequest> requests;
        /// The requests before this index have left the queue.
        std::size_t taken = 0;
    };

    explicit ObjectFetcher(Backend& backend) : backend(backend) {}
    ObjectFetcher(const ObjectFetcher&) = delete;
    ObjectFetcher& operator=(const ObjectFetcher&) = delete;

    /// Queues fetches without completion, ahead of older requests.
    void prefetchObjects(const std::vector<std::string>& ids, const Repository& repository);
    /// Blocks until every object is in the cache; throws the first failure reported.
    void fetchObjects(const std::vector<std::string>& ids, const Repository& repository);
    /// Calls the callback once per id as each fetch completes; returns after the last.
    void fetchObjects(const std::vector<std::string>& ids, const Repository& repository,
                      std::function<void(const std::string& id, Error)> callback);

    /// The body of the "object_fetcher" thread; never returns.
    void runObjectFetcher();
    /// Downloads the pack records of requests of one repository and completes them; a failure
    /// completes those left with its error.
    void fetchPacks(std::vector<FetchRequest> requests);

    /// The state of one download while the cloud works on it.
    struct DownloadBatch;
    /// One answer of the cloud within a download.
    struct Arrival;
    /// Takes one answer of the cloud (on the cloud's thread) and starts loading its record.
    void handleFetchedPack(const std::shared_ptr<CKRecord>& record, const CKRecordID* recordID, Error error,
                           const std::shared_ptr<DownloadBatch>& batch);
    /// Completes the requests that a loaded answer settles (on the fetcher thread).
    void completeArrival(const Arrival& arrival, DownloadBatch& batch);
    void completeFetchRequests(const std::string& id, Error error, DownloadBatch& batch);
    void postObjectLoaded(const std::string& id);
    void postObjectsLoaded(const std::set<std::string>& ids);

    /// The queue of object fetches that the fetcher thread serves; newest blocks at the front.
    SyncArray<FetchBlock> pendingRequests;

private:
    /// Whether the cache holds the ids of the next queued requests of a repository, and how
    /// many requests that covers.
    struct LookedAt {
        std::unordered_map<std::string, bool> cached;
        std::size_t requests = 0;
    };
    /// Looks at the next queued requests of the repository from the fetcher's place (behind,
    /// as the fetcher counts it), reading their cache files on several threads at once.
    LookedAt lookAhead(const std::string& repository, const std::string& owner, std::size_t behind);
    /// The repository a fetcher pass serves and its place in the queue, counted from the back.
    struct Pass {
        std::string repository, owner;
        std::size_t behind = 0;
    };
    /// Takes the pass's requests from the queue up to a download's worth of pack keys,
    /// completing those the cache holds; the others go into downloads.
    void takeRequests(Pass& pass, std::vector<FetchRequest>& downloads);
    /// Fetches the batch's pack records and completes its requests as they load.
    void download(const std::shared_ptr<DownloadBatch>& batch);
    /// Puts the requests in front of every queued request and wakes the fetcher.
    void queueRequests(std::vector<FetchRequest> requests);

    Backend& backend;
    /// Signalled on every insertion, so that an idle fetcher starts at once.
    DispatchSemaphore fetcherWake;
};
