/*
 * Exercises how packs, the cloud records that hold objects sharing a key, are saved by one backend
 * and loaded by another. The save tests push blobs through the writer and then read the stored
 * record back, so they judge what reached the cloud and not what the call claimed. Several of them
 * inject faults into the container, and the order in which a stale outline is fetched and a fault
 * is armed decides which operation is hit. The load tests build version-1 and version-2 records by
 * hand and give them to loadPack of a reader with its own cache. They check the returned ids or
 * the error text, and then what the cache holds.
 */
#include "PackTestSupport.h"

#include "Core/Compression.h"
#include "Core/TextError.h"
#include "cloud/PackV1.h"
#include "platform/file/WholeFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

/// A version-1 pack of the objects: the LZFSE index and data files.
struct V1Files {
    // The order matters: v1Files fills this by position, index path first and data path second.
    std::filesystem::path index, data;
};

} // namespace

class PackSaveTest : public PackTest {};

TEST_F(PackSaveTest, OneKeySavesOneRecordWithEveryMemberAscending) {
    auto first = blobsWithKey("abc", 2);
    push(*writer, *repository, first);
    // These two objects join the two already stored under the same key, so the push has to write a
    // record of four members, not one of its own two.
    auto second = blobsWithKey("abc", 2);
    std::vector<std::set<std::string>> reported;
    auto sizes = push(*writer, *repository, second, [&](const std::set<std::string>& ids) { reported.push_back(ids); });

    std::vector<std::string> all = idsOf(first);
    for (const auto& id : idsOf(second)) all.push_back(id);
    // The record is expected to list its ids in ascending string order. With the same order here,
    // position i names the same object in this list and in the stored assets.
    std::sort(all.begin(), all.end());

    auto record = storedPack("abc");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->get<std::int64_t>(PackKey::version), 2);
    EXPECT_EQ(record->get<std::vector<std::string>>(PackKey::ids), all);
    EXPECT_FALSE(record->objectForKey(PackKey::index));
    EXPECT_FALSE(record->objectForKey(PackKey::data));
    ASSERT_TRUE(record->parent());
    EXPECT_EQ(record->parent()->recordID().recordName(), repositoryRecordName);

    // The assets are the cache files themselves, parallel to the ids.
    auto objects = record->get<std::vector<std::shared_ptr<CKAsset>>>(PackKey::objects);
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), all.size());
    // Adds up the lengths of the cache files, not of the objects' raw data, because the record's
    // size field is expected to count the bytes of the files it carries.
    std::int64_t size = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_TRUE((*objects)[i]->fileURL());
        Bytes cacheFile = readWholeFile(writer->store()->objectURL(all[i])).toBytes();
        EXPECT_EQ(readWholeFile(*(*objects)[i]->fileURL()).toBytes(), cacheFile) << i;
        size += static_cast<std::int64_t>(cacheFile.size());
    }
    EXPECT_EQ(record->get<std::int64_t>(PackKey::size), size);
    // The push added two objects, yet its result gives the size of all four files: sizes describe
    // the whole record after the save, not the growth.
    EXPECT_EQ(sizes, (std::unordered_map<std::string, std::int64_t>{{"abc", size}}));

    // Progress names the whole pack, also the two objects saved by the first push.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], std::set<std::string>(all.begin(), all.end()));
}

