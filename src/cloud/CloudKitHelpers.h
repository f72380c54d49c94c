#pragma once

#include "platform/cloudkit/CKError.h"
#include "platform/cloudkit/CKRecord.h"
#include "platform/cloudkit/CKShare.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CKContainer;
class CKDatabase;

// Blocking forms of the cloud operations: each starts one operation, waits without time-out
// until its completion has run, then returns the result or throws the error. Never call them on
// the main thread.

/// Record ids per fetch operation.
inline constexpr std::size_t fetchRecordsBatchSize = 100;
/// Records per save operation.
inline constexpr std::size_t saveRecordsBatchSize = 80;

/// "public", "private", "shared" or "unknown", by the raw database scope (1, 2, 3).
std::string scopeWord(int databaseScope);
/// The scope word of the database.
std::string scopeWord(const CKDatabase& database);

void createZone(CKDatabase& database, const CKRecordZoneID& zoneID);
void deleteZone(CKDatabase& database, const CKRecordZoneID& zoneID);
/// Every zone of the database but its default zone, in the order the store lists them.
std::vector<CKRecordZone> fetchAllZones(CKDatabase& database);

/// Fetches the records in operations of at most 100 ids, one after another. The callback gets
/// each id with its record, or with null when it was not fetched; it runs on the store's thread
/// and must only record what it is given. Never throws; when there is a failure, it gets the
/// first error of a cloud that could not be reached or could not answer (isUnreachableCloud).
/// Whether the error says the cloud could not be reached or could not answer, rather than
/// what it holds (a missing record, no access): the same request may succeed later.
bool isUnreachableCloud(const CKError& error);

void fetchRecords(CKDatabase& database, const std::vector<CKRecordID>& recordIDs,
                  const std::function<void(const CKRecordID&, std::shared_ptr<CKRecord>)>& perRecord,
                  std::optional<CKError>* failure = nullptr);

/// Saves the records in operations of at most 80, one after another, with the
/// if-server-record-unchanged policy. A non-atomic save tolerates record-changed conflicts;
/// any other failure is thrown and leaves the earlier batches saved. Progress (saved / total)
/// is reported after every batch but the last.
void saveRecords(CKDatabase& database, const std::vector<std::shared_ptr<CKRecord>>& records, bool atomically,
                 const std::function<void(double)>& progress = nullptr);

/// The per-item errors of a partial failure, or the one error itself; throws the error when it
/// is no cloud error, and a partial failure that names no item.
std::vector<CKError> partialErrors(const std::exception_ptr& error);

/// Whether a save failed only because records changed on the server since they were fetched.
bool isRecordChangedConflict(const CKError& error);

/// The metadata of a share link; throws its error, or "Invalid share URL" when it gives none.
std::shared_ptr<CKShareMetadata> fetchShareMetadata(CKContainer& container, const std::string& url);

/// The participant behind the e-mail address; null when no user has it.
std::shared_ptr<CKShareParticipant> fetchShareParticipant(CKContainer& container, const std::string& email);
