#pragma once

#include "platform/cloudkit/CKContainer.h"
#include "platform/cloudkit/CKStoreBackend.h"
#include "platform/cloudkit/CKValueCoding.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

/// A zone as the store keeps it (owner's user record name and zone name) and as the caller sees it.
struct CKZoneRef {
    std::string owner;
    std::string name;
    CKRecordZoneID shown;
};

/// One change of a modify operation: a record to save or an id to delete.
struct CKChange {
    std::shared_ptr<CKRecord> save;
    std::optional<CKRecordID> remove;
};

/// The result of one change: the saved copy, or the error.
struct CKOutcome {
    std::shared_ptr<CKRecord> saved;
    std::optional<CKError> error;
};

/// An asset of a modify, copied into the store before its records are written: the stored name, or the failure.
struct CKStagedAsset {
    std::string name;
    std::exception_ptr failure;
};
using CKStagedAssets = std::unordered_map<const CKAsset*, CKStagedAsset>;

/// What a modify asks of the store besides the changes.
struct CKModifyHooks {
    /// An injected failure for the record, if any.
    std::function<std::optional<CKError::Code>(const CKRecordID&)> recordFault;
    /// True once the operation was cancelled.
    std::function<bool()> cancelled;
    /// Called after each record written inside an atomic transaction, with the count so far.
    std::function<void(std::size_t)> afterWrite;
};

/// The cloud: accounts, zones, records, shares and assets, on the engine of its backend.
class CKStore {
public:
    explicit CKStore(std::unique_ptr<CKStoreBackend> backend);
    ~CKStore();

    /// The cloud directory or connection string.
    const std::filesystem::path& directory() const { return backend_->location(); }

    /// The account of that name, made on first use.
    CKAccount account(const std::string& name);
    CKAccount setUpAccount(const std::string& name, const std::string& emailAddress,
                           const PersonNameComponents& nameComponents);

    std::vector<CKRecordZoneID> allZones(const CKAccount& account, CKDatabaseScope scope);
    /// The zone, checked against the account's rights; throws zoneNotFound or permissionFailure.
    CKZoneRef zone(const CKAccount& account, CKDatabaseScope scope, const CKRecordZoneID& zoneID);
    void saveZone(const CKAccount& account, CKDatabaseScope scope, const CKRecordZoneID& zoneID);
    void deleteZone(const CKAccount& account, CKDatabaseScope scope, const CKRecordZoneID& zoneID);

    /// The record, or nullptr when the zone has none of that name.
    std::shared_ptr<CKRecord> fetch(const CKAccount& account, const CKZoneRef& zone, const std::string& recordName);
    /// The records of those names, in their order, nullptr for a name the zone has none of; one
    /// query for the records and one for the content of their assets.
    /// How many records fetchAll is best given at once.
    std::size_t recordsPerFetch() const { return backend_->recordsPerQuery(); }
    std::vector<std::shared_ptr<CKRecord>> fetchAll(const CKAccount& account, const CKZoneRef& zone,
                                                    const std::vector<std::string>& recordNames);
    /// Applies the changes of one zone, all in one transaction when atomic.
    std::vector<CKOutcome> modify(const CKAccount& account, const CKZoneRef& zone, const std::vector<CKChange>& changes,
                                  CKRecordSavePolicy policy, bool atomic, const CKModifyHooks& hooks);

    /// The users matching the lookup info, as participants to add to a share.
    std::shared_ptr<CKShareParticipant> participant(const CKAccount& account,
                                                    const CKUserIdentityLookupInfo& lookupInfo);
    std::shared_ptr<CKShareMetadata> shareMetadata(const CKAccount& account, const std::string& url,
                                                   bool fetchRootRecord, const std::string& containerIdentifier);
    std::shared_ptr<CKShare> acceptShare(const CKAccount& account, const CKShareMetadata& metadata);

private:
    class Lease;
    /// A stored record as a save finds it.
    struct Existing {
        std::string type, changeTag;
        std::int64_t created;
        std::optional<std::string> parent, token;
        std::vector<std::uint8_t> fields;
    };
    /// A stored record's columns besides its identity.
    struct Stored {
        std::string type, changeTag;
        std::int64_t created, modified;
        std::optional<std::string> parent, root, token;
        std::vector<std::uint8_t> fields;
    };
    /// What a save writes besides the record's identity.
    struct Row {
        CKStoredValues values;
        std::optional<std::string> parent, root, token;
        std::vector<std::uint8_t> fields;
        /// The names of the asset files the fields hold.
        std::set<std::string> assets;
    };
    /// What the changes of one transaction share: their assets, copied in and given to the cloud
    /// before any record is written; the stored records, read ahead by a few queries where each
    /// query is a round trip; and the records' asset links, written together after the records.
    struct WriteBatch {
        CKStagedAssets staged;
        std::set<std::string> published;
        /// By record name; an entry is taken by the first save of that name.
        std::map<std::string, std::optional<Existing>> readAhead;
        /// The assets of each record written, by record name, not linked yet.
        std::map<std::string, std::set<std::string>> links;
        std::set<std::string> linked;
        /// New records not inserted yet, with the index of the change of each; `change` is the one applied.
        std::vector<CKNewRecord> inserts;
        std::vector<std::size_t> insertChanges;
        std::size_t change = 0;
    };
    struct Located {
        std::string owner;
        std::string zone;
        std::string name;
    };

    /// A connection signed in as the account (by its name).
    Lease connection(const std::string& accountName);