TEST_F(PackSaveTest, TwoHundredFiftyKeysSaveAsHundredHundredFifty) {
    std::set<std::string> keys;
    auto objects = blobsWithDistinctKeys(250, keys);
    std::map<std::string, int> reports;
    std::size_t reportedIDs = 0;
    // Batches save side by side; their reports still come one at a time.
    std::atomic<int> inside{0};
    // fetch_add returns the count before the call, so a value other than 0 means that another
    // report is still running. The sleep below holds each report open long enough for an overlap
    // to show. The plain map and counter are changed without a lock and rely on the reports being
    // serialized.
    std::atomic<bool> overlapped{false};
    LogCapture log;
    auto sizes = push(*writer, *repository, objects, [&](const std::set<std::string>& ids) {
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(ids.size(), 1u);
        // With 250 distinct keys each pack has one member, so the single id identifies the pack,
        // and a count of 1 per key proves that no pack was reported twice.
        ++reports[packKey(*ids.begin())];
        reportedIDs += ids.size();
        inside.fetch_sub(1);
    });
    EXPECT_FALSE(overlapped);

    EXPECT_EQ(sizes.size(), 250u);
    EXPECT_EQ(reports.size(), 250u);
    EXPECT_TRUE(std::all_of(reports.begin(), reports.end(), [](const auto& entry) { return entry.second == 1; }));
    EXPECT_EQ(reportedIDs, 250u);
    EXPECT_EQ(textsStartingWith(log, ">> saving "), std::vector<std::string>{">> saving 250 packs on demo"});
    // 250 packs split into 100, 100 and 50. The batches run side by side, but the lines are still
    // expected with the short batch last.
    EXPECT_EQ(textsStartingWith(log, "<< saved "),
              (std::vector<std::string>{"<< saved 100 packs on demo", "<< saved 100 packs on demo",
                                        "<< saved 50 packs on demo"}));
    for (const auto& object : objects) EXPECT_EQ(storedIDs(packKey(object.id)), std::vector<std::string>{object.id});
}

TEST_F(PackSaveTest, EveryRecordSizeIsGivenOnceAllAreMadeBeforeTheLastSave) {
    std::set<std::string> keys;
    auto objects = blobsWithDistinctKeys(250, keys);
    // Counts one report per pack, which with distinct keys is also one per record.
    std::size_t saved = 0;
    std::vector<std::unordered_map<std::string, std::int64_t>> given;
    auto sizes = push(
        *writer, *repository, objects, [&](const std::set<std::string>&) { ++saved; },
        [&](const std::unordered_map<std::string, std::int64_t>& made) {
            given.push_back(made);
            // Two full batches may have reported by now, which is at most 200. A count above that
            // would mean that records of the last batch were saved before the sizes were handed
            // over.
            EXPECT_LE(saved, 200u) << "the last batch of 50 is saved already";
        });
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0], sizes);
    EXPECT_EQ(sizes.size(), 250u);
}

TEST_F(PackSaveTest, TheSizesGivenAheadDifferWhenARecordChangedMeanwhile) {
    auto first = blobsWithKey("9a9", 1);
    push(*writer, *repository, first);
    // The record fetch fails, so the first try makes the record without the stored member.
    auto stale = writer->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    // With an empty outline the first try knows nothing of the earlier object. If the outline
    // named it, the first try could take it from the writer's cache, and both sizes would agree.
    stale->blobs.clear();
    // Armed after the repository fetch above, because the fault hits whichever operation comes
    // next. Set earlier, it would fail that fetch instead of the one inside the push.
    alice->faults().failNextOperation(CKError::Code::networkFailure);
    std::unordered_map<std::string, std::int64_t> given;
    auto sizes = push(*writer, *stale, blobsWithKey("9a9", 1), nullptr,
                      [&](const std::unordered_map<std::string, std::int64_t>& made) { given = made; });
    ASSERT_TRUE(given.contains("9a9"));
    // The size given ahead counts one file. The returned size comes from the retry that merged the
    // stored member, so it counts two.
    EXPECT_LT(given.at("9a9"), sizes.at("9a9"));
}

TEST_F(PackSaveTest, NothingNewSavesNothing) {
    LogCapture log;
    // The start line is logged even for zero packs, but no batch is formed, so no finished line
    // follows and the result is empty.
    EXPECT_TRUE(writer->savePacks({}, *repository).empty());
    EXPECT_EQ(textsStartingWith(log, ">> saving "), std::vector<std::string>{">> saving 0 packs on demo"});
    EXPECT_TRUE(textsStartingWith(log, "<< saved ").empty());
}

