#pragma once

#include "CloudTestSupport.h"

#include "Core/Object.h"
#include "cloud/PackRecord.h"
#include "cloud/RepositoryRecord.h"
#include "support/Thrown.h"

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

/// A repository "demo" of alice, a writer back end with its own cache that pushes objects, and
/// helpers that make objects with chosen pack keys and read pack records back from the cloud.
class PackTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        writer = newBackend(alice);
        repository = writer->createRepositorySync("demo");
    }

    void TearDown() override {
        // The fetcher threads outlive the test; let each finish its pass (logging included)
        // before the process ends.
        Object settle = blob("settle");
        for (const auto& backend : backends) {
            backend->store()->writeObject(settle);
            backend->fetchObjects({settle.id}, *repository);
        }
        CloudTest::TearDown();
    }

    /// A back end on the container with a cache of its own, settled at the end of the test.
    std::shared_ptr<Backend> newBackend(const std::shared_ptr<CKContainer>& container) {
        backends.push_back(backendFor(container));
        return backends.back();
    }

    /// A blob whose content is the text.
    static Object blob(const std::string& text) { return Object(ObjectType::blob, toBytes(text)); }

    /// n blobs with different pack keys, none of them in used (which takes their keys).
    std::vector<Object> blobsWithDistinctKeys(std::size_t n, std::set<std::string>& used) {
        std::vector<Object> found;
        while (found.size() < n) {
            Object object = blob("distinct " + std::to_string(++serial));
            if (used.insert(packKey(object.id)).second) found.push_back(std::move(object));
        }
        return found;
    }

    /// n blobs whose ids begin with the pack key.
    std::vector<Object> blobsWithKey(const std::string& key, std::size_t n) {
        std::vector<Object> found;
        while (found.size() < n) {
            Object object = blob("keyed " + std::to_string(++serial));
            if (packKey(object.id) == key) found.push_back(std::move(object));
        }
        return found;
    }

    static std::vector<std::string> idsOf(const std::vector<Object>& objects) {
        std::vector<std::string> ids;
        for (const auto& object : objects) ids.push_back(object.id);
        return ids;
    }

    /// What a push does: the objects go into the back end's cache and the repository's outline,
    /// then into the pack records.
    static std::unordered_map<std::string, std::int64_t>
    push(Backend& backend, Repository& target, const std::vector<Object>& objects,
         std::function<void(const std::set<std::string>&)> progress = nullptr,
         std::function<void(const std::unordered_map<std::string, std::int64_t>&)> allMade = nullptr) {
        for (const auto& object : objects) {
            backend.store()->writeObject(object);
            target.blobs[object.id] = static_cast<std::int64_t>(object.data.size());
        }
        return backend.savePacks(idsOf(objects), target, std::move(progress), std::move(allMade));
    }

    /// The pack record of the key as stored, or null.
    std::shared_ptr<CKRecord> storedPack(const std::string& key) {
        std::shared_ptr<CKRecord> found;
        CKRecordID recordID(key, CKRecordZoneID(repository->id, repository->owner));
        fetchRecords(*alice->privateCloudDatabase(), {recordID},
                     [&](const CKRecordID&, std::shared_ptr<CKRecord> record) { found = std::move(record); });
        return found;
    }

    /// The "ids" of the stored pack record of the key; empty when there is none.
    std::vector<std::string> storedIDs(const std::string& key) {
        auto record = storedPack(key);
        if (!record) return {};
        return record->get<std::vector<std::string>>(PackKey::ids).value_or(std::vector<std::string>{});
    }

    /// Saves the records as they are, bypassing the back end.
    void saveRaw(const std::vector<std::shared_ptr<CKRecord>>& records) {
        saveRecords(*alice->privateCloudDatabase(), records, true);
    }

    /// A new pack record of the key in the repository's zone, with the repository record as parent.
    std::shared_ptr<CKRecord> packRecord(const std::string& key) {
        CKRecordZoneID zoneID(repository->id, repository->owner);
        auto record = std::make_shared<CKRecord>(packRecordType, CKRecordID(key, zoneID));
        record->setParentReferenceFromRecordID(CKRecordID(repositoryRecordName, zoneID));
        return record;
    }

    /// A file in the test folder with the bytes.
    std::filesystem::path writeFile(const std::string& name, ByteView bytes) {
        auto file = root / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    std::vector<std::shared_ptr<Backend>> backends;
    std::shared_ptr<Backend> writer;
    std::shared_ptr<Repository> repository;
    int serial = 0;
};

/// A gate that one thread waits at until another opens it.
class Gate {
public:
    void open() {
        std::lock_guard hold(lock);
        opened = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock hold(lock);
        changed.wait(hold, [this] { return opened; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
};
