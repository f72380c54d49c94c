/*
 * Turns CloudKit's asynchronous requests into blocking calls that return a result or throw the
 * CKError. Each request takes the same path: blocks handed to CloudKit store results and errors in
 * local variables of the waiting function, the completion block signals a semaphore, and the
 * function wakes to judge what was stored. Those locals are captured by reference, which holds
 * because the function cannot return before the signal; so the signal has to stay the last thing a
 * completion block does. Record fetching differs in that it reports an error through a pointer
 * instead of throwing. The remaining functions sort errors, so that callers can tell a conflict or
 * an unreachable service from other failures.
 */
#include "cloud/CloudKitHelpers.h"

#include "Core/TextError.h"
#include "Core/Trace.h"
#include "platform/cloudkit/CloudKit.h"
#include "platform/dispatch/DispatchSemaphore.h"

#include <algorithm>
#include <optional>

// Takes the raw number of a CloudKit database scope. The word ends up in trace lines and also in
// error texts, such as "private repository X does not exist".
std::string scopeWord(int databaseScope) {
    switch (databaseScope) {
    case 1:
        return "public";
    case 2:
        return "private";
    case 3:
        return "shared";
    default:
        return "unknown";
    }
}

std::string scopeWord(const CKDatabase& database) { return scopeWord(static_cast<int>(database.databaseScope())); }

// Throws whatever error CloudKit reports and does not single out a zone that exists already; a
// caller that can live with that has to catch it, as createRepositorySync does.
void createZone(CKDatabase& database, const CKRecordZoneID& zoneID) {
    trace(TraceModule::request, "creating " + scopeWord(database) + " zone " + zoneID.zoneName());
    DispatchSemaphore done;
    std::optional<CKError> failure;
    database.save(CKRecordZone(zoneID), [&](std::optional<CKRecordZone>, std::optional<CKError> error) {
        failure = std::move(error);
        done.signal();
    });
    done.wait();
    if (failure) throw *failure;
    trace(TraceModule::response, "zone created");
}

void deleteZone(CKDatabase& database, const CKRecordZoneID& zoneID) {
    trace(TraceModule::request, "deleting " + scopeWord(database) + " zone " + zoneID.zoneName());
    DispatchSemaphore done;
    std::optional<CKError> failure;
    database.deleteRecordZone(zoneID, [&](std::optional<CKRecordZoneID>, std::optional<CKError> error) {
        failure = std::move(error);
        done.signal();
    });
    done.wait();
    if (failure) throw *failure;
    trace(TraceModule::response, "zone deleted");
}

std::vector<CKRecordZone> fetchAllZones(CKDatabase& database) {
    trace(TraceModule::request, "fetching " + scopeWord(database) + " zones");
    DispatchSemaphore done;
    std::vector<CKRecordZone> zones;
    std::optional<CKError> failure;
    auto operation = CKFetchRecordZonesOperation::fetchAllRecordZonesOperation();
    operation->qualityOfService = QualityOfService::userInitiated;
    operation->fetchRecordZonesCompletionBlock = [&](std::map<CKRecordZoneID, CKRecordZone> found,
                                                     std::optional<CKError> error) {
        const CKRecordZoneID defaultZoneID = CKRecordZone::defaultRecordZone().zoneID();
        for (auto& [zoneID, zone] : found) {
            // The default zone is left out, so a database holding nothing else yields an empty
            // list. Callers look for a repository in each zone returned.
            if (zoneID != defaultZoneID) zones.push_back(std::move(zone));
        }
        failure = std::move(error);
        done.signal();
    };
    database.add(operation);
    done.wait();
    if (failure) throw *failure;
    trace(TraceModule::response, "fetched " + std::to_string(zones.size()) + " " + scopeWord(database) + " zones");
    return zones;
}