TEST_F(PackSaveTest, AMemberThatCannotBeFetchedFailsBeforeAnythingIsSaved) {
    auto objects = blobsWithKey("def", 2);
    // The outline names an object with the key that neither the cache nor the cloud holds.
    repository->blobs[objects[1].id] = 1;
    LogCapture log;
    std::exception_ptr failure;
    try {
        // Only the first object is pushed, but a pack is written with every member that the
        // outline names for its key. The second one must therefore be found too, and it exists
        // nowhere.
        push(*writer, *repository, {objects[0]});
    } catch (...) {
        failure = std::current_exception();
    }
    // The pack has no record at all, so the fetch fails with the cloud's error.
    EXPECT_EQ(errorCode(failure), static_cast<int>(CKError::Code::unknownItem));
    EXPECT_FALSE(storedPack("def"));
    // The members are gathered before the start line is logged, so a missing one leaves neither a
    // record nor a log line of a save.
    EXPECT_TRUE(textsStartingWith(log, ">> saving ").empty());
}

TEST_F(PackSaveTest, OutlineMembersMissingFromTheCacheComeFromTheStoredRecord) {
    auto first = blobsWithKey("0ab", 2);
    push(*writer, *repository, first);

    // Another machine knows the outline but holds none of the objects in its cache.
    auto other = newBackend(alice);
    auto loaded = other->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    // Gives the second machine the outline by hand. It then knows the ids of the first push while
    // its own cache stays empty, which forces the save to look elsewhere for their files.
    loaded->blobs = repository->blobs;
    auto second = blobsWithKey("0ab", 1);
    push(*other, *loaded, second);

    std::vector<std::string> all = idsOf(first);
    all.push_back(second[0].id);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(storedIDs("0ab"), all);
    auto objects = storedPack("0ab")->get<std::vector<std::shared_ptr<CKAsset>>>(PackKey::objects);
    ASSERT_TRUE(objects);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Each expected file comes from the cache of the machine that pushed the object: the new
        // object from the second machine, the earlier ones from the writer.
        const Store& cache = all[i] == second[0].id ? *other->store() : *writer->store();
        EXPECT_EQ(readWholeFile(*(*objects)[i]->fileURL()).toBytes(), readWholeFile(cache.objectURL(all[i])).toBytes())
            << i;
    }
    // Nothing was downloaded for the save: the stored record gave the files.
    EXPECT_FALSE(other->store()->hasObject(first[0].id));
}

TEST_F(PackSaveTest, AStaleOutlineLosesNoMemberOfAnEarlierPush) {
    // Must be fetched before the push below, as a later fetch could already name the new members
    // and the outline would no longer be stale.
    auto stale = writer->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    auto first = blobsWithKey("123", 2);
    push(*writer, *repository, first);

    // A second connection loaded the repository before that push and adds to the same pack.
    auto other = newBackend(alice);
    auto second = blobsWithKey("123", 1);
    push(*other, *stale, second);

    std::vector<std::string> all = idsOf(first);
    all.push_back(second[0].id);
    std::sort(all.begin(), all.end());
    // The outline used for the second push could not name the first two objects, so they survive
    // only if the save also reads the members of the stored record.
    EXPECT_EQ(storedIDs("123"), all);
}

TEST_F(PackSaveTest, RacingSavesThroughTwoContainersKeepEveryMember) {
    // Two machines on one cloud; each operation waits a while, so that both read the record
    // before either saves it, for every round.
    auto otherContainer = CKContainer::open(cloudDirectory, "alice");
    auto other = newBackend(otherContainer);
    auto otherRepository = other->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    alice->faults().setDelay(std::chrono::milliseconds(150));
    otherContainer->faults().setDelay(std::chrono::milliseconds(150));

    for (int round = 0; round < 3; ++round) {
        // New objects are made in each round, before the threads start, so each push has something
        // to add and the threads share no test data except the cloud.
        auto mine = blobsWithKey("fed", 2);
        auto theirs = blobsWithKey("fed", 2);
        std::string myFailure, theirFailure;
        // An exception that leaves a std::thread function ends the process. failureText turns it
        // into text, which is compared after the join on the main thread.
        std::thread first([&] { myFailure = failureText([&] { push(*writer, *repository, mine); }); });
        std::thread second([&] { theirFailure = failureText([&] { push(*other, *otherRepository, theirs); }); });
        first.join();
        second.join();
        EXPECT_EQ(myFailure, "");
        EXPECT_EQ(theirFailure, "");

        auto stored = storedIDs("fed");
        std::set<std::string> members(stored.begin(), stored.end());
        // The set drops duplicates, so equal sizes prove that a merge listed no member twice.
        EXPECT_EQ(members.size(), stored.size());
        // Each round adds two objects from each side, so the record must hold 4, then 8, then 12
        // members. A save that overwrote the other side's would fall short.
        EXPECT_EQ(members.size(), static_cast<std::size_t>(4 * (round + 1)));
        for (const auto& id : idsOf(mine)) EXPECT_TRUE(members.contains(id)) << round;
        for (const auto& id : idsOf(theirs)) EXPECT_TRUE(members.contains(id)) << round;
    }
}