    // Accounts.
    std::optional<CKAccount> readAccount(CKConnection& connection, const char* sql, const std::string& key);
    CKUserIdentity identity(CKConnection& connection, const std::string& userRecordName,
                            const std::optional<std::string>& email);

    // Records.
    /// The stored record, or nullptr.
    std::shared_ptr<CKRecord> load(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                   const std::string& recordName);
    /// The record of the stored columns; its assets named in `inPlace` are known to have their files.
    std::shared_ptr<CKRecord> build(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                    const std::string& recordName, const Stored& stored,
                                    const std::set<std::string>* inPlace = nullptr);
    /// Runs the changes, each in a transaction of its own.
    void modifyEach(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                    const std::vector<CKChange>& changes, CKRecordSavePolicy policy, const CKModifyHooks& hooks,
                    std::vector<CKOutcome>& outcomes);
    /// Runs the changes in one transaction: all are written, or none.
    void modifyAtomically(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                          const std::vector<CKChange>& changes, CKRecordSavePolicy policy, const CKModifyHooks& hooks,
                          std::vector<CKOutcome>& outcomes);
    /// Applies one change inside the caller's transaction; the saved copy, or nullptr for a delete.
    std::shared_ptr<CKRecord> apply(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                    const CKChange& change, CKRecordSavePolicy policy, const CKModifyHooks& hooks,
                                    WriteBatch& batch);
    void remove(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone, const CKRecordID& id,
                WriteBatch& batch);
    std::shared_ptr<CKRecord> save(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                   const CKRecord& record, CKRecordSavePolicy policy, WriteBatch& batch);
    /// The stored record of that name: read ahead by the batch, else read now.
    std::optional<Existing> readExisting(CKConnection& connection, const CKZoneRef& zone, const std::string& name,
                                         WriteBatch& batch);
    /// Reads the stored records that the changes save, a query per `recordsPerQuery` names.
    void readAhead(CKConnection& connection, const CKZoneRef& zone, std::span<const CKChange> changes,
                   WriteBatch& batch);
    /// The values and parent to store: the record's own, or merged into the stored ones key by key.
    void mergeChangedKeys(CKConnection& connection, const CKZoneRef& zone, const CKRecord& record,
                          const Existing& existing, Row& row);
    /// Encodes the values, naming the assets they hold.
    void encodeFields(const CKZoneRef& zone, const CKStagedAssets& staged, Row& row);
    /// Writes the row; what is stored then.
    Stored writeRecord(CKConnection& connection, const CKZoneRef& zone, const CKRecord& record,
                       const std::optional<Existing>& existing, const Row& row, WriteBatch& batch);

    // Shares and participants.
    /// The root and link token of a share being saved.
    void shareColumns(CKConnection& connection, const CKZoneRef& zone, const CKShare& share,
                      const std::optional<Existing>& existing, Row& row);
    void saveParticipants(CKConnection& connection, const CKZoneRef& zone, const CKShare& share);
    /// Gives a loaded share its root, link and participants.
    void completeShare(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                       const std::optional<std::string>& root, const std::optional<std::string>& token, CKShare& share);
    std::optional<Located> locateShare(CKConnection& connection, const std::string& url);

    // The records' assets.
    /// Copies the assets of the changes into the store on several threads; called inside the
    /// write transaction, which keeps sweeps of other writers out.
    CKStagedAssets stageAssets(std::span<const CKChange> changes);
    /// The batch of the changes, inside their transaction: assets staged and published, stored records read ahead.
    WriteBatch beginBatch(CKConnection& connection, const CKZoneRef& zone, std::span<const CKChange> changes);
    /// Inserts the new records the batch holds; a name taken meanwhile fails its change.
    void insertRecords(CKConnection& connection, const CKZoneRef& zone, WriteBatch& batch);
    /// Writes the asset links the batch holds, after its new records.
    void linkAssets(CKConnection& connection, const CKZoneRef& zone, WriteBatch& batch);
    /// Writes the last links; assets published that no record of the batch uses become orphans.
    void finishBatch(CKConnection& connection, const CKZoneRef& zone, WriteBatch& batch);
    void orphanAssets(CKConnection& connection, const char* sql, const CKZoneRef& zone, const std::string* record);
    /// Marks the record's assets as orphans, then runs the statement on (owner, zone, record).
    void releaseAssets(CKConnection& connection, const CKZoneRef& zone, const std::string& record, const char* sql);
    void sweepAssets(CKConnection& connection);

    std::unique_ptr<CKStoreBackend> backend_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::vector<std::unique_ptr<CKConnection>>> idle_;
    bool schemaReady_ = false;
    std::atomic<std::int64_t> lastSweep_{0};
};

/// A connection of the store's pool, given back when the lease ends.
class CKStore::Lease {
public:
    Lease(CKStore& store, std::string accountName, std::unique_ptr<CKConnection> connection)
        : store_(store),
          accountName_(std::move(accountName)),
          connection_(std::move(connection)) {}
    ~Lease() {
        std::lock_guard lock(store_.mutex_);
        if (connection_->usable()) {
            store_.idle_[accountName_].push_back(std::move(connection_));
        } else {
            // A broken connection most often means the server went away: the idle ones
            // reached the same server and would fail the next operations in turn.
            store_.idle_.clear();
        }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    CKConnection& operator*() { return *connection_; }

private:
    CKStore& store_;
    std::string accountName_;
    std::unique_ptr<CKConnection> connection_;
};