// True for errors that say nothing about the record itself, because the service could not be
// reached or did not answer properly. A missing record's unknownItem gives false, and so does
// partialFailure, whose items have to be judged one by one.
bool isUnreachableCloud(const CKError& error) {
    using Code = CKError::Code;
    switch (error.code()) {
    case Code::internalError:
    case Code::networkUnavailable:
    case Code::networkFailure:
    case Code::serviceUnavailable:
    case Code::requestRateLimited:
    case Code::notAuthenticated:
    case Code::zoneBusy:
    case Code::serverResponseLost:
        return true;
    default:
        return false;
    }
}

// Does not throw on a CloudKit error: a failed batch leaves its records undelivered or null, and
// the next batch is still requested. A caller that must tell "does not exist" from "could not be
// read" has to pass failure.
void fetchRecords(CKDatabase& database, const std::vector<CKRecordID>& recordIDs,
                  const std::function<void(const CKRecordID&, std::shared_ptr<CKRecord>)>& perRecord,
                  std::optional<CKError>* failure) {
    auto note = [failure](const std::optional<CKError>& error) {
        // Keeps the first such error across all batches; later ones do not overwrite it.
        if (failure && !*failure && error && isUnreachableCloud(*error)) *failure = error;
    };
    for (std::size_t start = 0; start < recordIDs.size(); start += fetchRecordsBatchSize) {
        std::size_t end = std::min(recordIDs.size(), start + fetchRecordsBatchSize);
        std::vector<CKRecordID> batch(recordIDs.begin() + static_cast<std::ptrdiff_t>(start),
                                      recordIDs.begin() + static_cast<std::ptrdiff_t>(end));
        DispatchSemaphore done;
        auto operation = std::make_shared<CKFetchRecordsOperation>(std::move(batch));
        operation->qualityOfService = QualityOfService::userInitiated;
        operation->perRecordCompletionBlock = [&](std::shared_ptr<CKRecord> record, std::optional<CKRecordID> recordID,
                                                  std::optional<CKError> error) {
            note(error);
            // The record is null when its fetch failed, so perRecord has to check it. The call
            // comes before this batch's signal, while the caller is still blocked, so perRecord
            // may write to the caller's locals.
            if (recordID) perRecord(*recordID, std::move(record));
        };
        operation->fetchRecordsCompletionBlock = [&](std::map<CKRecordID, std::shared_ptr<CKRecord>>,
                                                     std::optional<CKError> error) {
            note(error);
            done.signal();
        };
        database.add(operation);
        done.wait();
    }
}

// Batches are sent one after another, and a throw leaves the earlier ones stored. For the same
// reason atomically covers a single batch: a list longer than saveRecordsBatchSize is not saved as
// all or nothing.
void saveRecords(CKDatabase& database, const std::vector<std::shared_ptr<CKRecord>>& records, bool atomically,
                 const std::function<void(double)>& progress) {
    const std::size_t total = records.size();
    trace(TraceModule::request, "saving " + std::to_string(total) + " " + scopeWord(database) + " records");
    std::size_t saved = 0;
    while (saved < total) {
        std::size_t end = std::min(total, saved + saveRecordsBatchSize);
        std::vector<std::shared_ptr<CKRecord>> batch(records.begin() + static_cast<std::ptrdiff_t>(saved),
                                                     records.begin() + static_cast<std::ptrdiff_t>(end));
        const std::size_t batchSize = batch.size();
        DispatchSemaphore done;
        std::optional<CKError> failure;
        auto operation = std::make_shared<CKModifyRecordsOperation>(std::move(batch), std::vector<CKRecordID>{});
        operation->qualityOfService = QualityOfService::userInitiated;
        // The server refuses a record whose change tag is no longer current, with
        // serverRecordChanged, instead of overwriting another client's save.
        operation->savePolicy = CKRecordSavePolicy::ifServerRecordUnchanged;
        operation->atomic = atomically;
        operation->modifyRecordsCompletionBlock = [&](std::vector<std::shared_ptr<CKRecord>>, std::vector<CKRecordID>,
                                                      std::optional<CKError> error) {
            failure = std::move(error);
            done.signal();
        };
        database.add(operation);
        done.wait();
        if (failure) {
            for (const CKError& itemError : partialErrors(std::make_exception_ptr(*failure))) {
                // In a non-atomic save a conflict costs just the record concerned: it is passed
                // over and not sent again, while the server's version stays. In an atomic save it
                // is thrown like other errors.
                if (itemError.code() == CKError::Code::serverRecordChanged && !atomically) continue;
                throw itemError;
            }
        }
        trace(TraceModule::response, "saved " + std::to_string(batchSize) + " " + scopeWord(database) + " records");
        saved += batchSize;
        // Not called after the last batch, so 1.0 is never reported. With 5 records and a batch
        // size of 2, progress would get 0.4 and 0.8.
        if (saved < total && progress) progress(static_cast<double>(saved) / static_cast<double>(total));
    }
}

