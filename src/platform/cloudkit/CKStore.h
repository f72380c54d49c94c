#pragma once

#include "platform/cloudkit/CKContainer.h"
#include "platform/cloudkit/CKSQLite.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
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

/// The cloud directory: the SQLite database of accounts, zones, records and shares, and the asset folder.
class CKStore {
public:
    explicit CKStore(std::filesystem::path directory);
    ~CKStore();

    const std::filesystem::path& directory() const { return directory_; }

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
    /// Applies the changes of one zone, all in one transaction when atomic.
    std::vector<CKOutcome> modify(const CKAccount& account, const CKZoneRef& zone, const std::vector<CKChange>& changes,
                                  CKRecordSavePolicy policy, bool atomic, const CKModifyHooks& hooks);

    /// The users matching the lookup info, as participants to add to a share.
    std::shared_ptr<CKShareParticipant> participant(const CKUserIdentityLookupInfo& lookupInfo);
    std::shared_ptr<CKShareMetadata> shareMetadata(const CKAccount& account, const std::string& url,
                                                   bool fetchRootRecord, const std::string& containerIdentifier);
    std::shared_ptr<CKShare> acceptShare(const CKAccount& account, const CKShareMetadata& metadata);

private:
    class Lease;
    Lease connection();
    void createSchema(CKConnection& connection);
    std::optional<CKAccount> readAccount(CKConnection& connection, const char* sql, const std::string& key);
    CKUserIdentity identity(CKConnection& connection, const std::string& userRecordName,
                            const std::optional<std::string>& email);
    /// The stored record; its assets named in `inPlace` are known to have their files.
    std::shared_ptr<CKRecord> load(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                   const std::string& recordName, const std::set<std::string>* inPlace = nullptr);
    std::shared_ptr<CKRecord> apply(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                    const CKChange& change, CKRecordSavePolicy policy, const CKModifyHooks& hooks,
                                    const CKStagedAssets& staged);
    void saveParticipants(CKConnection& connection, const CKZoneRef& zone, const CKShare& share);
    std::string storeAsset(const CKAsset& asset);
    /// Copies the assets of the changes into the store on several threads; called inside the
    /// write transaction, which keeps sweeps of other writers out.
    CKStagedAssets stageAssets(std::span<const CKChange> changes);
    std::shared_ptr<CKAsset> assetFile(const std::string& name) const;
    std::filesystem::path assetPath(const std::string& name) const;
    void orphanAssets(CKConnection& connection, const char* sql, const CKZoneRef& zone, const std::string* record);
    /// Marks the record's assets as orphans, then runs the statement on (owner, zone, record).
    void releaseAssets(CKConnection& connection, const CKZoneRef& zone, const std::string& record, const char* sql);
    void sweepAssets(CKConnection& connection);
    struct Located {
        std::string owner;
        std::string zone;
        std::string name;
    };
    std::optional<Located> locateShare(CKConnection& connection, const std::string& url);

    std::filesystem::path directory_;
    std::filesystem::path assets_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<CKConnection>> idle_;
    bool schemaReady_ = false;
    std::atomic<std::int64_t> lastSweep_{0};
};
