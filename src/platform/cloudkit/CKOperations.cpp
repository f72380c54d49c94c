/*
 * Runs record, zone and share operations against the session's store. A run starts with begin,
 * which gives the account or the error that stops it, then works through its items and hands
 * results and error to its completion block. Errors that belong to one item are gathered in a map
 * and end as a single partialFailure, while cancellation is polled between items. Fetching records
 * adds a read-ahead cache, and modifying records regroups changes by zone before writing and puts
 * the outcomes back in their first order.
 */
#include "platform/cloudkit/CKOperation.h"
#include "platform/cloudkit/CKSession.h"
#include "platform/cloudkit/CKStore.h"

#include <cstdlib>

namespace {

using Code = CKError::Code;

/// The error of an operation whose items failed one by one, or none.
std::optional<CKError> partialFailure(CKError::PartialErrors errors) {
    // An empty map means nothing failed, so callers can pass whatever they collected and assign
    // the answer directly as the operation's error.
    if (errors.empty()) return std::nullopt;
    return CKError(Code::partialFailure, std::move(errors));
}

/// The error that keeps an operation from starting: cancelled, signed out or an injected fault.
std::optional<CKError> startError(CKOperation& operation, CKSession& session) {
    // The session is asked even if the operation is already cancelled, but cancellation then
    // overrides its answer.
    auto error = session.startError();
    if (operation.isCancelled()) return CKError(Code::operationCancelled);
    return error;
}

/// The signed-in account; none, with the error set, when the operation cannot start.
std::optional<CKAccount> begin(CKOperation& operation, CKSession& session, std::optional<CKError>& error) {
    // Whenever no account comes back, error is set, so callers may dereference it without a check.
    // A CKError thrown while reading the account is turned into that error.
    error = startError(operation, session);
    if (error) return std::nullopt;
    try {
        return session.account();
    } catch (const CKError& failure) {
        error = failure;
        return std::nullopt;
    }
}

/// Runs `one` for each item in turn, collecting the per-item errors; stops when cancelled.
template <class Item, class Key, class One>
std::optional<CKError> forEachItem(CKOperation& operation, const std::vector<Item>& items, Key key, One one) {
    // A `one` that fails must return its CKError: a throw would leave the loop and lose the
    // failures gathered so far. Callers therefore catch inside their lambdas.
    CKError::PartialErrors failures;
    for (const auto& item : items) {
        // Cancellation replaces the collected failures. If item 1 of 3 fails and the operation is
        // cancelled during item 2, item 3 never runs and the result is operationCancelled, not
        // partialFailure.
        if (operation.isCancelled()) return CKError(Code::operationCancelled);
        // emplace keeps the first failure for a key, so an item listed twice adds one entry.
        if (auto failure = one(item)) failures.emplace(key(item), *failure);
    }
    return partialFailure(std::move(failures));
}

} // namespace

// A list given here stays set even when it is empty, and an empty list fetches no zones.
CKFetchRecordZonesOperation::CKFetchRecordZonesOperation(std::vector<CKRecordZoneID> recordZoneIDs)
    : recordZoneIDs_(std::move(recordZoneIDs)) {}

std::shared_ptr<CKFetchRecordZonesOperation> CKFetchRecordZonesOperation::fetchAllRecordZonesOperation() {
    auto operation = std::make_shared<CKFetchRecordZonesOperation>(std::vector<CKRecordZoneID>{});
    // run reads an unset list as "all zones" and an empty one as "none", so the empty list passed
    // to the constructor has to be removed again.
    operation->recordZoneIDs_.reset();
    return operation;
}

void CKFetchRecordZonesOperation::run(CKSession& session) {
    std::map<CKRecordZoneID, CKRecordZone> zones;
    std::optional<CKError> error;
    if (auto account = begin(*this, session, error)) {
        try {
            // Without a list the store is asked once for all zones of the account in this scope,
            // and there are no per-zone errors.
            if (!recordZoneIDs_) {
                for (const auto& id : session.store().allZones(*account, session.scope()))
                    zones.emplace(id, CKRecordZone(id));
            } else {
                error = forEachItem(
                    *this, *recordZoneIDs_, [](const CKRecordZoneID& id) { return CKItemID(id); },
                    [&](const CKRecordZoneID& id) -> std::optional<CKError> {
                        try {
                            CKZoneRef zone = session.store().zone(*account, session.scope(), id);
                            // The result is keyed by the ID the store reports as shown, which is
                            // not necessarily the requested one. Requests that lead to the same
                            // shown ID give one entry.
                            zones.emplace(zone.shown, CKRecordZone(zone.shown));
                            return std::nullopt;
                        } catch (const CKError& failure) {
                            return failure;
                        }
                    });
            }
        } catch (const CKError& failure) {
            // An error that reaches this handler fails the fetch as a whole, so no zones go with
            // it. Partial failures and cancellation come back from forEachItem as values instead
            // and keep the zones already found.
            zones.clear();
            error = failure;
        }
    }
    if (fetchRecordZonesCompletionBlock) fetchRecordZonesCompletionBlock(std::move(zones), error);
}

