#include "cloud/Backend.h"

#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "Core/Trace.h"
#include "Store.h"
#include "cloud/CloudKitHelpers.h"
#include "cloud/PackRecord.h"
#include "cloud/PackV1.h"
#include "cloud/Repository.h"
#include "cloud/RepositoryRecord.h"
#include "platform/cloudkit/CloudKit.h"
#include "platform/dispatch/DispatchSemaphore.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace {

const std::string receivedCorruptedText = "Received corrupted pack";

/// Records per save operation.
constexpr std::size_t packsPerSave = 100;
/// Saves of one batch before a record that keeps changing on the server fails the push.
constexpr int saveAttempts = 5;
/// Batch saves running at once.
constexpr std::size_t savesInFlight = 2;

/// The version a pack record names: a missing or non-integer version counts as 1.
std::int64_t packRecordVersion(const CKRecord& record) {
    return record.get<std::int64_t>(PackKey::version).value_or(1);
}

TextError unsupportedVersion(std::int64_t version) {
    return TextError("Unsupported pack version " + std::to_string(version) + ". Try updating Vorlane.");
}

/// The ids and parallel assets of a version-2 record, every id checked to be an object id.
std::pair<std::vector<std::string>, std::vector<std::shared_ptr<CKAsset>>> packV2Members(const CKRecord& record) {
    auto ids = record.get<std::vector<std::string>>(PackKey::ids);
    auto objects = record.get<std::vector<std::shared_ptr<CKAsset>>>(PackKey::objects);
    if (!ids || !objects || ids->size() != objects->size()) throw TextError(receivedCorruptedText);
    if (!std::all_of(ids->begin(), ids->end(), [](const std::string& id) { return isSHA1(id); }))
        throw TextError(receivedCorruptedText);
    return {std::move(*ids), std::move(*objects)};
}

/// The local file of an asset, if it has one.
std::optional<fs::path> fileOf(const std::shared_ptr<CKAsset>& asset) {
    if (!asset) return std::nullopt;
    return asset->fileURL();
}

/// One pack record being written: the record as last fetched and the members it will hold.
struct PackBuild {
    std::string key;
    /// The stored record, whose change tag the save must match; none when the key has no record.
    std::shared_ptr<CKRecord> stored;
    /// Ascending, which for object ids is byte order.
    std::set<std::string> members;
    /// Files of the stored record's members, for members the cache lacks.
    std::map<std::string, fs::path> storedFiles;
};

/// Takes the stored record's members into the build; a record only ever grows.
void merge(PackBuild& build, std::shared_ptr<CKRecord> stored) {
    build.stored = std::move(stored);
    build.storedFiles.clear();
    if (!build.stored) return;
    const std::int64_t version = packRecordVersion(*build.stored);
    if (version == 1) {
        // A version-1 record's objects reach the cache through the fetcher before the rewrite.
        for (const auto& entry : PackV1::fromRecord(*build.stored).index) build.members.insert(entry.first);
        return;
    }
    if (version != packVersion) throw unsupportedVersion(version);
    auto [ids, objects] = packV2Members(*build.stored);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (auto file = fileOf(objects[i])) build.storedFiles.emplace(ids[i], std::move(*file));
        build.members.insert(std::move(ids[i]));
    }
}

/// The stored records of the builds' keys, fetched and merged; a record not fetched counts as
/// none, which the save's change check then catches.
void fetchStored(CKDatabase& database, const CKRecordZoneID& zoneID, std::vector<PackBuild*> builds) {
    std::vector<CKRecordID> recordIDs;
    for (PackBuild* build : builds) recordIDs.emplace_back(build->key, zoneID);
    std::map<std::string, std::shared_ptr<CKRecord>> fetched;
    fetchRecords(database, recordIDs, [&](const CKRecordID& recordID, std::shared_ptr<CKRecord> record) {
        if (record && record->recordType() == packRecordType) fetched[recordID.recordName()] = std::move(record);
    });
    for (PackBuild* build : builds) {
        auto found = fetched.find(build->key);
        merge(*build, found == fetched.end() ? nullptr : std::move(found->second));
    }
}

/// The pack record to save for the build, and its size.
std::pair<std::shared_ptr<CKRecord>, std::int64_t> makeRecord(const PackBuild& build, const Store& store,
                                                              const CKRecordZoneID& zoneID) {
    std::vector<std::string> ids(build.members.begin(), build.members.end());
    std::vector<std::shared_ptr<CKAsset>> assets;
    assets.reserve(ids.size());
    std::int64_t size = 0;
    for (const auto& id : ids) {
        fs::path file = store.objectURL(id);
        // One look at the cache file answers both whether it is there and its size.
        std::optional<std::uintmax_t> fileBytes = fileSize(file);
        if (!fileBytes) {
            auto stored = build.storedFiles.find(id);
            if (stored != build.storedFiles.end()) {
                file = stored->second;
                fileBytes = fileSize(file);
            }
        }
        size += static_cast<std::int64_t>(fileBytes.value_or(0));
        assets.push_back(std::make_shared<CKAsset>(std::move(file)));
    }
    std::shared_ptr<CKRecord> record =
        build.stored ? build.stored->copy() : std::make_shared<CKRecord>(packRecordType, CKRecordID(build.key, zoneID));
    record->setParentReferenceFromRecordID(CKRecordID(repositoryRecordName, zoneID));
    record->setObject(PackKey::version, packVersion);
    record->setObject(PackKey::ids, std::move(ids));
    record->setObject(PackKey::objects, std::move(assets));
    record->setObject(PackKey::size, size);
    record->setObject(PackKey::index, std::nullopt);
    record->setObject(PackKey::data, std::nullopt);
    return {record, size};
}