TEST_F(PackSaveTest, ASaveThatMissedTheStoredRecordMergesAndRetries) {
    auto first = blobsWithKey("9a9", 1);
    push(*writer, *repository, first);

    // The record fetch fails as a whole, so the save takes the pack for new; the cloud refuses
    // that save, and the retry merges the stored members.
    auto stale = writer->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    stale->blobs.clear();
    auto second = blobsWithKey("9a9", 1);
    alice->faults().failNextOperation(CKError::Code::networkFailure);
    std::vector<std::set<std::string>> reported;
    push(*writer, *stale, second, [&](const std::set<std::string>& ids) { reported.push_back(ids); });

    // A set is used because either id may sort first, and iterating it gives the ascending order
    // expected in the record.
    std::set<std::string> all{first[0].id, second[0].id};
    EXPECT_EQ(storedIDs("9a9"), std::vector<std::string>(all.begin(), all.end()));
    // One report with the merged ids: the refused first try is not reported, and the retry names
    // the stored member as well as the new one.
    EXPECT_EQ(reported, std::vector<std::set<std::string>>{all});
}

TEST_F(PackSaveTest, ARecordThatKeepsChangingFailsAfterAFewTries) {
    auto objects = blobsWithKey("777", 1);
    CKRecordID recordID("777", CKRecordZoneID(repository->id, repository->owner));
    // Unlike failNextOperation, this fault stays until clearRecordFailures, so each retry meets
    // the same conflict and the save has to give up by itself.
    alice->faults().failRecord(recordID, CKError::Code::serverRecordChanged);
    LogCapture log;
    std::exception_ptr failure;
    try {
        push(*writer, *repository, objects);
    } catch (...) {
        failure = std::current_exception();
    }
    EXPECT_EQ(errorCode(failure), static_cast<int>(CKError::Code::serverRecordChanged));
    // Retries do not log a new start line, so one push gives one line however many tries it takes.
    EXPECT_EQ(textsStartingWith(log, ">> saving ").size(), 1u);
    EXPECT_TRUE(textsStartingWith(log, "<< saved ").empty());
    bool loggedFailure = false;
    for (const auto& entry : log.entries())
        loggedFailure |= entry.type == LogType::error && entry.text == errorText(failure);
    EXPECT_TRUE(loggedFailure);
    // The fault is lifted before the read-back, so that a missing record means nothing was stored
    // and not that the injected error got in the way.
    alice->faults().clearRecordFailures();
    EXPECT_FALSE(storedPack("777"));
}

TEST_F(PackSaveTest, AFailedBatchStopsTheLaterBatches) {
    std::set<std::string> keys;
    auto objects = blobsWithDistinctKeys(150, keys);
    // A record of the second batch fails for good.
    std::vector<std::string> sorted(keys.begin(), keys.end());
    // Batches are filled in ascending key order. Of 150 keys, positions 0 to 99 form the first
    // batch and 100 to 149 the second, so position 120 fails in the second.
    CKRecordID failing(sorted[120], CKRecordZoneID(repository->id, repository->owner));
    alice->faults().failRecord(failing, CKError::Code::quotaExceeded);
    std::size_t reports = 0;
    std::exception_ptr failure;
    try {
        push(*writer, *repository, objects, [&](const std::set<std::string>&) { ++reports; });
    } catch (...) {
        failure = std::current_exception();
    }
    alice->faults().clearRecordFailures();
    ASSERT_TRUE(failure);
    EXPECT_EQ(reports, 100u);
    EXPECT_EQ(storedIDs(sorted[0]).size(), 1u);
    // This key has no fault of its own but shares the batch with the failing record. Its absence
    // shows that a batch is stored as a whole or not at all.
    EXPECT_TRUE(storedIDs(sorted[100]).empty());
}

