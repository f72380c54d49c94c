#pragma once

#include "Core/SyncArray.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class CKContainer;
class CKDatabase;
class CKRecord;
class CKRecordID;
class CKShare;
class CKShareMetadata;
struct Participant;
class Repository;
class Store;

/// The cloud back end: loads, creates, joins, deletes and shares repositories, saves pushed
/// objects and metadata, and runs the "object_fetcher" thread that brings missing objects into
/// the local cache. Always held in a std::shared_ptr: the fetcher thread keeps it alive.
class Backend : public std::enable_shared_from_this<Backend> {
public:
    /// An optional error handed to a callback; empty on success.
    using Error = std::exception_ptr;
    using RepositoryList = std::vector<std::shared_ptr<Repository>>;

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

    /// What the back end hands to the application state; empty until the application state sets it.
    struct AppStateHooks {
        /// Stores a repository after a metadata save (called on the saving thread).
        std::function<void(std::shared_ptr<Repository>)> update;
        /// Reports a failure to the user (called on the main thread).
        std::function<void(const std::string& what, Error error)> reportError;
        /// Posts objectsLoaded with the ids (called on the main thread).
        std::function<void(const std::set<std::string>& ids)> objectsLoaded;
    };

    /// The requests queued by one call, all of one repository, in the order of its ids. The
    /// fetcher takes them from the front; the queue drops a block once all are taken, so that
    /// a pass skips another repository's requests a block at a time.
    struct FetchBlock {
        std::vector<FetchRequest> requests;
        /// The requests before this index have left the queue.
        std::size_t taken = 0;
    };

    /// A back end on the container (the default container when null) and the local cache, with
    /// its "backend" queue and its "object_fetcher" thread started.
    static std::shared_ptr<Backend> make(std::shared_ptr<CKContainer> container, std::shared_ptr<Store> store);

    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    const std::shared_ptr<CKContainer>& container() const { return container_; }
    const std::shared_ptr<Store>& store() const { return store_; }

    void setAppStateHooks(AppStateHooks hooks);

    /// The private database for the signed-in user's own repositories, else the shared one.
    std::shared_ptr<CKDatabase> database(const std::string& owner) const;

    // Asynchronous operations: the blocking twin runs on the "backend" queue, the callback on
    // the main queue, once, with the result or with the empty value and the error.
    void loadRepositories(std::function<void(RepositoryList, Error)> callback);
    void fetchRepository(const std::string& name, const std::string& owner,
                         std::function<void(std::shared_ptr<Repository>, Error)> callback);
    void createRepository(const std::string& name, std::function<void(std::shared_ptr<Repository>, Error)> callback);
    void joinRepository(const std::string& shareURL, std::function<void(Error)> callback);
    void deleteRepository(std::shared_ptr<Repository> repository, std::function<void(Error)> callback);
    void addContributor(const std::string& email, std::shared_ptr<Repository> repository,
                        std::function<void(Error)> callback);
    void removeContributor(const Participant& participant, std::shared_ptr<Repository> repository,
                           std::function<void(Error)> callback);
    /// Accepts a share handed over by the system; a failure is reported through the hooks.
    void acceptShare(std::shared_ptr<CKShareMetadata> metadata);

    /// Uploads the pack records touched by the new objects; the size of each record written by
    /// pack key. The progress callback gets the member ids of each saved record.
    std::unordered_map<std::string, std::int64_t>
    savePacks(const std::vector<std::string>& ids, Repository& repository,
              std::function<void(const std::set<std::string>&)> progress = nullptr);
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

    // Blocking twins.
    RepositoryList fetchRepositoriesSync(CKDatabase& database);
    RepositoryList loadRepositoriesSync();
    std::shared_ptr<Repository> fetchRepositorySync(const std::string& name, const std::string& owner);
    /// The repository as its records stand in the cloud now, for a reader that changes nothing
    /// of it. Costs one record fetch: the decoded instance is kept and handed to every reader
    /// while the change tags of the repository record and its share stay the same, so a save
    /// from any process is seen by the next call.
    std::shared_ptr<const Repository> fetchRepositoryForReading(const std::string& name, const std::string& owner);
    std::shared_ptr<Repository> createRepositorySync(const std::string& name);
    void acceptShareSync(const std::shared_ptr<CKShareMetadata>& metadata);
    void deleteRepositorySync(const Repository& repository);
    /// Takes the changes of one save into the repository as it is in the cloud now; throws to
    /// give the save up.
    using Rebase = std::function<void(Repository& current)>;
    /// Stores the repository's refs and outline as its metadata asset; runs on a git connection's
    /// worker. When another save changed the record since it was loaded, the save is refused,
    /// unless there is a rebase: then the current repository is loaded, handed to it, and saved
    /// in turn, a few times at most. Returns the repository that was saved.
    std::shared_ptr<Repository> saveRepository(const std::shared_ptr<Repository>& repository,
                                               const Rebase& rebase = nullptr);
    void addContributorSync(const std::string& email, Repository& repository);
    void removeContributorSync(const Participant& participant, Repository& repository);

    // Pack records.
    /// Stores the objects of a downloaded pack record in the cache; the ids stored.
    std::set<std::string> loadPack(const CKRecord& record);
    std::set<std::string> loadPackV1(const CKRecord& record);
    std::set<std::string> loadPackV2(const CKRecord& record);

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

    /// The work queue of the asynchronous operations: concurrent, "backend", user-initiated.
    const DispatchQueue queue;
    /// The queue of object fetches that the fetcher thread serves; newest blocks at the front.
    SyncArray<FetchBlock> pendingRequests;

private:
    Backend(std::shared_ptr<CKContainer> container, std::shared_ptr<Store> store);

    AppStateHooks appStateHooks() const;
    /// Tells the user, once per repository and error, that one of their own repositories could
    /// not be read and was left out of the listing.
    void reportUnreadableRepository(const std::string& zoneName, const std::string& name, Error error);
    /// One save of the repository record with the if-server-record-unchanged policy.
    void saveRepositoryRecord(const std::shared_ptr<Repository>& repository);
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

    struct RepositoryRecords {
        std::shared_ptr<CKRecord> record;
        std::shared_ptr<CKShare> share;
    };
    /// The repository record and the share of a repository; throws when either is missing.
    RepositoryRecords fetchRepositoryRecords(const std::string& name, const std::string& owner);

    /// Hands a saved repository to later readers while its record keeps the tag of that save;
    /// nothing may change its refs or outline from then on.
    void keepForReaders(std::shared_ptr<const Repository> repository, const std::string& recordTag);
    /// A repository decoded for readers, with the change tags of the records it was decoded from.
    struct DecodedRepository {
        std::string recordTag, shareTag;
        std::shared_ptr<const Repository> repository;
    };

    std::shared_ptr<CKContainer> container_;
    std::shared_ptr<Store> store_;
    std::mutex decodedLock;
    /// By zone owner and zone name: the latest decoded instance of each repository read.
    std::unordered_map<std::string, DecodedRepository> decoded;
    mutable std::mutex hooksLock;
    AppStateHooks hooks;
    std::mutex reportedLock;
    /// Zone name and error text of each unreadable repository already reported.
    std::set<std::string> reportedUnreadable;
    /// Signalled on every insertion, so that an idle fetcher starts at once.
    DispatchSemaphore fetcherWake;
};
