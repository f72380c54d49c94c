#pragma once

#include "platform/cloudkit/CKRecordID.h"
#include "platform/dispatch/DispatchQueue.h"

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
class ObjectFetcher;
class PreparedMetadata;
struct Participant;
class Repository;
class Store;

/// The cloud back end: loads, creates, joins, deletes and shares repositories, saves pushed
/// objects and metadata, and owns the object fetcher that brings missing objects into the local
/// cache on its own thread. Always held in a std::shared_ptr: the fetcher thread keeps it alive.
class Backend : public std::enable_shared_from_this<Backend> {
public:
    /// An optional error handed to a callback; empty on success.
    using Error = std::exception_ptr;
    using RepositoryList = std::vector<std::shared_ptr<Repository>>;

    /// What the back end hands to the application state; empty until the application state sets it.
    struct AppStateHooks {
        /// Stores a repository after a metadata save (called on the saving thread).
        std::function<void(std::shared_ptr<Repository>)> update;
        /// Reports a failure to the user (called on the main thread).
        std::function<void(const std::string& what, Error error)> reportError;
        /// Posts objectsLoaded with the ids (called on the main thread).
        std::function<void(const std::set<std::string>& ids)> objectsLoaded;
    };

    /// A back end on the container (the default container when null) and the local cache, with
    /// its "backend" queue and its "object_fetcher" thread started.
    static std::shared_ptr<Backend> make(std::shared_ptr<CKContainer> container, std::shared_ptr<Store> store);

    ~Backend();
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
    /// pack key. The progress callback gets the member ids of each saved record; `allMade` gets
    /// the size of every record once all are made, before the last save, which the result
    /// repeats unless a record changed on the server meanwhile.
    std::unordered_map<std::string, std::int64_t>
    savePacks(const std::vector<std::string>& ids, Repository& repository,
              std::function<void(const std::set<std::string>&)> progress = nullptr,
              std::function<void(const std::unordered_map<std::string, std::int64_t>&)> allMade = nullptr);
    /// Queues fetches without completion, ahead of older requests.
    void prefetchObjects(const std::vector<std::string>& ids, const Repository& repository);
    /// Blocks until every object is in the cache; throws the first failure reported.
    void fetchObjects(const std::vector<std::string>& ids, const Repository& repository);
    /// Calls the callback once per id as each fetch completes; returns after the last.
    void fetchObjects(const std::vector<std::string>& ids, const Repository& repository,
                      std::function<void(const std::string& id, Error)> callback);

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
    /// The first save takes `prepared`'s asset when it was made for the repository as it stands.
    std::shared_ptr<Repository> saveRepository(const std::shared_ptr<Repository>& repository,
                                               const Rebase& rebase = nullptr, PreparedMetadata* prepared = nullptr);
    /// Starts writing the metadata asset of the outline with these refs, for a save to come; the
    /// pack sizes follow through PreparedMetadata::setPacks.
    std::unique_ptr<PreparedMetadata> prepareMetadata(std::shared_ptr<const Repository> outline,
                                                      std::unordered_map<std::string, std::string> refs) const;
    void addContributorSync(const std::string& email, Repository& repository);
    void removeContributorSync(const Participant& participant, Repository& repository);

    // Pack records.
    /// Stores the objects of a downloaded pack record in the cache; the ids stored.
    std::set<std::string> loadPack(const CKRecord& record);
    std::set<std::string> loadPackV1(const CKRecord& record);
    std::set<std::string> loadPackV2(const CKRecord& record);

    /// The work queue of the asynchronous operations: concurrent, "backend", user-initiated.
    const DispatchQueue queue;
    /// The fetcher of missing objects, running on the "object_fetcher" thread.
    ObjectFetcher& fetcher() { return *fetcher_; }

    /// The hooks the application state set; empty ones until it does.
    AppStateHooks appStateHooks() const;

private:
    Backend(std::shared_ptr<CKContainer> container, std::shared_ptr<Store> store);

    /// Tells the user, once per repository and error, that one of their own repositories could
    /// not be read and was left out of the listing.
    void reportUnreadableRepository(const std::string& zoneName, const std::string& name, Error error);
    /// One save of the repository record with the if-server-record-unchanged policy; writes the
    /// metadata asset unless `prepared` has it.
    void saveRepositoryRecord(const std::shared_ptr<Repository>& repository, PreparedMetadata* prepared);

    struct RepositoryRecords {
        std::shared_ptr<CKRecord> record;
        std::shared_ptr<CKShare> share;
    };
    /// The repository record and the share of a repository; throws when either is missing.
    RepositoryRecords fetchRepositoryRecords(const std::string& name, const std::string& owner);

    /// Hands a saved repository to later readers while its record keeps the tag of that save;
    /// nothing may change its refs or outline from then on.
    void keepForReaders(std::shared_ptr<const Repository> repository, const std::string& recordTag);
    /// Drops the decoded instance of the repository of that zone, if one is kept.
    void forgetDecoded(const CKRecordZoneID& zoneID);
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
    std::unique_ptr<ObjectFetcher> fetcher_;
};