TEST_F(PackSaveTest, AVersionOneRecordIsRewrittenWithAllItsMembers) {
    auto old = blobsWithKey("5e5", 2);
    Bytes data;
    std::string index = "{";
    for (const auto& object : old) {
        // The text starts as a lone brace of length 1, so a comma is added from the second entry
        // on.
        if (index.size() > 1) index += ",";
        // The offset is the length of the data gathered so far, so the entry must be written
        // before its bytes are appended. The first object gets offset 0 and the second gets the
        // first one's size.
        index += "\"" + object.id + "\":{\"type\":3,\"size\":" + std::to_string(object.data.size()) +
                 ",\"offset\":" + std::to_string(data.size()) + "}";
        data.insert(data.end(), object.data.begin(), object.data.end());
    }
    index += "}";
    auto record = packRecord("5e5");
    // Index and data are compressed separately, and the offsets count bytes of the uncompressed
    // data.
    record->setObject(PackKey::index, std::make_shared<CKAsset>(writeFile("index", lzfseCompressed(byteView(index)))));
    record->setObject(PackKey::data, std::make_shared<CKAsset>(writeFile("data", lzfseCompressed(data))));
    saveRaw({record});

    // The pusher's cache holds neither old object, and its outline does not know them.
    auto added = blobsWithKey("5e5", 1);
    push(*writer, *repository, added);

    std::set<std::string> all{old[0].id, old[1].id, added[0].id};
    auto rewritten = storedPack("5e5");
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->get<std::int64_t>(PackKey::version), 2);
    // The old fields must be gone, not just joined by the new ones, or the record would carry its
    // objects twice.
    EXPECT_FALSE(rewritten->objectForKey(PackKey::index));
    EXPECT_FALSE(rewritten->objectForKey(PackKey::data));
    EXPECT_EQ(storedIDs("5e5"), std::vector<std::string>(all.begin(), all.end()));

    // A fresh cache gets every member back from the rewritten record.
    auto reader = newBackend(alice);
    reader->fetchObjects(std::vector<std::string>(all.begin(), all.end()), *repository);
    // Comparing whole objects proves that the bytes cut out of the old data file survived the
    // rewrite, which the id list alone would not show.
    for (const auto& object : old) EXPECT_EQ(reader->store()->readObject(object.id), object);
}

// Builds records in memory and loads them directly, without saving them first. The reader's cache
// is separate from the writer's, so whatever it holds after a load came from the record.
class PackLoadTest : public PackTest {
protected:
    V1Files v1Files(const std::string& index, ByteView data) {
        // Numbers the file names per call (index1 and data1, then index2 and data2), so a new
        // record does not overwrite files that an earlier record's assets still point to.
        ++files;
        return {writeFile("index" + std::to_string(files), lzfseCompressed(byteView(index))),
                writeFile("data" + std::to_string(files), lzfseCompressed(data))};
    }

    std::shared_ptr<CKRecord> v1Record(const std::string& key, const std::string& index, ByteView data) {
        auto paths = v1Files(index, data);
        // Sets no version. Tests that need one put it on the returned record.
        auto record = packRecord(key);
        record->setObject(PackKey::index, std::make_shared<CKAsset>(paths.index));
        record->setObject(PackKey::data, std::make_shared<CKAsset>(paths.data));
        return record;
    }