// Flattens an error into a list that is never empty: a plain CKError becomes its single element, a
// partial failure the errors of its items. An exception of another type passes through to the
// caller.
std::vector<CKError> partialErrors(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CKError& cloudError) {
        if (cloudError.code() != CKError::Code::partialFailure) return {cloudError};
        const CKError::PartialErrors* byItem = cloudError.partialErrorsByItemID();
        // A partial failure without items is rethrown whole; an empty list would let saveRecords
        // take the failed batch for a saved one.
        if (byItem == nullptr || byItem->empty()) throw;
        std::vector<CKError> errors;
        errors.reserve(byItem->size());
        for (const auto& [item, itemError] : *byItem) errors.push_back(itemError);
        return errors;
    }
}

std::shared_ptr<CKShareMetadata> fetchShareMetadata(CKContainer& container, const std::string& url) {
    DispatchSemaphore done;
    std::shared_ptr<CKShareMetadata> metadata;
    std::optional<CKError> failure;
    auto operation = std::make_shared<CKFetchShareMetadataOperation>(std::vector<std::string>{url});
    operation->qualityOfService = QualityOfService::userInitiated;
    // Makes CloudKit deliver the share's root record along with the metadata.
    operation->shouldFetchRootRecord = true;
    operation->perShareMetadataBlock = [&](std::string, std::shared_ptr<CKShareMetadata> found,
                                           std::optional<CKError> error) {
        metadata = std::move(found);
        failure = std::move(error);
    };
    operation->fetchShareMetadataCompletionBlock = [&](std::optional<CKError>) { done.signal(); };
    container.add(operation);
    done.wait();
    if (failure) throw *failure;
    if (metadata) return metadata;
    throw TextError("Invalid share URL");
}

// Returns null when CloudKit reports no error but finds nobody for the address, so callers have to
// check the result.
std::shared_ptr<CKShareParticipant> fetchShareParticipant(CKContainer& container, const std::string& email) {
    DispatchSemaphore done;
    std::shared_ptr<CKShareParticipant> participant;
    std::optional<CKError> failure;
    auto operation = std::make_shared<CKFetchShareParticipantsOperation>(
        std::vector<CKUserIdentityLookupInfo>{CKUserIdentityLookupInfo::fromEmailAddress(email)});
    operation->qualityOfService = QualityOfService::userInitiated;
    operation->shareParticipantFetchedBlock = [&](std::shared_ptr<CKShareParticipant> found) {
        participant = std::move(found);
    };
    operation->fetchShareParticipantsCompletionBlock = [&](std::optional<CKError> error) {
        failure = std::move(error);
        done.signal();
    };
    container.add(operation);
    done.wait();
    if (failure) throw *failure;
    return participant;
}

// Tells whether repeating the save on top of the server's current record can help; saveRepository
// rebases and retries on true.
bool isRecordChangedConflict(const CKError& error) {
    if (error.code() == CKError::Code::serverRecordChanged) return true;
    const CKError::PartialErrors* items = error.partialErrorsByItemID();
    if (error.code() != CKError::Code::partialFailure || !items) return false;
    bool changed = false;
    for (const auto& [item, itemError] : *items) {
        if (itemError.code() == CKError::Code::serverRecordChanged)
            changed = true;
        else if (itemError.code() != CKError::Code::batchRequestFailed)
            return false;
    }
    return changed;
}
