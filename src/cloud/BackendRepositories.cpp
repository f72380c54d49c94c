#include "cloud/Backend.h"

#include "Core/TextError.h"
#include "Core/TextUtilities.h"
#include "Core/Trace.h"
#include "cloud/CloudKitHelpers.h"
#include "cloud/Event.h"
#include "cloud/Repository.h"
#include "cloud/RepositoryRecord.h"
#include "platform/cloudkit/CloudKit.h"
#include "platform/text/EscapedText.h"

#include <map>

namespace {

using RecordsByID = std::map<CKRecordID, std::shared_ptr<CKRecord>>;

/// Fetches the records, keeping those that arrived by id; the failure, if one is asked for,
/// is that of a record that could not be read (not of one that does not exist).
RecordsByID fetchRecordsByID(CKDatabase& database, const std::vector<CKRecordID>& recordIDs,
                             std::optional<CKError>* failure = nullptr) {
    RecordsByID records;
    fetchRecords(
        database, recordIDs,
        [&](const CKRecordID& recordID, std::shared_ptr<CKRecord> record) {
            if (record) records[recordID] = std::move(record);
        },
        failure);
    return records;
}

/// The share among the fetched records, or null when it is missing or is no share.
std::shared_ptr<CKShare> fetchedShare(const RecordsByID& records, const CKRecordID& shareID) {
    auto found = records.find(shareID);
    if (found == records.end()) return nullptr;
    return std::dynamic_pointer_cast<CKShare>(found->second);
}

std::shared_ptr<CKRecord> fetchedRecord(const RecordsByID& records, const CKRecordID& recordID) {
    auto found = records.find(recordID);
    return found == records.end() ? nullptr : found->second;
}

} // namespace

Backend::RepositoryList Backend::fetchRepositoriesSync(CKDatabase& database) {
    std::vector<CKRecordZone> zones = fetchAllZones(database);
    if (zones.empty()) return {};

    std::vector<CKRecordID> recordIDs;
    recordIDs.reserve(zones.size() * 2);
    for (const auto& zone : zones) recordIDs.emplace_back(repositoryRecordName, zone.zoneID());
    for (const auto& zone : zones) recordIDs.emplace_back(shareRecordName, zone.zoneID());

    const std::string scope = scopeWord(database);
    trace(TraceModule::request, "fetching " + std::to_string(zones.size()) + " " + scope + " repositories");
    RecordsByID records = fetchRecordsByID(database, recordIDs);

    RepositoryList repositories;
    std::string names;
    for (const auto& zone : zones) {
        const CKRecordZoneID& zoneID = zone.zoneID();
        auto record = fetchedRecord(records, CKRecordID(repositoryRecordName, zoneID));
        if (!record) {
            trace(TraceModule::error, "Missing repository record for zone " + zoneID.zoneName());
            continue;
        }
        auto share = fetchedShare(records, CKRecordID(shareRecordName, zoneID));
        if (!share) {
            auto name = record->get<std::string>(RepositoryKey::name);
            trace(TraceModule::error, "Missing share record for repository " + name.value_or(zoneID.zoneName()));
            continue;
        }
        std::shared_ptr<Repository> repository;
        try {
            repository = Repository::fromRecord(record, share);
        } catch (const std::exception& failure) {
            // One record of a newer version, or metadata another client wrote badly, must not
            // hide every other repository of the user.
            const std::string name = record->get<std::string>(RepositoryKey::name).value_or(zoneID.zoneName());
            trace(TraceModule::error, "Skipped unreadable repository " + name + ": " + failure.what());
            if (database.databaseScope() == CKDatabaseScope::privateScope)
                reportUnreadableRepository(zoneID.zoneName(), name, std::current_exception());
            continue;
        }
        if (!repositories.empty()) names += ", ";
        names += repository->name;
        repositories.push_back(std::move(repository));
    }
    trace(TraceModule::response,
          "Fetched " + std::to_string(repositories.size()) + " " + scope + " repositories: " + names);
    return repositories;
}