    static std::string indexEntry(const std::string& id, ObjectType type, std::size_t size, std::size_t offset) {
        // Returns one member without the outer braces and checks nothing, so tests can join
        // entries and pass bad ids or ranges. The unsigned parameters cannot carry negative
        // numbers; those cases write the text by hand.
        return "\"" + id + "\":{\"type\":" + std::to_string(static_cast<int>(type)) +
               ",\"size\":" + std::to_string(size) + ",\"offset\":" + std::to_string(offset) + "}";
    }

    /// A version-2 record of the objects, their files written by the writer's cache.
    std::shared_ptr<CKRecord> v2Record(const std::string& key, const std::vector<Object>& objects) {
        std::vector<std::string> ids;
        std::vector<std::shared_ptr<CKAsset>> assets;
        for (const auto& object : objects) {
            // Written first, so that the file exists when the asset takes its URL. Id and asset
            // are added in the same pass, which keeps the two lists parallel.
            writer->store()->writeObject(object);
            ids.push_back(object.id);
            assets.push_back(std::make_shared<CKAsset>(writer->store()->objectURL(object.id)));
        }
        auto record = packRecord(key);
        record->setObject(PackKey::version, std::int64_t{2});
        record->setObject(PackKey::ids, ids);
        record->setObject(PackKey::objects, assets);
        return record;
    }

    /// Every cache file of the reader's cache.
    std::vector<std::filesystem::path> cacheFiles() const {
        std::vector<std::filesystem::path> found;
        // With an error code, a cache directory that does not exist gives the end iterator instead
        // of an exception, so an untouched cache yields an empty list. increment is used in the
        // loop for the same reason, as ++ would throw.
        std::error_code error;
        for (auto entry = std::filesystem::recursive_directory_iterator(reader->store()->root, error);
             entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
            if (entry->is_regular_file()) found.push_back(entry->path());
        }
        return found;
    }

    void SetUp() override {
        // Must run first, because the reader is opened on the container that the base fixture
        // provides.
        PackTest::SetUp();
        reader = newBackend(alice);
    }

    std::shared_ptr<Backend> reader;
    int files = 0;
};

TEST_F(PackLoadTest, VersionOneObjectsGoIntoTheCache) {
    Object tree(ObjectType::tree, Bytes{});
    Object text = blob("hello\n");
    Bytes data = text.data;
    std::string index = "{" + indexEntry(text.id, ObjectType::blob, text.data.size(), 0) + "," +
                        indexEntry(tree.id, ObjectType::tree, 0, text.data.size()) + "}";
    auto record = v1Record("xyz", index, data);
    EXPECT_EQ(reader->loadPack(*record), (std::set<std::string>{text.id, tree.id}));
    EXPECT_EQ(reader->store()->readObject(text.id), text);
    EXPECT_EQ(reader->store()->readObject(tree.id), tree);
}

TEST_F(PackLoadTest, TheVersionChoosesTheReader) {
    Object text = blob("versioned");
    std::string index = "{" + indexEntry(text.id, ObjectType::blob, text.data.size(), 0) + "}";
    struct Case {
        const char* name;
        std::optional<CKRecordValue> version;
        std::string failure;
    };
    // A version that is absent or not an integer falls back to 1, so the text "2" selects the old
    // reader. An integer other than 1 or 2 is refused with its number in the message.
    const Case cases[] = {
        {"missing is version 1", std::nullopt, ""},
        {"1", CKRecordValue(std::int64_t{1}), ""},
        {"a text is version 1", CKRecordValue(std::string("2")), ""},
        {"3 is unknown", CKRecordValue(std::int64_t{3}), "Unsupported pack version 3. Try updating Vorlane."},
        {"-1 is unknown", CKRecordValue(std::int64_t{-1}), "Unsupported pack version -1. Try updating Vorlane."},
    };
    for (const auto& test : cases) {
        auto record = v1Record("aaa", index, text.data);
        record->setObject(PackKey::version, test.version);
        std::set<std::string> stored;
        // The assignment happens only if loadPack returns, so the ids are compared just for the
        // cases that expect no failure.
        EXPECT_EQ(failureText([&] { stored = reader->loadPack(*record); }), test.failure) << test.name;
        if (test.failure.empty()) {
            EXPECT_EQ(stored, std::set<std::string>{text.id}) << test.name;
        }
    }
    // Version 2 reads "ids" and "objects": a version-1 record marked 2 has neither.
    auto marked = v1Record("aaa", index, text.data);
    marked->setObject(PackKey::version, std::int64_t{2});
    EXPECT_EQ(failureText([&] { reader->loadPack(*marked); }), "Received corrupted pack");
}