/// The members that neither the cache nor the stored records have a file for.
std::vector<std::string> missingMembers(const std::vector<PackBuild*>& builds, const Store& store) {
    std::vector<std::string> missing;
    for (const PackBuild* build : builds) {
        for (const auto& id : build->members) {
            if (!store.hasObject(id) && !build->storedFiles.contains(id)) missing.push_back(id);
        }
    }
    return missing;
}

/// The outcome of one save operation.
struct BatchOutcome {
    std::optional<CKError> error;
    bool conflict = false;
    std::size_t reported = 0;
};

/// One save operation in flight: atomic, refusing records changed on the server, reporting each
/// saved record once.
class BatchSave {
public:
    BatchSave(CKDatabase& database, std::vector<std::shared_ptr<CKRecord>> records,
              std::function<void(const std::string& key)> report)
        : report_(std::move(report)) {
        auto operation = std::make_shared<CKModifyRecordsOperation>(std::move(records), std::vector<CKRecordID>{});
        CKModifyRecordsOperation* running = operation.get();
        operation->qualityOfService = QualityOfService::userInteractive;
        operation->savePolicy = CKRecordSavePolicy::ifServerRecordUnchanged;
        operation->atomic = true;
        operation->perRecordProgressBlock = [this](std::shared_ptr<CKRecord> record, double fraction) {
            if (fraction == 1.0 && record) reportOnce(record);
        };
        operation->perRecordCompletionBlock = [this, running](std::shared_ptr<CKRecord> record,
                                                              std::optional<CKError> error) {
            if (error) {
                conflict_ = conflict_ || error->code() == CKError::Code::serverRecordChanged;
                cell_ = std::move(error);
                running->cancel();
            } else if (record) {
                reportOnce(record);
            }
        };
        operation->modifyRecordsCompletionBlock = [this](std::vector<std::shared_ptr<CKRecord>>,
                                                         std::vector<CKRecordID>, std::optional<CKError> error) {
            conflict_ = conflict_ || (error && isRecordChangedConflict(*error));
            if (!cell_) cell_ = std::move(error);
            done_.signal();
        };
        database.add(operation);
    }
    ~BatchSave() {
        // The handlers use this object until the operation completes.
        if (!waited_) done_.wait();
    }
    BatchSave(const BatchSave&) = delete;
    BatchSave& operator=(const BatchSave&) = delete;

    BatchOutcome wait() {
        done_.wait();
        waited_ = true;
        return {cell_, conflict_, reported_.size()};
    }

private:
    void reportOnce(const std::shared_ptr<CKRecord>& record) {
        const std::string& key = record->recordID().recordName();
        if (reported_.contains(key)) return;
        report_(key);
        reported_.insert(key);
    }

    std::function<void(const std::string& key)> report_;
    DispatchSemaphore done_;
    std::optional<CKError> cell_;
    std::set<std::string> reported_;
    bool conflict_ = false;
    bool waited_ = false;
};

/// The records of one batch and their sizes by pack key.
struct BatchRecords {
    std::vector<std::shared_ptr<CKRecord>> records;
    std::unordered_map<std::string, std::int64_t> sizes;
};

BatchRecords makeRecords(const std::vector<PackBuild*>& batch, const Store& store, const CKRecordZoneID& zoneID) {
    BatchRecords made;
    for (const PackBuild* build : batch) {
        auto [record, size] = makeRecord(*build, store, zoneID);
        made.records.push_back(std::move(record));
        made.sizes[build->key] = size;
    }
    return made;
}

} // namespace

