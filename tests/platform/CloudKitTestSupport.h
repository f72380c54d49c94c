/*
 * Turns the callback interface of CKDatabase into blocking calls for tests. A helper sets
 * callbacks that fill a local result, hands the work to the database and waits on a promise that
 * the final callback fulfils. The callbacks hold references to those locals, so the wait has to
 * come before the return. CloudTest supplies the place a container opens, and its path methods
 * pick the engine by whether a server was started.
 */
#pragma once

#include "platform/cloudkit/CloudKit.h"
#include "support/PostgresServer.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

/// The engines a cloud store runs on.
enum class CloudEngine { sqlite, postgresql };

// GoogleTest accepts only letters, digits and underscores here; the result ends the test's name,
// as in "Cloud/Fixture.Test/SQLite".
inline std::string engineName(const ::testing::TestParamInfo<CloudEngine>& info) {
    return info.param == CloudEngine::sqlite ? "SQLite" : "PostgreSQL";
}

/// A test that runs on a cloud of each engine: a cloud directory, or a PostgreSQL server of its
/// own. Without the server's binaries the PostgreSQL case fails in CI and is skipped elsewhere.
class CloudTest : public ::testing::TestWithParam<CloudEngine> {
protected:
    // For SQLite this returns at once and leaves `server` null, which the path methods below read
    // as "use the directory". A derived SetUp that calls this one goes on after it even when the
    // test was skipped, so it has to ask setUpEnded() before using the cloud.
    void SetUp() override {
        if (GetParam() != CloudEngine::postgresql) return;
        SKIP_OR_FAIL_WITHOUT_POSTGRES();
        server = std::make_unique<PostgresServer>();
        // This machine's copies of the server's asset content.
        ::setenv("XDG_CACHE_HOME", (directory.path() / "cache").c_str(), 1);
        // Each account signs in as its own role.
        std::vector<std::string> roles{"alice", "bob", "carol", "dave", "tester"};
        // Adds user0 to user99, which makes 105 roles with the five named ones. A test that signs
        // in under another name needs it added here.
        for (int i = 0; i < 100; ++i) roles.push_back("user" + std::to_string(i));
        server->prepareCloud(roles);
    }
    /// Whether the fixture's set-up ended the test (a skip or a failure).
    bool setUpEnded() const { return IsSkipped() || HasFatalFailure(); }

    /// The location containers open: the directory, or the server's connection URI.
    std::filesystem::path cloud() const {
        // With a server the path object merely carries the URI text, so it must not be joined with
        // other parts or created on disk.
        return server ? std::filesystem::path(server->uri()) : directory.path() / "cloud";
    }
    /// Where this machine keeps the asset files of the cloud.
    std::filesystem::path assetFolder() const {
        // The server branch has to agree with the XDG_CACHE_HOME value set in SetUp.
        return server ? directory.path() / "cache" / "vorlane" / "CloudAssets" : directory.path() / "cloud" / "assets";
    }
    /// A location of the same engine that cannot be reached.
    std::filesystem::path unreachableCloud() const {
        // A regular file stands where a directory is needed, so nothing below it can exist or be
        // created, whatever the user's permissions. For PostgreSQL, a host that starts with a
        // slash names the directory of a Unix socket, so the connection attempt fails locally
        // without any network wait.
        auto nowhere = directory.path() / "file";
        writeFileContent(nowhere, "not a directory");
        if (server) return "postgresql:///postgres?host=" + (nowhere / "socket").string() + "&user=vorlane";
        return nowhere / "cloud";
    }

    // Declared before `server` and so destroyed after it: the cache folder still exists while the
    // server shuts down.
    TemporaryDirectory directory;
    // Null in SQLite tests, and in PostgreSQL tests whose set-up ended early.
    std::unique_ptr<PostgresServer> server;

private:
    // Does the same as the free writeFile, which is declared after the class and so cannot be
    // named in a member body.
    static void writeFileContent(const std::filesystem::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }
};

#define INSTANTIATE_FOR_EVERY_ENGINE(Fixture)                                                                          \
    INSTANTIATE_TEST_SUITE_P(Cloud, Fixture, ::testing::Values(CloudEngine::sqlite, CloudEngine::postgresql),          \
                             engineName)

// Replaces earlier content. The temporary stream closes at the end of the statement, so the bytes
// are written out before the function returns.
inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns an empty optional on success. The callback has to run on another thread or before save()
// returns: one queued for the calling thread would never run, as that thread is blocked in get().
// A second call would make set_value throw.
inline std::optional<CKError> saveZone(CKDatabase& database, const CKRecordZoneID& zoneID) {
    std::promise<std::optional<CKError>> done;
    database.save(CKRecordZone(zoneID),
                  [&](std::optional<CKRecordZone>, std::optional<CKError> error) { done.set_value(error); });
    return done.get_future().get();
}

inline std::optional<CKError> deleteZone(CKDatabase& database, const CKRecordZoneID& zoneID) {
    std::promise<std::optional<CKError>> done;
    database.deleteRecordZone(
        zoneID, [&](std::optional<CKRecordZoneID>, std::optional<CKError> error) { done.set_value(error); });
    return done.get_future().get();
}

struct ZonesResult {
    std::vector<CKRecordZoneID> zones;
    std::optional<CKError> error;
};

// The completion block is set before add(), since the operation may start as soon as it is added.
// Zone IDs come out in the map's key order, not in the order of creation.
inline ZonesResult fetchAllZones(CKDatabase& database) {
    auto operation = CKFetchRecordZonesOperation::fetchAllRecordZonesOperation();
    std::promise<ZonesResult> done;
    operation->fetchRecordZonesCompletionBlock = [&](std::map<CKRecordZoneID, CKRecordZone> zones,
                                                     std::optional<CKError> error) {
        ZonesResult result{{}, error};
        for (const auto& [id, zone] : zones) result.zones.push_back(id);
        done.set_value(result);
    };
    database.add(operation);
    return done.get_future().get();
}