TEST_F(PackLoadTest, CorruptedVersionOneRecordsStoreNothing) {
    Object text = blob("0123456789");
    const std::string good = indexEntry(text.id, ObjectType::blob, 10, 0);
    struct Case {
        const char* name;
        std::string index;
    };
    // The data is 10 bytes long. Offset 1 with size 10 ends at 11, and size 11 does not fit even
    // from 0. The huge offset is the largest signed 64-bit value, so adding 10 to it overflows and
    // a plain sum is no usable check. The cases with a bad id also carry a good entry, which must
    // not be stored either.
    const Case cases[] = {
        {"range ends beyond the data", "{" + indexEntry(text.id, ObjectType::blob, 10, 1) + "}"},
        {"size beyond the data", "{" + indexEntry(text.id, ObjectType::blob, 11, 0) + "}"},
        {"negative offset", "{\"" + text.id + "\":{\"type\":3,\"size\":1,\"offset\":-1}}"},
        {"negative size", "{\"" + text.id + "\":{\"type\":3,\"size\":-1,\"offset\":0}}"},
        {"huge offset", "{\"" + text.id + "\":{\"type\":3,\"size\":10,\"offset\":9223372036854775807}}"},
        {"a path for an id", "{" + good + "," + indexEntry("../../../escape", ObjectType::blob, 1, 0) + "}"},
        {"upper-case id", "{" + good + "," + indexEntry(std::string(40, 'A'), ObjectType::blob, 1, 0) + "}"},
        {"short id", "{" + good + "," + indexEntry("abc", ObjectType::blob, 1, 0) + "}"},
    };
    for (const auto& test : cases) {
        auto record = v1Record("q1w", test.index, text.data);
        EXPECT_EQ(failureText([&] { reader->loadPack(*record); }), "Corrupted pack q1w") << test.name;
    }
    // One reader serves all cases, so this single look covers them all: a record is checked
    // completely before its first object is written.
    EXPECT_TRUE(cacheFiles().empty());
    EXPECT_FALSE(std::filesystem::exists(root / "escape"));
}

TEST_F(PackLoadTest, VersionOneRecordsNeedBothAssetsWithFiles) {
    Object text = blob("both");
    auto paths = v1Files("{" + indexEntry(text.id, ObjectType::blob, 4, 0) + "}", text.data);
    struct Case {
        const char* name;
        std::optional<CKRecordValue> index, data;
    };
    // The data that is a text and not an asset must count as missing, with the same message as an
    // absent field.
    const Case cases[] = {
        {"no data", CKRecordValue(std::make_shared<CKAsset>(paths.index)), std::nullopt},
        {"no index", std::nullopt, CKRecordValue(std::make_shared<CKAsset>(paths.data))},
        {"data not an asset", CKRecordValue(std::make_shared<CKAsset>(paths.index)), CKRecordValue(std::string("x"))},
    };
    for (const auto& test : cases) {
        auto record = packRecord("zzz");
        record->setObject(PackKey::index, test.index);
        record->setObject(PackKey::data, test.data);
        EXPECT_EQ(failureText([&] { reader->loadPack(*record); }), "Corrupted pack zzz") << test.name;
    }
    // An index that is not LZFSE fails with the decompression error, not as corrupted.
    auto record = packRecord("zzz");
    record->setObject(PackKey::index, std::make_shared<CKAsset>(writeFile("plain", byteView("{}"))));
    record->setObject(PackKey::data, std::make_shared<CKAsset>(paths.data));
    // The exact decompression text is not fixed here. The first check proves that the load fails,
    // the second that the failure is not the one for missing assets.
    EXPECT_NE(failureText([&] { reader->loadPack(*record); }), "");
    EXPECT_NE(failureText([&] { reader->loadPack(*record); }), "Corrupted pack zzz");
    EXPECT_TRUE(cacheFiles().empty());
}