void CKFetchRecordZonesOperation::finish(const CKError& error) {
    if (fetchRecordZonesCompletionBlock) fetchRecordZonesCompletionBlock({}, error);
}

CKFetchRecordsOperation::CKFetchRecordsOperation(std::vector<CKRecordID> recordIDs)
    : recordIDs_(std::move(recordIDs)) {}

// Takes the IDs in the given order. Each ID handled ends with either a record or an error, is
// filed in the matching map, and is reported at once through the per-record block.
void CKFetchRecordsOperation::run(CKSession& session) {
    std::map<CKRecordID, std::shared_ptr<CKRecord>> records;
    std::optional<CKError> error;
    std::optional<CKAccount> account = begin(*this, session, error);
    if (!account) return finish(*error);
    CKError::PartialErrors failures;
    // Rights are checked once per zone and operation.
    std::map<CKRecordZoneID, std::variant<CKZoneRef, CKError>> zones;
    // Kept apart from error because a cancelled run still hands over the records read so far,
    // though their failures give way to operationCancelled.
    bool cancelled = false;
    // Records are read ahead in batches of the same zone, many per query.
    std::map<CKRecordID, std::shared_ptr<CKRecord>> readAhead;
    // Has to be at least 1: the batch must contain the current ID, or the lookup after the fetch
    // would find nothing to dereference.
    const std::size_t readAheadBatch = session.store().recordsPerFetch();
    for (std::size_t index = 0; index < recordIDs_.size(); ++index) {
        const CKRecordID& id = recordIDs_[index];
        if (isCancelled()) {
            cancelled = true;
            break;
        }
        std::shared_ptr<CKRecord> record;
        std::optional<CKError> recordError;
        // A fault set for this ID wins over the store, even if an earlier batch has already read
        // the record ahead.
        if (auto code = session.recordFault(id)) {
            recordError = CKError(*code);
        } else {
            try {
                // The map remembers refusals as well as zones. If a zone is refused for its first
                // record, later records of that zone get the same error without asking the store
                // again.
                auto found = zones.find(id.zoneID());
                if (found == zones.end()) {
                    try {
                        found = zones.emplace(id.zoneID(), session.store().zone(*account, session.scope(), id.zoneID()))
                                    .first;
                    } catch (const CKError& failure) {
                        found = zones.emplace(id.zoneID(), failure).first;
                    }
                }
                // Thrown so that a remembered refusal takes the same path as a fresh store error.
                if (const auto* failure = std::get_if<CKError>(&found->second)) throw *failure;
                const auto& zone = std::get<CKZoneRef>(found->second);
                auto ahead = readAhead.find(id);
                if (ahead == readAhead.end()) {
                    // The batch starts at the current ID and takes the IDs that directly follow it
                    // in the same zone. Four different IDs in zones A, A, B, A need three queries
                    // even with a large limit: the first two together, then one each.
                    std::vector<const CKRecordID*> batch;
                    for (std::size_t next = index; next < recordIDs_.size() && batch.size() < readAheadBatch &&
                                                   recordIDs_[next].zoneID() == id.zoneID();
                         ++next)
                        batch.push_back(&recordIDs_[next]);
                    std::vector<std::string> names;
                    for (const auto* each : batch) names.push_back(each->recordName());
                    // The answer is read by position, so it needs one entry per name in the same
                    // order, with null for a record that does not exist.
                    auto fetched = session.store().fetchAll(*account, zone, names);
                    // Reached only when the query succeeded. If it throws, just the current ID
                    // fails, and the next ID starts a batch of its own.
                    readAhead.clear();
                    // An ID repeated within the batch overwrites its earlier entry instead of
                    // adding a second one.
                    for (std::size_t i = 0; i < batch.size(); ++i) readAhead.insert_or_assign(*batch[i], fetched[i]);
                    ahead = readAhead.find(id);
                }
                record = ahead->second;
                if (!record) recordError = CKError(Code::unknownItem, "record " + id.recordName() + " does not exist");
            } catch (const CKError& failure) {
                // Keeps the rule the filing below depends on: exactly one of record and
                // recordError is set.
                record = nullptr;
                recordError = failure;
            }
        }
        if (record)
            records.emplace(id, record);
        else
            failures.emplace(id, *recordError);
        // Runs once for each position in the list, so a repeated ID is reported again although the
        // maps hold it once. A block that cancels the operation stops the loop before the next ID.
        if (perRecordCompletionBlock) perRecordCompletionBlock(record, id, recordError);
    }
    if (cancelled)
        error = CKError(Code::operationCancelled);
    else
        error = partialFailure(std::move(failures));
    if (fetchRecordsCompletionBlock) fetchRecordsCompletionBlock(std::move(records), error);
}