// The arguments of one per-record callback as received, with the thread it ran on. The record may
// be null, so check it before use.
struct PerRecordCall {
    std::shared_ptr<CKRecord> record;
    std::optional<CKRecordID> recordID;
    std::optional<CKError> error;
    std::thread::id thread;
};

struct FetchResult {
    std::vector<PerRecordCall> calls;
    std::map<CKRecordID, std::shared_ptr<CKRecord>> records;
    std::optional<CKError> error;
    std::thread::id completionThread;

    // Searches the per-record calls, not the `records` map, and compares the name alone. With
    // equal names in two zones, the first to arrive wins.
    std::shared_ptr<CKRecord> record(const std::string& name) const {
        for (const auto& call : calls)
            if (call.record && call.record->recordID().recordName() == name) return call.record;
        return nullptr;
    }
};

// The callbacks write to `result` without a lock. This relies on them running one at a time with
// the completion block last; set_value then makes their writes visible to the waiting thread.
inline FetchResult fetchRecords(CKDatabase& database, std::vector<CKRecordID> ids) {
    auto operation = std::make_shared<CKFetchRecordsOperation>(std::move(ids));
    operation->qualityOfService = QualityOfService::userInitiated;
    FetchResult result;
    std::promise<void> done;
    operation->perRecordCompletionBlock = [&](std::shared_ptr<CKRecord> record, std::optional<CKRecordID> id,
                                              std::optional<CKError> error) {
        result.calls.push_back({record, id, error, std::this_thread::get_id()});
    };
    operation->fetchRecordsCompletionBlock = [&](std::map<CKRecordID, std::shared_ptr<CKRecord>> records,
                                                 std::optional<CKError> error) {
        result.records = std::move(records);
        result.error = error;
        result.completionThread = std::this_thread::get_id();
        // Has to stay last: once the promise is set, the caller may return and `result` may be
        // gone.
        done.set_value();
    };
    database.add(operation);
    done.get_future().get();
    return result;
}

inline std::shared_ptr<CKRecord> fetchRecord(CKDatabase& database, const CKRecordID& id) {
    return fetchRecords(database, {id}).record(id.recordName());
}

// `events` and `threads` grow together, so entry i of one belongs to entry i of the other.
// `perRecordSaved` is gathered from per-record calls without an error, while `saved` is the
// completion block's own list.
struct ModifyResult {
    std::vector<std::string> events;
    std::vector<std::shared_ptr<CKRecord>> perRecordSaved;
    std::vector<std::shared_ptr<CKRecord>> saved;
    std::vector<CKRecordID> deleted;
    std::optional<CKError> error;
    std::vector<std::thread::id> threads;
};

// Builds the operation without adding it, so a test can still adjust it first. `result` and `done`
// are held by reference and have to outlive the last callback; `done` serves a single run.
inline std::shared_ptr<CKModifyRecordsOperation> makeModify(std::vector<std::shared_ptr<CKRecord>> records,
                                                            std::vector<CKRecordID> deletions,
                                                            CKRecordSavePolicy policy, bool atomic,
                                                            ModifyResult& result, std::promise<void>& done) {
    auto operation = std::make_shared<CKModifyRecordsOperation>(std::move(records), std::move(deletions));
    operation->savePolicy = policy;
    operation->atomic = atomic;
    operation->perRecordProgressBlock = [&result](std::shared_ptr<CKRecord> record, double fraction) {
        // to_string prints six decimals, so a finished record "a" logs "progress a 1.000000".
        result.events.push_back("progress " + record->recordID().recordName() + " " + std::to_string(fraction));
        result.threads.push_back(std::this_thread::get_id());
    };
    operation->perRecordCompletionBlock = [&result](std::shared_ptr<CKRecord> record, std::optional<CKError> error) {
        result.events.push_back("record " + record->recordID().recordName() +
                                (error ? " error " + std::to_string(static_cast<int>(error->code())) : ""));
        if (!error) result.perRecordSaved.push_back(record);
        result.threads.push_back(std::this_thread::get_id());
    };
    operation->modifyRecordsCompletionBlock = [&result, &done](std::vector<std::shared_ptr<CKRecord>> saved,
                                                               std::vector<CKRecordID> deleted,
                                                               std::optional<CKError> error) {
        result.events.push_back("completion");
        result.saved = std::move(saved);
        result.deleted = std::move(deleted);
        result.error = error;
        result.threads.push_back(std::this_thread::get_id());
        done.set_value();
    };
    return operation;
}

inline ModifyResult modifyRecords(CKDatabase& database, std::vector<std::shared_ptr<CKRecord>> records,
                                  std::vector<CKRecordID> deletions = {},
                                  CKRecordSavePolicy policy = CKRecordSavePolicy::ifServerRecordUnchanged,
                                  bool atomic = true) {
    ModifyResult result;
    std::promise<void> done;
    auto operation = makeModify(std::move(records), std::move(deletions), policy, atomic, result, done);
    database.add(operation);
    done.get_future().get();
    return result;
}

/// The code of the per-item error for the record in a partial failure.
inline std::optional<CKError::Code> itemCode(const std::optional<CKError>& error, const CKRecordID& id) {
    // An empty result does not mean success: it also stands for an error without per-item errors,
    // and for an item that the partial failure does not list.
    if (!error || !error->partialErrorsByItemID()) return std::nullopt;
    auto found = error->partialErrorsByItemID()->find(id);
    if (found == error->partialErrorsByItemID()->end()) return std::nullopt;
    return found->second.code();
}