TEST_F(PackLoadTest, VersionTwoObjectsAreImported) {
    auto objects = blobsWithKey("b0b", 3);
    auto record = v2Record("b0b", objects);
    EXPECT_EQ(reader->loadPack(*record), (std::set<std::string>{objects[0].id, objects[1].id, objects[2].id}));
    // The reader starts with an empty cache, so these objects can only have come through the files
    // of the record's assets.
    for (const auto& object : objects) EXPECT_EQ(reader->store()->readObject(object.id), object);
}

TEST_F(PackLoadTest, CorruptedVersionTwoRecordsStoreNothing) {
    auto objects = blobsWithKey("c0c", 5);
    struct Case {
        const char* name;
        std::function<void(CKRecord&)> change;
    };
    const Case cases[] = {
        {"5 ids, 4 objects",
         [](CKRecord& record) {
             auto assets = *record.get<std::vector<std::shared_ptr<CKAsset>>>(PackKey::objects);
             assets.pop_back();
             record.setObject(PackKey::objects, assets);
         }},
        {"no ids", [](CKRecord& record) { record.setObject(PackKey::ids, std::nullopt); }},
        {"no objects", [](CKRecord& record) { record.setObject(PackKey::objects, std::nullopt); }},
        {"ids not texts",
         [](CKRecord& record) {
             // Five numbers match the five objects in count, so the type of the list is the only
             // thing wrong with it.
             record.setObject(PackKey::ids, std::vector<std::int64_t>{1, 2, 3, 4, 5});
         }},
        {"a path for an id",
         [](CKRecord& record) {
             auto ids = *record.get<std::vector<std::string>>(PackKey::ids);
             // The three ids before this one are valid, so a loader that imported while checking
             // would leave files behind for the final look at the cache.
             ids[3] = "../../../../escape";
             record.setObject(PackKey::ids, ids);
         }},
        {"an upper-case id",
         [](CKRecord& record) {
             auto ids = *record.get<std::vector<std::string>>(PackKey::ids);
             for (auto& c : ids[4]) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             record.setObject(PackKey::ids, ids);
         }},
    };
    for (const auto& test : cases) {
        // Built anew for each case, because the change alters the record and must not carry over
        // to the next one.
        auto record = v2Record("c0c", objects);
        test.change(*record);
        EXPECT_EQ(failureText([&] { reader->loadPack(*record); }), "Received corrupted pack") << test.name;
    }
    EXPECT_TRUE(cacheFiles().empty());
}

TEST_F(PackLoadTest, AnObjectWithoutFileIsLeftOut) {
    auto objects = blobsWithKey("d0d", 2);
    auto record = v2Record("d0d", objects);
    auto assets = *record->get<std::vector<std::shared_ptr<CKAsset>>>(PackKey::objects);
    // The list keeps its two entries, so the count still matches the ids. A missing file just
    // drops its object, while a missing entry would make the whole pack corrupted.
    assets[0] = nullptr;
    record->setObject(PackKey::objects, assets);
    EXPECT_EQ(reader->loadPack(*record), std::set<std::string>{objects[1].id});
    EXPECT_FALSE(reader->store()->hasObject(objects[0].id));
    EXPECT_TRUE(reader->store()->hasObject(objects[1].id));
}

TEST_F(PackLoadTest, AFileThatIsNotTheObjectFailsTheLoad) {
    auto objects = blobsWithKey("e0e", 2);
    auto record = v2Record("e0e", objects);
    auto assets = *record->get<std::vector<std::shared_ptr<CKAsset>>>(PackKey::objects);
    // Counts, types and id forms all stay valid after the swap. The mismatch shows only when a
    // file's content is compared with the id it is listed under.
    std::swap(assets[0], assets[1]);
    record->setObject(PackKey::objects, assets);
    EXPECT_NE(failureText([&] { reader->loadPack(*record); }), "");
    EXPECT_FALSE(reader->store()->hasObject(objects[0].id));
}