void CKFetchRecordsOperation::finish(const CKError& error) {
    if (fetchRecordsCompletionBlock) fetchRecordsCompletionBlock({}, error);
}

CKModifyRecordsOperation::CKModifyRecordsOperation(std::vector<std::shared_ptr<CKRecord>> recordsToSave,
                                                   std::vector<CKRecordID> recordIDsToDelete)
    : recordsToSave_(std::move(recordsToSave)),
      recordIDsToDelete_(std::move(recordIDsToDelete)) {}

// Works in three passes: group the changes by zone, let the store write one zone after another,
// then report the outcomes in the order the changes were given, saves before deletions.
void CKModifyRecordsOperation::run(CKSession& session) {
    std::optional<CKError> error;
    std::optional<CKAccount> account = begin(*this, session, error);
    if (!account) return finish(*error);

    // Changes grouped by zone, in the order in which their zones first appear.
    std::vector<CKChange> changes;
    // Null records are dropped here, so every change holds either a record to save or an ID to
    // remove. The code below relies on that when it dereferences one or the other.
    for (const auto& record : recordsToSave_)
        if (record) changes.push_back({record, std::nullopt});
    for (const auto& id : recordIDsToDelete_) changes.push_back({nullptr, id});
    // Holds indices into changes. Saving a in zone A and b in zone B and deleting c in zone A
    // gives changes 0, 1, 2 and the groups A {0, 2} and B {1}.
    std::vector<std::pair<CKRecordZoneID, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const CKRecordZoneID& zoneID =
            changes[i].save ? changes[i].save->recordID().zoneID() : changes[i].remove->zoneID();
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == zoneID; });
        if (group == groups.end()) group = groups.insert(groups.end(), {zoneID, {}});
        group->second.push_back(i);
    }

    // The crash point is taken from the session only by atomic operations; others leave it alone.
    std::optional<std::size_t> crashPoint = atomic ? session.takeCrashPoint() : std::nullopt;
    CKModifyHooks hooks;
    hooks.recordFault = [&session](const CKRecordID& id) { return session.recordFault(id); };
    hooks.cancelled = [this] { return isCancelled(); };
    // With a crash point of 2, a count of 1 passes and a count of 2 or more ends the process.
    // _Exit runs no destructors or exit handlers, so no rollback is sent from here.
    hooks.afterWrite = [crashPoint](std::size_t written) {
        // Ends the process inside the open transaction, as a crash would.
        if (crashPoint && written >= *crashPoint) std::_Exit(86);
    };

    // One slot per change, so each zone's outcomes can be written back to the places their changes
    // came from.
    std::vector<CKOutcome> outcomes(changes.size());
    for (const auto& [zoneID, indices] : groups) {
        std::vector<CKChange> groupChanges;
        for (std::size_t i : indices) groupChanges.push_back(changes[i]);
        std::vector<CKOutcome> groupOutcomes;
        // An error for the zone or the whole write is given to every change of the group. The loop
        // then goes on, so one refused zone does not hold back the others; atomic is applied per
        // zone, not across the operation.
        try {
            CKZoneRef zone = session.store().zone(*account, session.scope(), zoneID);
            groupOutcomes = session.store().modify(*account, zone, groupChanges, savePolicy, atomic, hooks);
        } catch (const CKError& failure) {
            groupOutcomes.assign(groupChanges.size(), CKOutcome{nullptr, failure});
        }
        // The store's outcomes must match the group's changes in number and order. For group A {0,
        // 2}, its second outcome goes to slot 2.
        for (std::size_t k = 0; k < indices.size(); ++k) outcomes[indices[k]] = std::move(groupOutcomes[k]);
    }

    std::vector<std::shared_ptr<CKRecord>> saved;
    std::vector<CKRecordID> deleted;
    CKError::PartialErrors failures;
    bool cancelled = isCancelled();
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const CKOutcome& outcome = outcomes[i];
        if (changes[i].save) {
            if (outcome.error)
                failures.emplace(changes[i].save->recordID(), *outcome.error);
            else
                saved.push_back(outcome.saved);
            // Cancelling silences the per-record blocks but not the bookkeeping: what was written
            // or failed has been recorded above and still reaches the completion block.
            if (isCancelled()) {
                cancelled = true;
                continue;
            }
            if (!outcome.error && perRecordProgressBlock) perRecordProgressBlock(outcome.saved, 1.0);
            // After a failure the block gets the caller's own record, because there is no saved
            // one to show.
            if (perRecordCompletionBlock)
                perRecordCompletionBlock(outcome.error ? changes[i].save : outcome.saved, outcome.error);
        } else {
            if (outcome.error)
                failures.emplace(*changes[i].remove, *outcome.error);
            else
                deleted.push_back(*changes[i].remove);
        }
    }
    error = partialFailure(std::move(failures));
    // Here failures outrank cancellation, the reverse of forEachItem, because the writes have
    // already been attempted and their errors must not be hidden.
    if (!error && cancelled) error = CKError(Code::operationCancelled);
    if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock(std::move(saved), std::move(deleted), error);
}

