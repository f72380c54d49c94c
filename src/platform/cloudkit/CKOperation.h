#pragma once

#include "platform/cloudkit/CKError.h"
#include "platform/cloudkit/CKRecord.h"
#include "platform/cloudkit/CKShare.h"
#include "platform/dispatch/QualityOfService.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CKDatabase;
class CKContainer;
class CKSession;

/// An operation of the cloud store. Settings and callbacks are read when the operation starts;
/// every callback runs on a thread of the store, never on the caller's, one call at a time.
class CKOperation : public std::enable_shared_from_this<CKOperation> {
public:
    virtual ~CKOperation() = default;

    QualityOfService qualityOfService = QualityOfService::default_;

    /// Stops the operation as soon as it can; its completion then reports operationCancelled
    /// unless it already failed otherwise.
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

protected:
    friend class CKContainer;
    friend class CKDatabase;
    /// Does the work on a store thread and calls the callbacks.
    virtual void run(CKSession& session) = 0;
    /// Ends the operation before it started: the completion gets the error and no results.
    virtual void finish(const CKError& error) = 0;

private:
    std::atomic<bool> cancelled_{false};
};

/// An operation on one database.
class CKDatabaseOperation : public CKOperation {
public:
    /// The database it runs on when added to the container; the private one when none.
    std::shared_ptr<CKDatabase> database;
};

/// Fetches record zones of a database.
class CKFetchRecordZonesOperation : public CKDatabaseOperation {
public:
    explicit CKFetchRecordZonesOperation(std::vector<CKRecordZoneID> recordZoneIDs);
    /// Fetches every zone of the database, the default zone included.
    static std::shared_ptr<CKFetchRecordZonesOperation> fetchAllRecordZonesOperation();

    /// Zones by id, then the error (a partial failure names each zone that failed).
    std::function<void(std::map<CKRecordZoneID, CKRecordZone>, std::optional<CKError>)> fetchRecordZonesCompletionBlock;

protected:
    void run(CKSession& session) override;
    void finish(const CKError& error) override;

private:
    std::optional<std::vector<CKRecordZoneID>> recordZoneIDs_;
};

/// Fetches records by id.
class CKFetchRecordsOperation : public CKDatabaseOperation {
public:
    explicit CKFetchRecordsOperation(std::vector<CKRecordID> recordIDs);

    /// Once per requested id, one at a time: the record or an error.
    std::function<void(std::shared_ptr<CKRecord>, std::optional<CKRecordID>, std::optional<CKError>)>
        perRecordCompletionBlock;
    /// After the last per-record call: the records by id and the error of the whole operation.
    std::function<void(std::map<CKRecordID, std::shared_ptr<CKRecord>>, std::optional<CKError>)>
        fetchRecordsCompletionBlock;

protected:
    void run(CKSession& session) override;
    void finish(const CKError& error) override;

private:
    std::vector<CKRecordID> recordIDs_;
};

/// How a save treats the record stored on the server.
enum class CKRecordSavePolicy : int {
    /// Refuse a save whose change tag is not the stored one (or a new record whose name exists).
    ifServerRecordUnchanged = 0,
    /// Write only the changed keys over the stored record.
    changedKeys = 1,
    /// Replace the stored record.
    allKeys = 2,
};

/// Saves and deletes records.
class CKModifyRecordsOperation : public CKDatabaseOperation {
public:
    CKModifyRecordsOperation(std::vector<std::shared_ptr<CKRecord>> recordsToSave,
                             std::vector<CKRecordID> recordIDsToDelete);

    CKRecordSavePolicy savePolicy = CKRecordSavePolicy::ifServerRecordUnchanged;
    /// All or nothing within each zone.
    bool atomic = true;

    /// Upload progress of one record, from 0 to 1.
    std::function<void(std::shared_ptr<CKRecord>, double)> perRecordProgressBlock;
    /// Once per record to save: the record (the saved copy on success) and the error.
    std::function<void(std::shared_ptr<CKRecord>, std::optional<CKError>)> perRecordCompletionBlock;
    /// Last: the saved records, the deleted ids and the error (a partial failure names each item).
    std::function<void(std::vector<std::shared_ptr<CKRecord>>, std::vector<CKRecordID>, std::optional<CKError>)>
        modifyRecordsCompletionBlock;

protected:
    void run(CKSession& session) override;
    void finish(const CKError& error) override;

private:
    std::vector<std::shared_ptr<CKRecord>> recordsToSave_;
    std::vector<CKRecordID> recordIDsToDelete_;
};

/// Finds the users behind lookup infos, as participants ready to be added to a share.
class CKFetchShareParticipantsOperation : public CKOperation {
public:
    explicit CKFetchShareParticipantsOperation(std::vector<CKUserIdentityLookupInfo> lookupInfos);

    /// Once per user found; a lookup info that matches no user gives no call.
    std::function<void(std::shared_ptr<CKShareParticipant>)> shareParticipantFetchedBlock;
    std::function<void(std::optional<CKError>)> fetchShareParticipantsCompletionBlock;

protected:
    void run(CKSession& session) override;
    void finish(const CKError& error) override;

private:
    std::vector<CKUserIdentityLookupInfo> lookupInfos_;
};

/// Reads what share links reach.
class CKFetchShareMetadataOperation : public CKOperation {
public:
    explicit CKFetchShareMetadataOperation(std::vector<std::string> shareURLs);

    /// Also fetch each share's root record into the metadata.
    bool shouldFetchRootRecord = false;

    /// Once per URL: the URL, the metadata or an error.
    std::function<void(std::string, std::shared_ptr<CKShareMetadata>, std::optional<CKError>)> perShareMetadataBlock;
    std::function<void(std::optional<CKError>)> fetchShareMetadataCompletionBlock;

protected:
    void run(CKSession& session) override;
    void finish(const CKError& error) override;

private:
    std::vector<std::string> shareURLs_;
};

/// Accepts shares for the signed-in user; their zones then appear in the shared database.
class CKAcceptSharesOperation : public CKOperation {
public:
    explicit CKAcceptSharesOperation(std::vector<std::shared_ptr<CKShareMetadata>> shareMetadatas);

    /// Once per metadata: the accepted share or an error.
    std::function<void(std::shared_ptr<CKShareMetadata>, std::shared_ptr<CKShare>, std::optional<CKError>)>
        perShareCompletionBlock;
    std::function<void(std::optional<CKError>)> acceptSharesCompletionBlock;

protected:
    void run(CKSession& session) override;
    void finish(const CKError& error) override;

private:
    std::vector<std::shared_ptr<CKShareMetadata>> shareMetadatas_;
};