std::unordered_map<std::string, std::int64_t>
Backend::savePacks(const std::vector<std::string>& ids, Repository& repository,
                   std::function<void(const std::set<std::string>&)> progress,
                   std::function<void(const std::unordered_map<std::string, std::int64_t>&)> allMade) {
    // The touched packs, each with the members the outline and the push give it.
    std::map<std::string, PackBuild> builds;
    for (const auto& id : ids) {
        PackBuild& build = builds[packKey(id)];
        build.key = packKey(id);
        build.members.insert(id);
    }
    auto addOutline = [&](const auto& outline) {
        for (const auto& entry : outline) {
            const std::string& id = entry.first;
            auto build = builds.find(packKey(id));
            // An outline entry that is no object id names no file and no member.
            if (build != builds.end() && isSHA1(id)) build->second.members.insert(id);
        }
    };
    addOutline(repository.tags);
    addOutline(repository.commits);
    addOutline(repository.trees);
    addOutline(repository.blobs);

    const CKRecordZoneID zoneID(repository.id, repository.owner);
    auto cloud = database(repository.owner);
    std::vector<PackBuild*> all;
    for (auto& [key, build] : builds) all.push_back(&build);

    // The stored records keep members that this repository's outline may not know, e.g. those
    // of a push that saved since the outline was loaded.
    auto completeMembers = [&](const std::vector<PackBuild*>& touched) {
        fetchStored(*cloud, zoneID, touched);
        auto missing = missingMembers(touched, *store_);
        if (!missing.empty()) fetchObjects(missing, repository);
    };
    completeMembers(all);

    std::unordered_map<std::string, std::int64_t> result;
    trace(TraceModule::request, "saving " + std::to_string(all.size()) + " packs on " + repository.name);
    if (all.empty()) return result;

    auto batchAt = [&](std::size_t start) {
        return std::vector<PackBuild*>(all.begin() + static_cast<std::ptrdiff_t>(start),
                                       all.begin() +
                                           static_cast<std::ptrdiff_t>(std::min(all.size(), start + packsPerSave)));
    };
    auto report = [&](const std::string& key) {
        if (progress) progress(builds.at(key).members);
    };
    std::unordered_map<std::string, std::int64_t> madeSizes;
    auto noteMade = [&](const BatchRecords& batch, std::size_t start) {
        if (!allMade) return;
        madeSizes.insert(batch.sizes.begin(), batch.sizes.end());
        if (start + packsPerSave >= all.size()) allMade(madeSizes);
    };
    // Two batches are in flight: the cloud stores one while it takes in the next, and the worker
    // builds the records of the batch after them.
    std::mutex reporting;
    auto reportSaved = [&](const std::string& key) {
        std::lock_guard hold(reporting);
        report(key);
    };
    struct InFlight {
        std::vector<PackBuild*> batch;
        std::unordered_map<std::string, std::int64_t> sizes;
        std::unique_ptr<BatchSave> save;
        int attempt = 1;
    };
    auto launch = [&](std::vector<PackBuild*> batch, BatchRecords records, int attempt) {
        InFlight flight{std::move(batch), std::move(records.sizes), nullptr, attempt};
        flight.save = std::make_unique<BatchSave>(*cloud, std::move(records.records), reportSaved);
        return flight;
    };
    std::deque<InFlight> inFlight;
    std::size_t nextStart = 0;
    BatchRecords next = makeRecords(batchAt(0), *store_, zoneID);
    noteMade(next, 0);
    std::exception_ptr nextFailure;
    while (nextStart < all.size() || !inFlight.empty()) {
        while (inFlight.size() < savesInFlight && nextStart < all.size()) {
            if (nextFailure) std::rethrow_exception(nextFailure);
            inFlight.push_back(launch(batchAt(nextStart), std::move(next), 1));
            nextStart += packsPerSave;
            if (nextStart < all.size()) {
                try {
                    next = makeRecords(batchAt(nextStart), *store_, zoneID);
                    noteMade(next, nextStart);
                } catch (...) {
                    nextFailure = std::current_exception();
                }
            }
        }
        InFlight& oldest = inFlight.front();
        BatchOutcome outcome = oldest.save->wait();
        if (!outcome.error) {
            result.insert(oldest.sizes.begin(), oldest.sizes.end());
            trace(TraceModule::response, "saved " + std::to_string(outcome.reported) + " packs on " + repository.name);
            inFlight.pop_front();
            continue;
        }
        if (!outcome.conflict || oldest.attempt == saveAttempts) {
            trace(TraceModule::error, outcome.error->localizedDescription());
            throw *outcome.error;
        }
        // Another save got in between: take its members in and try again.
        completeMembers(oldest.batch);
        oldest = launch(oldest.batch, makeRecords(oldest.batch, *store_, zoneID), oldest.attempt + 1);
    }
    return result;
}

std::set<std::string> Backend::loadPack(const CKRecord& record) {
    const std::int64_t version = packRecordVersion(record);
    if (version == 1) return loadPackV1(record);
    if (version == packVersion) return loadPackV2(record);
    throw unsupportedVersion(version);
}

std::set<std::string> Backend::loadPackV1(const CKRecord& record) {
    PackV1 pack = PackV1::fromRecord(record);
    std::set<std::string> stored;
    for (const auto& [id, entry] : pack.index) {
        auto begin = pack.data.begin() + static_cast<std::ptrdiff_t>(entry.offset);
        Object object(id, entry.type, Bytes(begin, begin + static_cast<std::ptrdiff_t>(entry.size)));
        stored.insert(id);
        store_->writeObject(object);
    }
    return stored;
}

std::set<std::string> Backend::loadPackV2(const CKRecord& record) {
    std::set<std::string> stored;
    try {
        stored = loadPackV1(record);
    } catch (...) {
        // A record of this layout has no version-1 part.
    }
    auto [ids, objects] = packV2Members(record);
    stored.insert(ids.begin(), ids.end());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto file = fileOf(objects[i]);
        if (!file) {
            stored.erase(ids[i]);
            continue;
        }
        store_->importObject(ids[i], *file);
    }
    return stored;
}