void CKModifyRecordsOperation::finish(const CKError& error) {
    if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock({}, {}, error);
}

CKFetchShareParticipantsOperation::CKFetchShareParticipantsOperation(std::vector<CKUserIdentityLookupInfo> lookupInfos)
    : lookupInfos_(std::move(lookupInfos)) {}

// Participants are handed out one by one as they are found. The first store error ends the loop
// and becomes the operation's error, without a per-item map.
void CKFetchShareParticipantsOperation::run(CKSession& session) {
    std::optional<CKError> error;
    if (begin(*this, session, error)) {
        try {
            for (const auto& info : lookupInfos_) {
                if (isCancelled()) {
                    error = CKError(Code::operationCancelled);
                    break;
                }
                // A lookup that finds nobody is skipped without an error, so the caller learns of
                // it only by the missing call.
                if (auto participant = session.store().participant(session.account(), info))
                    if (shareParticipantFetchedBlock) shareParticipantFetchedBlock(participant);
            }
        } catch (const CKError& failure) {
            error = failure;
        }
    }
    if (fetchShareParticipantsCompletionBlock) fetchShareParticipantsCompletionBlock(error);
}

void CKFetchShareParticipantsOperation::finish(const CKError& error) {
    if (fetchShareParticipantsCompletionBlock) fetchShareParticipantsCompletionBlock(error);
}

CKFetchShareMetadataOperation::CKFetchShareMetadataOperation(std::vector<std::string> shareURLs)
    : shareURLs_(std::move(shareURLs)) {}

void CKFetchShareMetadataOperation::run(CKSession& session) {
    std::optional<CKError> error;
    if (auto account = begin(*this, session, error)) {
        // Failures are keyed by URL. A failing share is reported twice: to the per-share block at
        // once, and in the partial failure at the end.
        error = forEachItem(
            *this, shareURLs_, [](const std::string& url) { return CKItemID(url); },
            [&](const std::string& url) -> std::optional<CKError> {
                try {
                    auto metadata = session.store().shareMetadata(*account, url, shouldFetchRootRecord,
                                                                  session.containerIdentifier());
                    if (perShareMetadataBlock) perShareMetadataBlock(url, metadata, std::nullopt);
                    return std::nullopt;
                } catch (const CKError& failure) {
                    if (perShareMetadataBlock) perShareMetadataBlock(url, nullptr, failure);
                    return failure;
                }
            });
    }
    if (fetchShareMetadataCompletionBlock) fetchShareMetadataCompletionBlock(error);
}

void CKFetchShareMetadataOperation::finish(const CKError& error) {
    if (fetchShareMetadataCompletionBlock) fetchShareMetadataCompletionBlock(error);
}

CKAcceptSharesOperation::CKAcceptSharesOperation(std::vector<std::shared_ptr<CKShareMetadata>> shareMetadatas)
    : shareMetadatas_(std::move(shareMetadatas)) {}

void CKAcceptSharesOperation::run(CKSession& session) {
    std::optional<CKError> error;
    if (auto account = begin(*this, session, error)) {
        // Entries without metadata or without a share have no record ID and fall under one common
        // key, so only the first failure among them is kept.
        auto key = [](const std::shared_ptr<CKShareMetadata>& metadata) {
            return metadata && metadata->share() ? CKItemID(metadata->share()->recordID()) : CKItemID(std::string());
        };
        error = forEachItem(*this, shareMetadatas_, key,
                            [&](const std::shared_ptr<CKShareMetadata>& metadata) -> std::optional<CKError> {
                                try {
                                    // Thrown rather than returned, so that the handler below also
                                    // tells the per-share block about it.
                                    if (!metadata) throw CKError(Code::invalidArguments, "no share metadata");
                                    auto share = session.store().acceptShare(*account, *metadata);
                                    if (perShareCompletionBlock) perShareCompletionBlock(metadata, share, std::nullopt);
                                    return std::nullopt;
                                } catch (const CKError& failure) {
                                    if (perShareCompletionBlock) perShareCompletionBlock(metadata, nullptr, failure);
                                    return failure;
                                }
                            });
    }
    if (acceptSharesCompletionBlock) acceptSharesCompletionBlock(error);
}

void CKAcceptSharesOperation::finish(const CKError& error) {
    if (acceptSharesCompletionBlock) acceptSharesCompletionBlock(error);
}