void Backend::reportUnreadableRepository(const std::string& zoneName, const std::string& name, Error error) {
    {
        // Every full load meets the same record again: the user hears of each failure once.
        std::lock_guard hold(reportedLock);
        if (!reportedUnreadable.insert(zoneName + "\n" + errorDescription(error)).second) return;
    }
    DispatchQueue::main().async([self = shared_from_this(), name, error] {
        if (auto reportError = self->appStateHooks().reportError)
            reportError("Failed to load " + ::quoted(name), error);
    });
}

// Private repositories come first, then the shared ones. An error thrown while listing either
// database's zones ends the whole call.
Backend::RepositoryList Backend::loadRepositoriesSync() {
    RepositoryList repositories = fetchRepositoriesSync(*container_->privateCloudDatabase());
    RepositoryList shared = fetchRepositoriesSync(*container_->sharedCloudDatabase());
    repositories.insert(repositories.end(), shared.begin(), shared.end());
    return repositories;
}

Backend::RepositoryRecords Backend::fetchRepositoryRecords(const std::string& name, const std::string& owner) {
    CKRecordZoneID zoneID = repositoryZoneID(name, owner);
    CKRecordID recordID(repositoryRecordName, zoneID);
    CKRecordID shareID(shareRecordName, zoneID);
    std::shared_ptr<CKDatabase> database = this->database(owner);
    const std::string scope = scopeWord(*database);

    // The name may come from a client of the git server.
    const std::string shownName = escapedText(name);
    trace(TraceModule::request, "Fetching " + scope + " repository " + shownName);
    std::optional<CKError> failure;
    RecordsByID records = fetchRecordsByID(*database, {recordID, shareID}, &failure);
    auto record = fetchedRecord(records, recordID);
    auto share = fetchedShare(records, shareID);
    // A lost connection is no missing repository: the caller may retry it.
    if ((!record || !share) && failure) throw *failure;
    if (!record || !share) throw TextError(scope + " repository " + shownName + " does not exist");
    trace(TraceModule::response, "Fetched " + scope + " repository " + shownName);
    return {std::move(record), std::move(share)};
}

std::shared_ptr<Repository> Backend::fetchRepositorySync(const std::string& name, const std::string& owner) {
    RepositoryRecords records = fetchRepositoryRecords(name, owner);
    return Repository::fromRecord(records.record, records.share);
}

namespace {

/// The key of a repository among the decoded ones: its zone's owner and name.
std::string decodedKey(const CKRecordZoneID& zoneID) { return zoneID.ownerName() + "/" + zoneID.zoneName(); }

} // namespace

std::shared_ptr<const Repository> Backend::fetchRepositoryForReading(const std::string& name,
                                                                     const std::string& owner) {
    RepositoryRecords records;
    try {
        records = fetchRepositoryRecords(name, owner);
    } catch (const TextError&) {
        // Deleted, perhaps by another machine: its outline need not stay in memory.
        forgetDecoded(repositoryZoneID(name, owner));
        throw;
    }
    const std::optional<std::string>& recordTag = records.record->recordChangeTag();
    const std::optional<std::string>& shareTag = records.share->recordChangeTag();
    const std::string key = decodedKey(records.record->recordID().zoneID());
    {
        std::lock_guard hold(decodedLock);
        auto found = decoded.find(key);
        if (found != decoded.end() && recordTag && shareTag && found->second.recordTag == *recordTag &&
            found->second.shareTag == *shareTag) {
            return found->second.repository;
        }
    }
    // Decoded outside the lock: a large outline takes a while, and other repositories' readers
    // need not wait for it.
    std::shared_ptr<const Repository> repository = Repository::fromRecord(records.record, records.share);
    if (recordTag && shareTag) {
        std::lock_guard hold(decodedLock);
        decoded[key] = {*recordTag, *shareTag, repository};
    }
    return repository;
}

void Backend::forgetDecoded(const CKRecordZoneID& zoneID) {
    std::lock_guard hold(decodedLock);
    decoded.erase(decodedKey(zoneID));
}

void Backend::keepForReaders(std::shared_ptr<const Repository> repository, const std::string& recordTag) {
    if (!repository->record || !repository->share || !repository->share->recordChangeTag()) return;
    const std::string key = decodedKey(repository->record->recordID().zoneID());
    DecodedRepository kept{recordTag, *repository->share->recordChangeTag(), std::move(repository)};
    std::lock_guard hold(decodedLock);
    decoded[key] = std::move(kept);
}
