/*
 * Exercises the cloud store through its operations on zones, records and assets, with injected
 * faults and with races between containers and between processes. A test makes records in the zone
 * "repo", sends them through modifyRecords or an operation of its own, and reads them back with
 * fetchRecord or fetchRecords. Callbacks arrive on store threads, so tests wait on a promise
 * before they look at what was collected. Failures of single records come wrapped in a
 * partialFailure, from which itemCode picks one. The suites are instantiated at the end: some for
 * every engine, some for PostgreSQL alone, where a second database connection can plant or count
 * rows behind the store's back.
 */
#include "CloudKitTestSupport.h"

#include "platform/cloudkit/CKPostgres.h"
#include "platform/cloudkit/CKSQLite.h"
#include <openssl/evp.h>

#include <atomic>
#include <future>
#include <pthread.h>
#include <pwd.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Code = CKError::Code;

class CKDatabaseTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        // The base set-up may already have ended the test. Returning here keeps the rest from
        // opening a container on a cloud that was not set up.
        if (setUpEnded()) return;
        container = CKContainer::open(cloud(), "alice");
        database = container->privateCloudDatabase();
        // A returned error converts to true, so ASSERT_FALSE means that the zone was saved. The
        // tests put their records into this zone.
        ASSERT_FALSE(saveZone(*database, zone));
    }

    std::shared_ptr<CKRecord> makeRecord(const std::string& name, const std::string& type = "item") {
        return std::make_shared<CKRecord>(type, CKRecordID(name, zone));
    }

    /// A connection to the cloud's database as its owner, who sees every row.
    std::unique_ptr<CKConnection> ownerConnection() {
        // The server pointer is set only when the cloud runs on PostgreSQL; otherwise a second
        // connection to the SQLite file does the same job.
        if (server) return std::make_unique<CKPostgresConnection>(server->uri(), PostgresServer::superuser);
        return std::make_unique<CKSQLiteConnection>(cloud() / "cloud.sqlite");
    }
    /// The number the query counts, over every row.
    std::int64_t countInDatabase(const char* sql) {
        auto connection = ownerConnection();
        auto query = connection->query(sql);
        // A query without a row gives -1, which no count can be, so it is not mistaken for zero.
        // The connection is declared before the query and so outlives it.
        return query.step() ? query.integer(0) : -1;
    }

    /// The file of the record's "meta" asset as another machine fetches it, with asset copies of
    /// its own in `copies` (on SQLite the cloud directory is the same); none when it is missing.
    std::optional<std::filesystem::path> metaOnAnotherMachine(const CKRecordID& id,
                                                              const std::filesystem::path& copies) {
        ::setenv("XDG_CACHE_HOME", copies.c_str(), 1);
        // The variable is set before this container is opened, so that the container keeps its
        // asset copies in the given directory and has to download what it fetches.
        auto other = CKContainer::open(cloud(), "alice");
        auto fetched = fetchRecord(*other->privateCloudDatabase(), id);
        if (!fetched) return std::nullopt;
        auto asset = fetched->get<std::shared_ptr<CKAsset>>("meta");
        // The key may be absent or hold a null pointer; both count as no file.
        if (!asset || !*asset) return std::nullopt;
        return (*asset)->fileURL();
    }

    std::shared_ptr<CKContainer> container;
    // A database does not keep its container alive: once container is reset, its operations
    // complete with badContainer. The fixture therefore holds both.
    std::shared_ptr<CKDatabase> database;
    CKRecordZoneID zone{"repo", CKCurrentUserDefaultName};
};

TEST_P(CKDatabaseTest, DatabasesHaveTheirScopes) {
    EXPECT_EQ(static_cast<int>(container->privateCloudDatabase()->databaseScope()), 2);
    EXPECT_EQ(static_cast<int>(container->sharedCloudDatabase()->databaseScope()), 3);
    EXPECT_EQ(database->container(), container);
}

TEST_P(CKDatabaseTest, ZonesAreListedWithTheDefaultZoneAndDeletedWithTheirRecords) {
    auto zones = fetchAllZones(*database);
    ASSERT_FALSE(zones.error);
    // The default zone is listed without having been saved, and ahead of the zone from the set-up.
    EXPECT_EQ(zones.zones, (std::vector<CKRecordZoneID>{CKRecordZone::defaultRecordZone().zoneID(), zone}));

    EXPECT_FALSE(saveZone(*database, zone)) << "saving an existing zone succeeds";
    auto record = makeRecord("REPOSITORY");
    ASSERT_FALSE(modifyRecords(*database, {record}).error);

    ASSERT_FALSE(deleteZone(*database, zone));
    EXPECT_EQ(fetchAllZones(*database).zones,
              (std::vector<CKRecordZoneID>{CKRecordZone::defaultRecordZone().zoneID()}));
    // Deleting twice tells a zone that is gone apart from one that is merely empty: the second
    // call reports zoneNotFound.
    auto again = deleteZone(*database, zone);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code(), Code::zoneNotFound);

    // A zone made again under the same name starts empty.
    ASSERT_FALSE(saveZone(*database, zone));
    auto fetched = fetchRecords(*database, {record->recordID()});
    ASSERT_EQ(fetched.calls.size(), 1u);
    EXPECT_FALSE(fetched.calls[0].record);
    // The zone exists again, so the error is now about the record, unknownItem, and not about the
    // zone. The record saved before the deletion has not come back with the name.
    EXPECT_EQ(fetched.calls[0].error->code(), Code::unknownItem);
}

TEST_P(CKDatabaseTest, MissingZoneGivesZoneNotFoundPerItem) {
    CKRecordZoneID missing("missing", CKCurrentUserDefaultName);
    auto record = std::make_shared<CKRecord>("item", CKRecordID("a", missing));
    auto result = modifyRecords(*database, {record});
    ASSERT_TRUE(result.error);
    // For a save, the zone's absence is reported for each record inside a partialFailure. The zone
    // deletion below returns zoneNotFound directly, as it has no items.
    EXPECT_EQ(result.error->code(), Code::partialFailure);
    EXPECT_EQ(itemCode(result.error, record->recordID()), Code::zoneNotFound);

    auto fetched = fetchRecords(*database, {record->recordID()});
    ASSERT_EQ(fetched.calls.size(), 1u);
    EXPECT_EQ(fetched.calls[0].error->code(), Code::zoneNotFound);
    EXPECT_EQ(deleteZone(*database, missing)->code(), Code::zoneNotFound);
}

TEST_P(CKDatabaseTest, RecordValuesRoundTrip) {
    auto record = makeRecord("REPOSITORY", "repository");
    // The last six digits are microseconds, so a store that rounds dates to seconds or
    // milliseconds would fail the comparison.
    CKDate date = CKDate(std::chrono::microseconds(1'700'000'000'123'456));
    record->setObject("name", std::string("demo"));
    record->setObject("version", std::int64_t(-2));
    record->setObject("ratio", 0.25);
    record->setObject("date", date);
    record->setObject("bytes", CKBytes{0, 1, 255});
    record->setObject("link", CKReference(CKRecordID("other", zone), CKReference::Action::deleteSelf));
    // The empty string in the middle must keep its place. The empty byte string and the empty list
    // further down likewise have to come back as empty values and not as absent ones.
    record->setObject("names", std::vector<std::string>{"a", "", "c"});
    record->setObject("numbers", std::vector<std::int64_t>{1, 2, 3});
    record->setObject("doubles", std::vector<double>{1.5});
    record->setObject("dates", std::vector<CKDate>{date, date});
    record->setObject("blobs", std::vector<CKBytes>{{1}, {}});
    record->setObject("links", std::vector<CKReference>{CKReference(CKRecordID("x", zone))});
    record->setObject("empty", std::vector<std::string>{});
    record->setParentReferenceFromRecordID(CKRecordID("ROOT", zone));

    auto before = std::chrono::system_clock::now();
    auto result = modifyRecords(*database, {record});
    ASSERT_FALSE(result.error) << result.error->localizedDescription();
    auto fetched = fetchRecord(*database, record->recordID());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->recordType(), "repository");
    EXPECT_EQ(fetched->recordID(), record->recordID());
    EXPECT_EQ(fetched->get<std::string>("name"), "demo");
    EXPECT_EQ(fetched->get<std::int64_t>("version"), -2);
    EXPECT_EQ(fetched->get<double>("ratio"), 0.25);
    EXPECT_EQ(fetched->get<CKDate>("date"), date);
    EXPECT_EQ(fetched->get<CKBytes>("bytes"), (CKBytes{0, 1, 255}));
    EXPECT_EQ(fetched->get<CKReference>("link"),
              CKReference(CKRecordID("other", zone), CKReference::Action::deleteSelf));
    EXPECT_EQ(fetched->get<std::vector<std::string>>("names"), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(fetched->get<std::vector<std::int64_t>>("numbers"), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(fetched->get<std::vector<double>>("doubles"), (std::vector<double>{1.5}));
    EXPECT_EQ(fetched->get<std::vector<CKDate>>("dates"), (std::vector<CKDate>{date, date}));
    EXPECT_EQ(fetched->get<std::vector<CKBytes>>("blobs"), (std::vector<CKBytes>{{1}, {}}));
    EXPECT_EQ(fetched->get<std::vector<CKReference>>("links")->at(0).recordID().recordName(), "x");
    EXPECT_EQ(fetched->get<std::vector<std::string>>("empty"), std::vector<std::string>{});
    ASSERT_TRUE(fetched->parent());
    EXPECT_EQ(fetched->parent()->recordID(), CKRecordID("ROOT", zone));
    ASSERT_TRUE(fetched->creationDate());
    ASSERT_TRUE(fetched->modificationDate());
    // One second of tolerance allows for a database clock that is slightly behind or stores
    // coarser times.
    EXPECT_GE(*fetched->creationDate() + std::chrono::seconds(1), before);
    ASSERT_TRUE(fetched->recordChangeTag());
    // Values that came from the server are not changes. Were they listed here, saving under the
    // changedKeys policy would write every field back.
    EXPECT_TRUE(fetched->changedKeys().empty());
    // The caller's record is left as it was; the saved copy carries the server fields.
    EXPECT_FALSE(record->recordChangeTag());
    ASSERT_EQ(result.saved.size(), 1u);
    EXPECT_EQ(result.saved[0]->recordChangeTag(), fetched->recordChangeTag());
}

TEST_P(CKDatabaseTest, ReferencesIntoOtherZonesAreRefused) {
    auto record = makeRecord("a");
    record->setObject("link", CKReference(CKRecordID("b", CKRecordZoneID("elsewhere", CKCurrentUserDefaultName))));
    auto result = modifyRecords(*database, {record});
    // The reference names another zone, so the record is refused as a whole, and the fetch below
    // finds nothing of it.
    EXPECT_EQ(itemCode(result.error, record->recordID()), Code::invalidArguments);
    EXPECT_FALSE(fetchRecord(*database, record->recordID()));
}

TEST_P(CKDatabaseTest, FetchCallsBackOncePerIdInOrderOffTheCallersThreadThenCompletes) {
    std::vector<std::shared_ptr<CKRecord>> records;
    for (int i = 0; i < 5; ++i) records.push_back(makeRecord("r" + std::to_string(i)));
    ASSERT_FALSE(modifyRecords(*database, records).error);

    // The order is neither alphabetical nor the order of saving, and an absent record sits in the
    // middle, so results passed on in database order would show.
    std::vector<CKRecordID> ids = {CKRecordID("r3", zone), CKRecordID("gone", zone), CKRecordID("r0", zone),
                                   CKRecordID("r4", zone)};
    auto operation = std::make_shared<CKFetchRecordsOperation>(ids);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::string> order;
    std::vector<std::thread::id> threads;
    std::promise<std::optional<CKError>> done;
    operation->perRecordCompletionBlock = [&](std::shared_ptr<CKRecord> record, std::optional<CKRecordID> id,
                                              std::optional<CKError> error) {
        // fetch_add returns the count before this callback entered, so anything but 0 means that
        // another one is still running. The pause that follows widens the window in which an
        // overlap would be seen.
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The error is read only when there is no record, as a found record comes without one. For
        // "gone" the code is 11, unknownItem.
        order.push_back(id->recordName() + (record ? "" : " missing " + std::to_string(int(error->code()))));
        threads.push_back(std::this_thread::get_id());
        inside.fetch_sub(1);
    };
    operation->fetchRecordsCompletionBlock = [&](std::map<CKRecordID, std::shared_ptr<CKRecord>> found,
                                                 std::optional<CKError> error) {
        order.push_back("completion " + std::to_string(found.size()));
        threads.push_back(std::this_thread::get_id());
        done.set_value(error);
    };
    database->add(operation);
    // The blocks capture local variables by reference, so the test has to wait here before
    // leaving. The future also orders the threads: everything written before set_value can be read
    // after get.
    auto error = done.get_future().get();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(order, (std::vector<std::string>{"r3", "gone missing 11", "r0", "r4", "completion 3"}));
    for (auto thread : threads) EXPECT_NE(thread, std::this_thread::get_id());
    ASSERT_TRUE(error);
    // One absent id makes the whole fetch a partialFailure, while the three found records are
    // still handed over.
    EXPECT_EQ(error->code(), Code::partialFailure);
    EXPECT_EQ(itemCode(error, CKRecordID("gone", zone)), Code::unknownItem);
}

TEST_P(CKDatabaseTest, AFetchOfManyRecordsGivesEachItsOwnValuesWhateverItsName) {
    // More records than one query reads, with names that need quoting.
    std::vector<std::string> names = {"quote\"d", "back\\slash", "tab\tand\nline", "[\"json\"]", "caf\u00e9", "a b"};
    // Six awkward names plus r0 to r223 make 230.
    for (int i = 0; names.size() < 230; ++i) names.push_back("r" + std::to_string(i));
    std::vector<std::shared_ptr<CKRecord>> records;
    for (std::size_t i = 0; i < names.size(); ++i) {
        records.push_back(makeRecord(names[i]));
        records.back()->setObject("index", std::int64_t(i));
    }
    ASSERT_FALSE(modifyRecords(*database, records).error);

    std::vector<CKRecordID> ids;
    // The decrement in the condition lets an unsigned index run from 229 down to 0 without
    // wrapping inside the loop. Asking in reverse, with an unknown id after number 100, shows up
    // any matching of rows to ids by position.
    for (std::size_t i = names.size(); i-- > 0;) {
        ids.emplace_back(names[i], zone);
        if (i == 100) ids.emplace_back("gone", zone);
    }
    auto fetched = fetchRecords(*database, ids);
    ASSERT_TRUE(fetched.error);
    EXPECT_EQ(itemCode(fetched.error, CKRecordID("gone", zone)), Code::unknownItem);
    ASSERT_EQ(fetched.records.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto found = fetched.records.find(CKRecordID(names[i], zone));
        ASSERT_NE(found, fetched.records.end()) << names[i];
        // The stored index is the record's own position, so a value that slipped over from another
        // row is noticed even when the counts agree.
        EXPECT_EQ(found->second->get<std::int64_t>("index"), std::int64_t(i)) << names[i];
        EXPECT_EQ(found->second->recordID().recordName(), names[i]);
    }
}

TEST_P(CKDatabaseTest, ModifyReportsProgressAndEachRecordBeforeTheCompletion) {
    auto a = makeRecord("a");
    auto b = makeRecord("b");
    auto result = modifyRecords(*database, {a, b});
    ASSERT_FALSE(result.error);
    // Progress for a record comes directly before its completion, and the next record starts only
    // after that. The operation's own completion is last.
    EXPECT_EQ(result.events, (std::vector<std::string>{"progress a 1.000000", "record a", "progress b 1.000000",
                                                       "record b", "completion"}));
    for (auto thread : result.threads) EXPECT_NE(thread, std::this_thread::get_id());
    ASSERT_EQ(result.saved.size(), 2u);
    EXPECT_TRUE(result.saved[0]->recordChangeTag());

    // Records to delete go in the second list. The id comes back in deleted, and the other record
    // must remain.
    auto deleted = modifyRecords(*database, {}, {a->recordID()});
    ASSERT_FALSE(deleted.error);
    EXPECT_EQ(deleted.deleted, std::vector<CKRecordID>{a->recordID()});
    EXPECT_FALSE(fetchRecord(*database, a->recordID()));
    EXPECT_TRUE(fetchRecord(*database, b->recordID()));
}

TEST_P(CKDatabaseTest, IfServerRecordUnchangedRefusesExistingNamesAndStaleChangeTags) {
    auto first = makeRecord("REPOSITORY");
    first->setObject("name", std::string("one"));
    ASSERT_FALSE(modifyRecords(*database, {first}).error);

    // A new record under a taken name.
    auto second = makeRecord("REPOSITORY");
    second->setObject("name", std::string("two"));
    auto refused = modifyRecords(*database, {second});
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), Code::partialFailure);
    EXPECT_EQ(itemCode(refused.error, second->recordID()), Code::serverRecordChanged);
    // The 14 is serverRecordChanged. A refused record reports no progress, only its completion
    // with the error.
    EXPECT_EQ(refused.events, (std::vector<std::string>{"record REPOSITORY error 14", "completion"}));

    // A fetched record saves once; the copy fetched before that save is then stale.
    auto fetched = fetchRecord(*database, first->recordID());
    // The copy keeps the change tag from before the next save. That save gives the stored record a
    // new tag, which is what makes this copy stale.
    auto stale = fetched->copy();
    fetched->setObject("name", std::string("three"));
    auto saved = modifyRecords(*database, {fetched});
    ASSERT_FALSE(saved.error);
    stale->setObject("name", std::string("four"));
    auto conflict = modifyRecords(*database, {stale});
    EXPECT_EQ(itemCode(conflict.error, stale->recordID()), Code::serverRecordChanged);
    EXPECT_FALSE(
        conflict.error->partialErrorsByItemID()->at(stale->recordID()).userInfo().at("ServerErrorDescription").empty());
    // The refused save must not have touched the stored value, so "three" stands and not "four".
    EXPECT_EQ(fetchRecord(*database, first->recordID())->get<std::string>("name"), "three");

    // The saved copy carries the new change tag and saves again.
    saved.saved[0]->setObject("name", std::string("five"));
    EXPECT_FALSE(modifyRecords(*database, {saved.saved[0]}).error);
    EXPECT_EQ(fetchRecord(*database, first->recordID())->get<std::string>("name"), "five");
}

TEST_P(CKDatabaseTest, SavingAFetchedRecordThatWasDeletedGivesUnknownItem) {
    ASSERT_FALSE(modifyRecords(*database, {makeRecord("a")}).error);
    auto fetched = fetchRecord(*database, CKRecordID("a", zone));
    // The copy in hand still carries a change tag for a record that is now gone. Saving it must
    // not create the record again, so the answer is unknownItem and not a success.
    ASSERT_FALSE(modifyRecords(*database, {}, {fetched->recordID()}).error);
    auto result = modifyRecords(*database, {fetched});
    EXPECT_EQ(itemCode(result.error, fetched->recordID()), Code::unknownItem);
}

TEST_P(CKDatabaseTest, AllKeysOverwritesAndChangedKeysMerges) {
    auto original = makeRecord("pack");
    original->setObject("index", std::string("old index"));
    original->setObject("data", std::string("old data"));
    original->setObject("keep", std::int64_t(1));
    ASSERT_FALSE(modifyRecords(*database, {original}).error);

    // A fresh record without change tag replaces the stored one whole.
    auto replacement = makeRecord("pack");
    replacement->setObject("version", std::int64_t(2));
    // Setting a key to no value marks it for removal. Under allKeys the stored record is replaced
    // anyway, so data and keep vanish too, although this copy never mentioned them.
    replacement->setObject("index", std::nullopt);
    ASSERT_FALSE(modifyRecords(*database, {replacement}, {}, CKRecordSavePolicy::allKeys).error);
    auto fetched = fetchRecord(*database, original->recordID());
    EXPECT_EQ(fetched->allKeys(), std::vector<std::string>{"version"});

    // Changed keys writes only what this copy changed, over whatever the server has.
    auto other = makeRecord("pack");
    // Neither copy below was fetched or has a change tag; under changedKeys that is no conflict.
    // The first adds size beside version, the second removes version, and size alone is left.
    other->setObject("size", std::int64_t(10));
    ASSERT_FALSE(modifyRecords(*database, {other}, {}, CKRecordSavePolicy::changedKeys).error);
    auto remover = makeRecord("pack");
    remover->setObject("version", std::nullopt);
    ASSERT_FALSE(modifyRecords(*database, {remover}, {}, CKRecordSavePolicy::changedKeys).error);
    fetched = fetchRecord(*database, original->recordID());
    EXPECT_EQ(fetched->allKeys(), std::vector<std::string>{"size"});
    EXPECT_EQ(fetched->get<std::int64_t>("size"), 10);
}

TEST_P(CKDatabaseTest, RecordTypeOfAStoredRecordCannotChange) {
    ASSERT_FALSE(modifyRecords(*database, {makeRecord("a", "one")}).error);
    // The allKeys policy rules out a change tag conflict, so the refusal can only come from the
    // differing type.
    auto result = modifyRecords(*database, {makeRecord("a", "two")}, {}, CKRecordSavePolicy::allKeys);
    EXPECT_EQ(itemCode(result.error, CKRecordID("a", zone)), Code::invalidArguments);
}

TEST_P(CKDatabaseTest, AtomicSaveIsAllOrNothingWithinTheZone) {
    std::vector<std::shared_ptr<CKRecord>> records;
    for (int i = 0; i < 4; ++i) records.push_back(makeRecord("r" + std::to_string(i)));
    // The fault sits on the third of four records, so there are records before and after it that
    // have to be undone or held back.
    container->faults().failRecord(records[2]->recordID(), Code::quotaExceeded);

    auto result = modifyRecords(*database, records, {}, CKRecordSavePolicy::allKeys, true);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), Code::partialFailure);
    EXPECT_EQ(itemCode(result.error, records[2]->recordID()), Code::quotaExceeded);
    // Records that had no fault of their own are reported as batchRequestFailed, which lets a
    // caller find the one that caused it.
    EXPECT_EQ(itemCode(result.error, records[0]->recordID()), Code::batchRequestFailed);
    EXPECT_EQ(itemCode(result.error, records[3]->recordID()), Code::batchRequestFailed);
    EXPECT_TRUE(result.saved.empty());
    // A record fault also fails reads. Without clearing it, the check below could take an injected
    // error for the absence of the record.
    container->faults().clearRecordFailures();
    for (const auto& record : records) EXPECT_FALSE(fetchRecord(*database, record->recordID()));
}

TEST_P(CKDatabaseTest, NonAtomicSaveKeepsTheRecordsThatSucceeded) {
    std::vector<std::shared_ptr<CKRecord>> records;
    for (int i = 0; i < 3; ++i) records.push_back(makeRecord("r" + std::to_string(i)));
    container->faults().failRecord(records[1]->recordID(), Code::serverRejectedRequest);
    auto result = modifyRecords(*database, records, {}, CKRecordSavePolicy::allKeys, false);
    EXPECT_EQ(itemCode(result.error, records[1]->recordID()), Code::serverRejectedRequest);
    // In a save that is not atomic only the failing record has an error; the other two are stored
    // and listed in saved.
    EXPECT_EQ(result.error->partialErrorsByItemID()->size(), 1u);
    EXPECT_EQ(result.saved.size(), 2u);
    container->faults().clearRecordFailures();
    EXPECT_TRUE(fetchRecord(*database, records[0]->recordID()));
    EXPECT_FALSE(fetchRecord(*database, records[1]->recordID()));
    EXPECT_TRUE(fetchRecord(*database, records[2]->recordID()));
}

TEST_P(CKDatabaseTest, AssetsAreCopiedIntoTheStoreAndImmutableThere) {
    auto file = directory.path() / "object";
    writeFile(file, "first content");
    auto record = makeRecord("pack");
    // The same file is used three times, twice in a list and once alone, so both ways of holding
    // assets are covered.
    record->setObject("objects", std::vector<std::shared_ptr<CKAsset>>{std::make_shared<CKAsset>(file),
                                                                       std::make_shared<CKAsset>(file)});
    record->setObject("meta", std::make_shared<CKAsset>(file));
    ASSERT_FALSE(modifyRecords(*database, {record}).error);

    // The caller's file changes afterwards; the stored asset does not.
    writeFile(file, "second content");
    auto fetched = fetchRecord(*database, record->recordID());
    auto asset = fetched->get<std::shared_ptr<CKAsset>>("meta");
    ASSERT_TRUE(asset && *asset && (*asset)->fileURL());
    auto stored = *(*asset)->fileURL();
    // The stored file has to be a copy in the store's asset folder. A mere reference to the
    // caller's file would show the second content.
    EXPECT_NE(stored, file);
    EXPECT_TRUE(stored.string().starts_with(assetFolder().string()));
    EXPECT_EQ(readFile(stored), "first content");
    struct stat status {};
    ASSERT_EQ(stat(stored.c_str(), &status), 0);
    // The mask 0222 covers the write bits of owner, group and others; none may be set.
    EXPECT_EQ(status.st_mode & 0222, 0u) << "stored assets are read-only";
    auto objects = fetched->get<std::vector<std::shared_ptr<CKAsset>>>("objects");
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2u);
    EXPECT_EQ(readFile(*(*objects)[1]->fileURL()), "first content");

    // Saving the fetched record again keeps its asset.
    fetched->setObject("size", std::int64_t(1));
    // The asset in a fetched record points at the stored file. Saving the record again must accept
    // that file as a source and leave it whole.
    ASSERT_FALSE(modifyRecords(*database, {fetched}).error);
    auto again = fetchRecord(*database, record->recordID())->get<std::shared_ptr<CKAsset>>("meta");
    EXPECT_EQ(readFile(*(*again)->fileURL()), "first content");
}

TEST_P(CKDatabaseTest, AssetWithoutFileFailsTheRecord) {
    auto record = makeRecord("pack");
    record->setObject("meta", std::make_shared<CKAsset>(directory.path() / "no such file"));
    // The asset object is made without complaint; the absent file shows only when the save tries
    // to read it. Nothing of the record may be stored then.
    auto result = modifyRecords(*database, {record});
    EXPECT_EQ(itemCode(result.error, record->recordID()), Code::assetFileNotFound);
    EXPECT_FALSE(fetchRecord(*database, record->recordID()));
}

TEST_P(CKDatabaseTest, AnAssetThatCannotBeReadFailsItsRecordAndLeavesNothingOpen) {
    // A folder opens for reading, and then every read fails.
    auto folder = directory.path() / "a folder";
    std::filesystem::create_directory(folder);
    auto record = makeRecord("pack");
    record->setObject("meta", std::make_shared<CKAsset>(folder));
    auto result = modifyRecords(*database, {record});
    EXPECT_EQ(itemCode(result.error, record->recordID()), Code::assetFileNotFound);
    // On Linux this directory has a link for each open descriptor. A link that still points at the
    // folder would be a descriptor left open after the failed read.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Descriptors can close while the loop runs. With an error code read_symlink gives an
        // empty path instead of throwing, and that does not equal the folder.
        std::error_code unreadable;
        EXPECT_NE(std::filesystem::read_symlink(entry.path(), unreadable), folder) << entry.path();
    }
}

TEST_P(CKDatabaseTest, ASaveOfManyAssetsStoresEachContentOnceUnderItsOwnName) {
    // Enough assets for the copies to run on several threads, with repeated contents among them.
    constexpr int recordCount = 25, assetsPerRecord = 4, contentCount = 60;
    // The length depends on n as well: n % 7 blocks of 3000 characters, so n = 8 gives "content 8"
    // and 3000 times x. Files run from about ten bytes to about 18000, and copies take unequal
    // time.
    auto content = [](int n) { return "content " + std::to_string(n % contentCount) + std::string(n % 7 * 3000, 'x'); };
    std::vector<std::shared_ptr<CKRecord>> records;
    for (int r = 0; r < recordCount; ++r) {
        std::vector<std::shared_ptr<CKAsset>> assets;
        for (int k = 0; k < assetsPerRecord; ++k) {
            // Numbers the assets across all records: record 3, asset 2 is number 14. The same sum
            // further down finds the content expected at that place.
            int n = r * assetsPerRecord + k;
            auto file = directory.path() / ("source-" + std::to_string(n));
            writeFile(file, content(n));
            assets.push_back(std::make_shared<CKAsset>(file));
        }
        auto record = makeRecord("pack" + std::to_string(r));
        record->setObject("objects", std::move(assets));
        records.push_back(record);
    }
    auto result = modifyRecords(*database, records);
    ASSERT_FALSE(result.error) << result.error->localizedDescription();

    std::map<std::string, std::filesystem::path> storedByContent;
    for (int r = 0; r < recordCount; ++r) {
        auto fetched = fetchRecord(*database, records[r]->recordID());
        ASSERT_TRUE(fetched);
        auto objects = fetched->get<std::vector<std::shared_ptr<CKAsset>>>("objects");
        ASSERT_TRUE(objects);
        ASSERT_EQ(objects->size(), std::size_t(assetsPerRecord));
        for (int k = 0; k < assetsPerRecord; ++k) {
            const auto& file = (*objects)[k]->fileURL();
            ASSERT_TRUE(file);
            std::string expected = content(r * assetsPerRecord + k);
            EXPECT_EQ(readFile(*file), expected);
            // emplace keeps the first file noted for a content and returns it on later sightings,
            // so a content found under a second path is reported.
            auto known = storedByContent.emplace(expected, *file).first;
            EXPECT_EQ(known->second, *file) << "one content, one stored file";
        }
    }
    std::set<std::filesystem::path> distinctFiles;
    for (const auto& [text, file] : storedByContent) distinctFiles.insert(file);
    // The map shows one file per content. Equal sizes show the reverse as well, that no two
    // contents share a file.
    EXPECT_EQ(distinctFiles.size(), storedByContent.size()) << "other contents, other files";

    // Nothing else is left in the asset folder: no temporary files.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(assetFolder()))
        if (entry.is_regular_file()) ++files;
    // Counts what lies in the folder itself, so files that no fetched record points to are noticed
    // too.
    EXPECT_EQ(files, storedByContent.size());
}

TEST_P(CKDatabaseTest, AMissingAssetFileAmongManyFailsItsRecordAndTheWholeAtomicSave) {
    auto file = directory.path() / "object";
    writeFile(file, "content");
    std::vector<std::shared_ptr<CKRecord>> records;
    for (int r = 0; r < 20; ++r) {
        std::vector<std::shared_ptr<CKAsset>> assets(3, std::make_shared<CKAsset>(file));
        // Only the middle asset of record 12 lacks its file, so the failure has to be traced to
        // the right record among 60 assets.
        if (r == 12) assets[1] = std::make_shared<CKAsset>(directory.path() / "no such file");
        auto record = makeRecord("pack" + std::to_string(r));
        record->setObject("objects", std::move(assets));
        records.push_back(record);
    }
    auto result = modifyRecords(*database, records);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(itemCode(result.error, records[12]->recordID()), Code::assetFileNotFound);
    // Record 0 comes before the faulty one and record 19 after it. Neither has a fault of its own,
    // yet both fail with the batch.
    EXPECT_EQ(itemCode(result.error, records[0]->recordID()), Code::batchRequestFailed);
    EXPECT_EQ(itemCode(result.error, records[19]->recordID()), Code::batchRequestFailed);
    EXPECT_TRUE(result.saved.empty());
    for (const auto& record : records) EXPECT_FALSE(fetchRecord(*database, record->recordID()));
}

TEST_P(CKDatabaseTest, ARecordSavedTwiceOrSavedAndDeletedInOneAtomicSaveEndsAsItsLastChange) {
    auto withAsset = [&](const std::string& name, const std::string& content, std::int64_t value) {
        // The value is part of the file name, so the two versions of "twice" come from two files
        // and the second does not overwrite the first before the save reads it.
        auto file = directory.path() / (name + "-" + std::to_string(value));
        writeFile(file, content);
        auto record = makeRecord(name);
        record->setObject("meta", std::make_shared<CKAsset>(file));
        record->setObject("value", value);
        return record;
    };
    // Gives "kept" a first version under another content, so the save below replaces a stored
    // asset as well as adding new ones.
    ASSERT_FALSE(modifyRecords(*database, {withAsset("kept", "kept before", 1)}).error);

    auto result = modifyRecords(*database,
                                {withAsset("kept", "kept after", 2), withAsset("twice", "first of twice", 1),
                                 withAsset("twice", "second of twice", 2), withAsset("gone", "gone's content", 1)},
                                {CKRecordID("gone", zone)}, CKRecordSavePolicy::allKeys, true);
    ASSERT_FALSE(result.error) << result.error->localizedDescription();

    auto content = [&](const std::string& name) {
        auto record = fetchRecord(*database, CKRecordID(name, zone));
        if (!record) return std::string("no record");
        // Both surviving records were last saved with value 2, so a value of 1 would mean that an
        // earlier change won.
        EXPECT_EQ(record->get<std::int64_t>("value"), 2) << name;
        return readFile(*(*record->get<std::shared_ptr<CKAsset>>("meta"))->fileURL());
    };
    EXPECT_EQ(content("kept"), "kept after");
    EXPECT_EQ(content("twice"), "second of twice");
    EXPECT_EQ(content("gone"), "no record");
    // One link per stored record; every content no record uses any more waits for the sweep.
    EXPECT_EQ(countInDatabase("SELECT count(*) FROM record_assets"), 2);
    // The three are "kept before", "first of twice" and "gone's content". The last two lost their
    // record within the very save that brought them in.
    EXPECT_EQ(countInDatabase("SELECT count(*) FROM asset_orphans"), 3);
}

TEST_P(CKDatabaseTest, ARecordAnotherWriterInsertsMeanwhileFailsItsOwnChangeOfTheAtomicSave) {
    // Another writer's insert of "b", not committed yet: the save waits for it, then finds the name taken.
    auto other = ownerConnection();
    // The transaction stays open while the save below runs on a store thread, so the row for "b"
    // is locked in but not yet visible to it.
    CKTransaction transaction(*other);
    other
        ->query("INSERT INTO records(owner, zone, name, type, change_tag, created, modified, fields) "
                "SELECT owner, name, 'b', 'item', 'theirs', 0, 0, ? FROM zones WHERE name = 'repo'")
        .bind(1, std::span<const std::uint8_t>())
        .run();
    ModifyResult result;
    std::promise<void> done;
    // The records stand on both sides of the contested name, so "a" has to be undone and "c" must
    // not stay behind.
    database->add(makeModify({makeRecord("a"), makeRecord("b"), makeRecord("c")}, {},
                             CKRecordSavePolicy::ifServerRecordUnchanged, true, result, done));
    auto finished = done.get_future();
    // A timeout is the wanted outcome here: the save must neither finish nor fail before the other
    // writer has decided.
    EXPECT_EQ(finished.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the save waits for the other writer";
    transaction.commit();
    // The operation writes into result from its own thread, so the fields may be read only after
    // this.
    finished.get();

    ASSERT_TRUE(result.error);
    EXPECT_EQ(itemCode(result.error, CKRecordID("b", zone)), Code::serverRecordChanged);
    EXPECT_EQ(itemCode(result.error, CKRecordID("a", zone)), Code::batchRequestFailed);
    EXPECT_EQ(itemCode(result.error, CKRecordID("c", zone)), Code::batchRequestFailed);
    EXPECT_TRUE(result.saved.empty());
    // No trace of "a" or "c" may remain, and the next query makes sure that the one row for "b" is
    // the other writer's.
    EXPECT_EQ(countInDatabase("SELECT count(*) FROM records WHERE name <> 'b'"), 0);
    EXPECT_EQ(countInDatabase("SELECT count(*) FROM records WHERE change_tag = 'theirs'"), 1);
}

/// Content of more than two chunks of a server cloud, the last one short, no two bytes in a row alike.
std::string largeContent() {
    // Two full chunks of 4 MiB and 12345 bytes more, 8400953 bytes in all, which a server cloud
    // stores as three chunks.
    std::string content(2 * (4 << 20) + 12345, '\0');
    std::uint32_t state = 1;
    for (auto& byte : content) {
        // The unsigned product wraps modulo 2 to the 32nd, so the sequence is the same on every
        // call and tests can call this again for equal content. The top byte is used because the
        // low bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return content;
}

TEST_P(CKDatabaseTest, AnAssetOfSeveralChunksComesBackWholeOnAnotherMachine) {
    const std::string content = largeContent();
    auto file = directory.path() / "large";
    writeFile(file, content);
    auto record = makeRecord("pack");
    record->setObject("meta", std::make_shared<CKAsset>(file));
    ASSERT_FALSE(modifyRecords(*database, {record}).error);
    // Only a server cloud has this table: two full chunks and the short one.
    if (server) EXPECT_EQ(countInDatabase("SELECT count(*) FROM asset_chunks"), 3);

    auto otherCopies = directory.path() / "other machine";
    auto fetched = metaOnAnotherMachine(record->recordID(), otherCopies);
    ASSERT_TRUE(fetched);
    // On a server the file must come from the other machine's own copies, which proves a download.
    // With SQLite both containers share the cloud directory, so there is no such path to check.
    if (server) {
        EXPECT_TRUE(fetched->string().starts_with(otherCopies.string()));
    }
    EXPECT_EQ(readFile(*fetched), content);
}

TEST_P(CKDatabaseTest, InjectedFaultFailsOnlyTheNextOperation) {
    container->faults().failNextOperation(Code::networkFailure);
    auto failed = modifyRecords(*database, {makeRecord("a")});
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code(), Code::networkFailure);
    // The fault hits the operation before it gets to its records, so neither progress nor a record
    // is reported, only the completion.
    EXPECT_EQ(failed.events, std::vector<std::string>{"completion"});
    // This fetch is the next operation after the failed one. It runs normally and finds nothing,
    // and the save after it goes through.
    EXPECT_FALSE(fetchRecord(*database, CKRecordID("a", zone)));
    EXPECT_FALSE(modifyRecords(*database, {makeRecord("a")}).error);
}

TEST_P(CKDatabaseTest, RecordFaultFailsReadsOfThatRecord) {
    ASSERT_FALSE(modifyRecords(*database, {makeRecord("a"), makeRecord("b")}).error);
    container->faults().failRecord(CKRecordID("b", zone), Code::networkFailure);
    auto fetched = fetchRecords(*database, {CKRecordID("a", zone), CKRecordID("b", zone)});
    ASSERT_EQ(fetched.calls.size(), 2u);
    // The fault belongs to one record name, so its neighbour in the same fetch is still delivered.
    EXPECT_TRUE(fetched.calls[0].record);
    EXPECT_FALSE(fetched.calls[1].record);
    EXPECT_EQ(fetched.calls[1].error->code(), Code::networkFailure);
}

TEST_P(CKDatabaseTest, SignedOutAccountFailsEveryOperationWithNotAuthenticated) {
    container->faults().setSignedOut(true);
    EXPECT_EQ(saveZone(*database, zone)->code(), Code::notAuthenticated);
    EXPECT_EQ(deleteZone(*database, zone)->code(), Code::notAuthenticated);
    EXPECT_EQ(fetchAllZones(*database).error->code(), Code::notAuthenticated);
    EXPECT_EQ(modifyRecords(*database, {makeRecord("a")}).error->code(), Code::notAuthenticated);
    auto fetched = fetchRecords(*database, {CKRecordID("a", zone)});
    // The failure belongs to the operation, so no callback is made for single records and the
    // error arrives in the completion alone.
    EXPECT_TRUE(fetched.calls.empty());
    EXPECT_EQ(fetched.error->code(), Code::notAuthenticated);
    EXPECT_FALSE(fetched.error->userInfo().contains("ServerErrorDescription"));
    // The same database works again once the account is back; no new container is needed.
    container->faults().setSignedOut(false);
    EXPECT_FALSE(modifyRecords(*database, {makeRecord("a")}).error);
}

TEST_P(CKDatabaseTest, DelayHoldsTheOperationBackAndCancelStopsIt) {
    // The delay leaves time to cancel before any work is done, which makes the outcome certain and
    // not a matter of thread timing.
    container->faults().setDelay(std::chrono::milliseconds(200));
    ModifyResult result;
    std::promise<void> done;
    auto operation = makeModify({makeRecord("a")}, {}, CKRecordSavePolicy::allKeys, true, result, done);
    auto started = std::chrono::steady_clock::now();
    database->add(operation);
    operation->cancel();
    done.get_future().get();
    // Measured from before the operation was added: cancelling does not cut the delay short, and
    // the completion still comes only after it.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), Code::operationCancelled);
    // Without this the fetch below would be held back as well.
    container->faults().setDelay(std::chrono::milliseconds(0));
    EXPECT_FALSE(fetchRecord(*database, CKRecordID("a", zone)));
}

TEST_P(CKDatabaseTest, CancelFromAPerRecordCallbackStopsTheLaterCallbacks) {
    ModifyResult result;
    std::promise<void> done;
    auto operation =
        makeModify({makeRecord("a"), makeRecord("b")}, {}, CKRecordSavePolicy::allKeys, true, result, done);
    // The block is stored in the operation, so a shared pointer captured there would form a cycle
    // and keep the operation alive. Locking it succeeds because the operation is still running
    // when it calls the block.
    std::weak_ptr<CKModifyRecordsOperation> weak = operation;
    operation->perRecordCompletionBlock = [&result, weak](std::shared_ptr<CKRecord> record, std::optional<CKError>) {
        result.events.push_back("record " + record->recordID().recordName());
        weak.lock()->cancel();
    };
    database->add(operation);
    done.get_future().get();
    // The cancel takes effect between records: "b" gets neither progress nor a completion, while
    // the operation's own completion still comes.
    EXPECT_EQ(result.events, (std::vector<std::string>{"progress a 1.000000", "record a", "completion"}));
    EXPECT_EQ(result.error->code(), Code::operationCancelled);
}

TEST_P(CKDatabaseTest, BackgroundOperationsRunAtLowerPriorityOthersOnStoreThreads) {
    auto priorityInCompletion = [&](QualityOfService qos) {
        // Any operation would serve; this one needs no records and reports from the thread it ran
        // on, whose name and priority are then read.
        auto operation = CKFetchRecordZonesOperation::fetchAllRecordZonesOperation();
        operation->qualityOfService = qos;
        std::promise<std::pair<int, std::string>> done;
        operation->fetchRecordZonesCompletionBlock = [&](auto, auto) {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            // On Linux the nice value belongs to a thread, so asking with the thread's id gives
            // the priority of this one and not of the process.
            done.set_value({getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), name});
        };
        database->add(operation);
        return done.get_future().get();
    };
    int own = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    auto initiated = priorityInCompletion(QualityOfService::userInitiated);
    EXPECT_EQ(initiated.first, own);
    EXPECT_EQ(initiated.second, "cloudkit");
    auto background = priorityInCompletion(QualityOfService::background);
    // A higher nice value means a lower priority. The comparison with the test's own value holds
    // whatever priority the test was started with.
    EXPECT_GT(background.first, own);
    EXPECT_EQ(background.second, "cloudkit");
}

TEST_P(CKDatabaseTest, EveryErrorCodeTheApplicationMapsCanBeProduced) {
    for (int code : {1, 3, 4, 6, 7, 8, 9, 10, 11, 14, 25, 26, 29}) {
        // Each fault is used up by the fetch that follows it, so the codes do not mix from one
        // turn to the next.
        container->faults().failNextOperation(static_cast<Code>(code), "server text " + std::to_string(code));
        auto zones = fetchAllZones(*database);
        ASSERT_TRUE(zones.error) << code;
        EXPECT_EQ(static_cast<int>(zones.error->code()), code);
        EXPECT_EQ(zones.error->userInfo().at("ServerErrorDescription"), "server text " + std::to_string(code));
        // The description has to contain the code's name, so that a log line tells which error it
        // was even without the server's text.
        EXPECT_NE(zones.error->localizedDescription().find(ckErrorCodeName(static_cast<Code>(code))),
                  std::string::npos);
    }
}

TEST_P(CKDatabaseTest, UnreachableCloudGivesNetworkUnavailable) {
    auto unreachable = CKContainer::open(unreachableCloud(), "alice");
    // Opening the container did not fail; the cloud's absence shows only in the first operation,
    // as an ordinary error in its result.
    auto zones = fetchAllZones(*unreachable->privateCloudDatabase());
    ASSERT_TRUE(zones.error);
    EXPECT_EQ(zones.error->code(), Code::networkUnavailable);
}

/// A cloud on a server that can be stopped and started again under the store's connections.
class CKServerRestartTest : public CKDatabaseTest {};

TEST_P(CKServerRestartTest, AnOutageIsAReadErrorAndTheFirstOperationAfterItSucceeds) {
    auto record = makeRecord("kept");
    ASSERT_FALSE(modifyRecords(*database, {record}).error);
    // Several operations at once leave several connections idle in the pool.
    std::vector<std::future<FetchResult>> reads;
    for (int i = 0; i < 4; ++i)
        reads.push_back(std::async(std::launch::async, [&] { return fetchRecords(*database, {record->recordID()}); }));
    for (auto& read : reads) ASSERT_TRUE(read.get().record("kept"));

    server->stop();
    auto during = fetchRecords(*database, {record->recordID()});
    EXPECT_FALSE(during.record("kept"));
    // The whole operation fails, or the record with its own error.
    ASSERT_TRUE(during.error);
    // Without per-record calls the whole operation failed and its error counts; otherwise the
    // record's own error does.
    const CKError& error = during.calls.empty() ? *during.error : *during.calls.at(0).error;
    EXPECT_TRUE(error.code() == Code::networkFailure || error.code() == Code::networkUnavailable)
        << "a record that cannot be read is no missing record: " << error.localizedDescription();

    server->start();
    // Four reads, as many as ran at once before the outage: connections that went idle then are
    // dead after the restart, and whichever one a read picks up, it must succeed.
    for (int i = 0; i < 4; ++i) {
        auto after = fetchRecords(*database, {record->recordID()});
        EXPECT_TRUE(after.record("kept"))
            << "read " << i
            << " after the restart: " << (after.error ? after.error->localizedDescription() : "no error");
    }
    auto saved = makeRecord("after");
    EXPECT_FALSE(modifyRecords(*database, {saved}).error);
}

TEST_P(CKDatabaseTest, WorkForADatabaseWhoseContainerIsGoneCompletesWithAnError) {
    // Watches the container without keeping it alive, so expired tells when the last owner has let
    // go.
    std::weak_ptr<CKContainer> gone = container;
    container.reset();
    // A store thread may still hold it for a moment after the set-up's last callback.
    for (int i = 0; i < 1000 && !gone.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait above ends after about five seconds at the latest, 1000 turns of 5 ms. A container
    // still held then fails the test here.
    ASSERT_TRUE(gone.expired());

    auto expectContainerError = [](std::promise<std::optional<CKError>>& completed, const char* what) {
        auto future = completed.get_future();
        // Bounded, so an operation that never calls back becomes a failure with its name and does
        // not hang the run. The ASSERTs return from this lambda only, and the other operations are
        // still tried.
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << what << " never completed";
        auto error = future.get();
        ASSERT_TRUE(error) << what;
        EXPECT_EQ(error->code(), Code::badContainer) << what;
    };
    std::promise<std::optional<CKError>> fetched, modified, zoneSaved;
    auto fetch = std::make_shared<CKFetchRecordsOperation>(std::vector<CKRecordID>{CKRecordID("r", zone)});
    fetch->fetchRecordsCompletionBlock = [&](auto, std::optional<CKError> error) { fetched.set_value(error); };
    database->add(fetch);
    expectContainerError(fetched, "fetch");

    auto modify = std::make_shared<CKModifyRecordsOperation>(std::vector{makeRecord("r")}, std::vector<CKRecordID>{});
    modify->modifyRecordsCompletionBlock = [&](auto, auto, std::optional<CKError> error) { modified.set_value(error); };
    database->add(modify);
    expectContainerError(modified, "modify");

    // The direct zone call takes another way in than the operations above, and it too has to call
    // its block with the error.
    database->save(CKRecordZone(zone), [&](auto, std::optional<CKError> error) { zoneSaved.set_value(error); });
    expectContainerError(zoneSaved, "zone save");
}

TEST_P(CKDatabaseTest, SharedDatabaseRefusesOwnZones) {
    auto shared = container->sharedCloudDatabase();
    // Zones can be made in the private database only; here the save is refused by permission.
    EXPECT_EQ(saveZone(*shared, CKRecordZoneID("z", "_0123456789abcdef0123456789abcdef"))->code(),
              Code::permissionFailure);
    EXPECT_TRUE(fetchAllZones(*shared).zones.empty());
    auto fetched = fetchRecords(*shared, {CKRecordID("a", zone)});
    // The zone exists in the private database of the same account, yet it must not be visible
    // through the shared one.
    EXPECT_EQ(fetched.calls.at(0).error->code(), Code::zoneNotFound);
}

TEST(CKContainer, DefaultDirectoryFollowsXDG) {
    // These two variables win over the directories checked here, so they have to be out of the way
    // first.
    unsetenv("VORLANE_CLOUD_DIRECTORY");
    unsetenv("VORLANE_CLOUD_ACCOUNT");
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(CKContainer::defaultDirectory(), std::filesystem::path("/tmp/xdg-data/vorlane/cloud"));
    // Without XDG_DATA_HOME the path falls back to .local/share under HOME, the default the XDG
    // base directory rules give.
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/tmp/home-dir", 1);
    EXPECT_EQ(CKContainer::defaultDirectory(), std::filesystem::path("/tmp/home-dir/.local/share/vorlane/cloud"));
    EXPECT_EQ(CKContainer::defaultAccountName(), CKContainer::osLoginName());
    EXPECT_FALSE(CKContainer::osLoginName().empty());
}

TEST(CKContainer, DefaultDirectoryWithoutHomeIsInTheHomeOfTheUserDatabase) {
    unsetenv("VORLANE_CLOUD_DIRECTORY");
    unsetenv("XDG_DATA_HOME");
    const passwd* user = getpwuid(getuid());
    ASSERT_TRUE(user && user->pw_dir && *user->pw_dir);
    // Built into a path of its own at once: getpwuid returns storage that a later call may
    // overwrite, and the user database is asked again below.
    const std::filesystem::path expected = std::filesystem::path(user->pw_dir) / ".local/share/vorlane/cloud";
    unsetenv("HOME");
    EXPECT_EQ(CKContainer::defaultDirectory(), expected);
    // An empty HOME has to count as unset; taken literally it would give a path without a home in
    // front.
    setenv("HOME", "", 1);
    EXPECT_EQ(CKContainer::defaultDirectory(), expected);
}

TEST(CKContainer, EnvironmentChoosesAnotherDirectoryAndAccount) {
    setenv("VORLANE_CLOUD_DIRECTORY", "/srv/shared-cloud", 1);
    setenv("VORLANE_CLOUD_ACCOUNT", "second", 1);
    EXPECT_EQ(CKContainer::defaultDirectory(), std::filesystem::path("/srv/shared-cloud"));
    EXPECT_EQ(CKContainer::defaultAccountName(), "second");
    // The environment belongs to the whole process, so the values are taken out again for tests
    // that run later.
    unsetenv("VORLANE_CLOUD_DIRECTORY");
    unsetenv("VORLANE_CLOUD_ACCOUNT");
}

TEST(CKContainer, DefaultContainerUsesTheConfiguredDirectoryAndAccount) {
    TemporaryDirectory directory;
    // Comes before the first use of defaultContainer, which takes its directory and account from
    // here.
    CKContainer::configure(directory.path() / "cloud", "tester");
    auto container = CKContainer::defaultContainer();
    // Both calls have to return the same object, so that the whole program shares one container.
    EXPECT_EQ(container, CKContainer::defaultContainer());
    EXPECT_EQ(container->directory(), directory.path() / "cloud");
    EXPECT_EQ(container->account().name, "tester");
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "cloud" / "cloud.sqlite"));
}

using CKContainerTest = CloudTest;

TEST_P(CKContainerTest, TwoContainersOnOneCloudRaceASaveAndOneWins) {
    auto first = CKContainer::open(cloud(), "alice");
    auto second = CKContainer::open(cloud(), "alice");
    CKRecordZoneID zone("repo", CKCurrentUserDefaultName);
    ASSERT_FALSE(saveZone(*first->privateCloudDatabase(), zone));
    auto record = std::make_shared<CKRecord>("repository", CKRecordID("REPOSITORY", zone));
    record->setObject("name", std::string("demo"));
    ASSERT_FALSE(modifyRecords(*first->privateCloudDatabase(), {record}).error);

    for (int round = 0; round < 10; ++round) {
        auto mine = fetchRecord(*first->privateCloudDatabase(), record->recordID());
        auto theirs = fetchRecord(*second->privateCloudDatabase(), record->recordID());
        // Both sides must start from the same change tag. Otherwise one save would be stale from
        // the outset and there would be no race.
        ASSERT_EQ(mine->recordChangeTag(), theirs->recordChangeTag());
        mine->setObject("meta", std::string("first " + std::to_string(round)));
        theirs->setObject("meta", std::string("second " + std::to_string(round)));
        ModifyResult a, b;
        std::promise<void> doneA, doneB;
        auto opA = makeModify({mine}, {}, CKRecordSavePolicy::ifServerRecordUnchanged, true, a, doneA);
        auto opB = makeModify({theirs}, {}, CKRecordSavePolicy::ifServerRecordUnchanged, true, b, doneB);
        first->privateCloudDatabase()->add(opA);
        second->privateCloudDatabase()->add(opB);
        doneA.get_future().get();
        doneB.get_future().get();
        // Comparing the two flags for being different demands exactly one error: both saves
        // succeeding would lose an update, both failing would save nothing.
        ASSERT_NE(a.error.has_value(), b.error.has_value()) << "exactly one save wins";
        const auto& loser = a.error ? a : b;
        EXPECT_EQ(itemCode(loser.error, record->recordID()), Code::serverRecordChanged);
        auto stored = fetchRecord(*first->privateCloudDatabase(), record->recordID());
        // The value must be the winner's. If the first container failed in round 3, "second 3" has
        // to be stored.
        EXPECT_EQ(stored->get<std::string>("meta"), (a.error ? "second " : "first ") + std::to_string(round));
    }
}

TEST_P(CKContainerTest, TwoProcessesRaceToCreateTheSameRecordsAndOneWinsEach) {
    constexpr int rounds = 5;
    int go[2], results[2];
    // The first pipe carries one byte per round from parent to child as a starting signal; the
    // second brings the child's outcomes back at the end.
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    // Fork before this process starts any store thread: the child then owns a clean copy.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // From here both processes run the same code, each with a container of its own, and this flag
    // picks the few steps that differ.
    bool isChild = child == 0;
    auto container = CKContainer::open(cloud(), "alice");
    CKRecordZoneID zone("repo", CKCurrentUserDefaultName);
    auto zoneError = saveZone(*container->privateCloudDatabase(), zone);
    std::string outcomes;
    for (int round = 0; round < rounds; ++round) {
        char byte = 0;
        if (isChild) {
            // Blocks until the parent gives the signal, so both save the round's record at nearly
            // the same time. A child that cannot read leaves at once with a code of its own.
            if (read(go[0], &byte, 1) != 1) _exit(3);
        } else {
            ASSERT_EQ(write(go[1], "g", 1), 1);
        }
        auto record = std::make_shared<CKRecord>("repository", CKRecordID("R" + std::to_string(round), zone));
        record->setObject("writer", std::string(isChild ? "child" : "parent"));
        auto result = modifyRecords(*container->privateCloudDatabase(), {record});
        // One letter per round: w for a win, l for a loss to the other writer, e for any other
        // error.
        char outcome = !result.error                                                             ? 'w'
                       : itemCode(result.error, record->recordID()) == Code::serverRecordChanged ? 'l'
                                                                                                 : 'e';
        outcomes.push_back(outcome);
    }
    if (isChild) {
        // The outcomes go over in a single write of five bytes, small enough for a pipe to take
        // whole. A zone error is reported through the exit code instead.
        bool written = !zoneError && write(results[1], outcomes.data(), outcomes.size()) == rounds;
        // _exit ends the child without running destructors or exit handlers, so it does not clean
        // up files that the parent is still using or go on with further tests.
        _exit(written ? 0 : 4);
    }
    ASSERT_FALSE(zoneError) << zoneError->localizedDescription();
    std::string childOutcomes(rounds, '?');
    ASSERT_EQ(read(results[0], childOutcomes.data(), rounds), rounds);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int round = 0; round < rounds; ++round) {
        std::string pair{outcomes[round], childOutcomes[round]};
        // Only a win facing a loss is right. "ww" would mean that both created the same record,
        // and an e that one failed for another reason.
        EXPECT_TRUE(pair == "wl" || pair == "lw") << "round " << round << ": " << pair;
        auto stored = fetchRecord(*container->privateCloudDatabase(), CKRecordID("R" + std::to_string(round), zone));
        ASSERT_TRUE(stored);
        // The stored writer has to be the process that was told it had won.
        EXPECT_EQ(stored->get<std::string>("writer"), pair == "wl" ? "parent" : "child");
    }
}

INSTANTIATE_FOR_EVERY_ENGINE(CKDatabaseTest);
/// What only a cloud on a server does.
using CKServerStoreTest = CKDatabaseTest;

// Works out the name the store gives to a content, so that a test can use that name before the
// content is saved. Each byte adds two digits, the high half first.
std::string sha256Hex(const std::string& content) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr), 1);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += {digits[digest[i] >> 4], digits[digest[i] & 15]};
    return hex;
}

TEST_P(CKServerStoreTest, ContentPlantedUnderTheNameOfAnotherAccountsContentIsRefusedAndTheirsIsStored) {
    CKPostgresConnection carols(server->uri(), "carol");
    // The short text fits into the asset's own row, the large one goes into chunks. The two are
    // stored differently, so each needs its own attempt.
    for (const std::string& content : {std::string("alice's objects"), largeContent()}) {
        const bool chunked = content.size() > (4 << 20);
        SCOPED_TRACE(chunked ? "in chunks" : "in one row");
        const std::string name = sha256Hex(content);
        const std::string junk = "not alice's objects";
        const std::span<const std::uint8_t> junkBytes(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size());
        try {
            // The junk does not hash to the name it is given, and the database itself has to
            // refuse the row, since this connection goes past the store's code.
            carols.query("INSERT INTO assets(name, content) VALUES(?, ?)").bind(1, name).bind(2, junkBytes).run();
            ADD_FAILURE() << "junk stored under the content's name";
        } catch (const CKError& error) {
            EXPECT_EQ(error.code(), Code::constraintViolation) << error.localizedDescription();
        }
        if (chunked) {
            // Stray chunks go in, but cannot become the content.
            carols.query("INSERT INTO asset_chunks(asset, number, content) VALUES(?, 0, ?)")
                .bind(1, name)
                .bind(2, junkBytes)
                .run();
            // The row would turn the planted chunk into the asset's content. The check must cover
            // content in chunks too, and not only content held in the row.
            EXPECT_THROW(carols.query("INSERT INTO assets(name, content, chunks) VALUES(?, '', 1)").bind(1, name).run(),
                         CKError);
        }

        auto file = directory.path() / name;
        writeFile(file, content);
        auto record = makeRecord("pack-" + name.substr(0, 8));
        record->setObject("meta", std::make_shared<CKAsset>(file));
        // Alice's save has to succeed although a stray chunk already lies under her content's
        // name.
        auto saved = modifyRecords(*database, {record});
        ASSERT_FALSE(saved.error) << saved.error->localizedDescription();

        // Each turn uses a copies directory of its own, named after the digest, so the content has
        // to come from the server.
        auto stored =
            metaOnAnotherMachine(record->recordID(), directory.path() / ("other machine " + name.substr(0, 8)));
        ASSERT_TRUE(stored);
        // Compared inside EXPECT_TRUE so that a mismatch does not print eight megabytes of
        // content.
        EXPECT_TRUE(readFile(*stored) == content);
    }
}

TEST_P(CKServerStoreTest, AChunkChangedOnTheServerFailsTheFetchAndLeavesNoFile) {
    auto file = directory.path() / "large";
    writeFile(file, largeContent());
    auto record = makeRecord("pack");
    record->setObject("meta", std::make_shared<CKAsset>(file));
    ASSERT_FALSE(modifyRecords(*database, {record}).error);
    // 255 minus a byte never equals that byte, so this changes the content for certain while its
    // length stays the same. Only checking the content against its digest can notice it.
    ASSERT_TRUE(server->psql(
        "-c \"UPDATE asset_chunks SET content = set_byte(content, 8, 255 - get_byte(content, 8)) WHERE number = 1\""));

    auto otherCopies = directory.path() / "other machine";
    ::setenv("XDG_CACHE_HOME", otherCopies.c_str(), 1);
    auto other = CKContainer::open(cloud(), "alice");
    auto fetched = fetchRecords(*other->privateCloudDatabase(), {record->recordID()});
    ASSERT_EQ(fetched.calls.size(), 1u);
    ASSERT_TRUE(fetched.calls[0].error);
    // The code sets damaged content apart from content that is absent.
    EXPECT_EQ(fetched.calls[0].error->code(), Code::assetFileModified);
    std::size_t files = 0;
    std::error_code none;
    // With an error code, a directory that was never created gives an empty walk and so a count of
    // zero, not an exception.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(otherCopies, none))
        if (entry.is_regular_file()) ++files;
    EXPECT_EQ(files, 0u);
}

TEST_P(CKServerStoreTest, AServerThatOffersTLSIsReachedOverTLS) {
    const std::string overTCP = server->serveTLS();
    CKPostgresConnection alicesOwn(overTCP, "alice");
    // The view has a row for each server process; the condition picks the one that serves this
    // very connection.
    auto session = alicesOwn.query("SELECT ssl, version FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
    ASSERT_TRUE(session.step());
    EXPECT_EQ(session.integer(0), 1) << "TLS used without asking, as libpq prefers it";
    EXPECT_TRUE(session.text(1).starts_with("TLSv")) << session.text(1);

    // The cloud itself over that connection.
    auto overTLS = CKContainer::open(overTCP, "alice");
    auto record = makeRecord("REPOSITORY");
    record->setObject("name", std::string("over TLS"));
    ASSERT_FALSE(modifyRecords(*overTLS->privateCloudDatabase(), {record}).error);
    auto fetched = fetchRecord(*overTLS->privateCloudDatabase(), record->recordID());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->get<std::string>("name"), "over TLS");
}

TEST_P(CKServerStoreTest, ContentTheServerRefusesFailsTheSaveAndTheNextSaveGoesThrough) {
    auto script = directory.path() / "refuse.sql";
    writeFile(script, "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                      "RAISE EXCEPTION 'no room' USING ERRCODE = '53100'; END $$;\n"
                      "CREATE TRIGGER refuse BEFORE INSERT ON assets FOR EACH ROW EXECUTE FUNCTION refuse();\n");
    ASSERT_TRUE(server->psql("-f " + PostgresServer::quoted(script)));
    auto file = directory.path() / "object";
    writeFile(file, "content");
    std::vector<std::shared_ptr<CKRecord>> records;
    for (int i = 0; i < 3; ++i) {
        records.push_back(makeRecord("pack" + std::to_string(i)));
        records.back()->setObject("meta", std::make_shared<CKAsset>(file));
    }
    auto refused = modifyRecords(*database, records);
    ASSERT_TRUE(refused.error);
    // SQLSTATE 53100 is PostgreSQL's code for a full disk, and the store has to pass it on as
    // quotaExceeded for the records concerned.
    EXPECT_EQ(itemCode(refused.error, records[1]->recordID()), Code::quotaExceeded);
    EXPECT_EQ(countInDatabase("SELECT count(*) FROM records WHERE name LIKE 'pack%'"), 0);

    // With the trigger gone, the same records are saved again as they are: a refused save must not
    // leave them or the database in a state that blocks the next one.
    ASSERT_TRUE(server->psql("-c 'DROP TRIGGER refuse ON assets'"));
    auto saved = modifyRecords(*database, records);
    ASSERT_FALSE(saved.error) << saved.error->localizedDescription();
    EXPECT_EQ(countInDatabase("SELECT count(*) FROM records WHERE name LIKE 'pack%'"), 3);
    // The three records share one content, so they share one row.
    EXPECT_EQ(countInDatabase("SELECT count(*) FROM assets"), 1);
}

TEST_P(CKServerStoreTest, TablesOfAnEarlierVersionAreBroughtUpToDateByTheirOwner) {
    // As the tables were before content went into chunks.
    ASSERT_TRUE(server->psql("-c 'DROP TABLE asset_chunks' -c 'ALTER TABLE assets DROP COLUMN chunks'"));
    auto file = directory.path() / "large";
    writeFile(file, largeContent());
    auto record = makeRecord("pack");
    record->setObject("meta", std::make_shared<CKAsset>(file));

    // An account's role may not change the tables: it is told who can.
    auto early = modifyRecords(*CKContainer::open(cloud(), "alice")->privateCloudDatabase(), {record});
    // The save needs the chunk table, which is not there, and alice's role cannot create it. The
    // error has to name a way out and not just pass on the database's complaint.
    ASSERT_TRUE(early.error);
    EXPECT_NE(early.error->localizedDescription().find("owner brings them up to date"), std::string::npos)
        << early.error->localizedDescription();

    // Opening the cloud as the owner and using it once is what updates the tables; the container
    // itself is dropped right away.
    CKContainer::open(server->uri(), PostgresServer::superuser)->account();
    ASSERT_FALSE(modifyRecords(*CKContainer::open(cloud(), "alice")->privateCloudDatabase(), {record}).error);
    EXPECT_EQ(countInDatabase("SELECT count(*) FROM asset_chunks"), 3);
}

// The suite has the same fixture type as CKDatabaseTest under a second name. Tests are
// instantiated by suite name, so these run on PostgreSQL alone while the others run on every
// engine.
INSTANTIATE_TEST_SUITE_P(Cloud, CKServerStoreTest, ::testing::Values(CloudEngine::postgresql), engineName);

INSTANTIATE_FOR_EVERY_ENGINE(CKContainerTest);
INSTANTIATE_TEST_SUITE_P(Cloud, CKServerRestartTest, ::testing::Values(CloudEngine::postgresql), engineName);

TEST(CKContainerDeathTest, CrashInsideAnAtomicSaveLeavesNothingOfIt) {
    TemporaryDirectory directory;
    CKRecordZoneID zone("repo", CKCurrentUserDefaultName);
    {
        // The inner scope drops this container, and with it its hold on the store, before the
        // death test starts.
        auto container = CKContainer::open(directory.path(), "alice");
        ASSERT_FALSE(saveZone(*container->privateCloudDatabase(), zone));
    }
    auto file = directory.path() / "object";
    writeFile(file, "content");
    std::vector<CKRecordID> ids;
    for (int i = 0; i < 5; ++i) ids.emplace_back("p" + std::to_string(i), zone);
    // In this style the child process starts the test program afresh instead of going on from a
    // bare fork, which matters once the process has run store threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The injected crash ends the process with code 86. Should the save return after all, the exit
    // with 0 at the end of the block makes the expectation fail.
    EXPECT_EXIT(
        {
            auto container = CKContainer::open(directory.path(), "alice");
            std::vector<std::shared_ptr<CKRecord>> records;
            for (const auto& id : ids) {
                auto record = std::make_shared<CKRecord>("pack", id);
                record->setObject("objects", std::vector<std::shared_ptr<CKAsset>>{std::make_shared<CKAsset>(file)});
                records.push_back(record);
            }
            container->faults().crashDuringNextSave(3);
            modifyRecords(*container->privateCloudDatabase(), records, {}, CKRecordSavePolicy::allKeys, true);
            std::exit(0);
        },
        ::testing::ExitedWithCode(86), "");
    auto container = CKContainer::open(directory.path(), "alice");
    auto fetched = fetchRecords(*container->privateCloudDatabase(), ids);
    ASSERT_EQ(fetched.calls.size(), ids.size());
    // unknownItem for every id means that the store holds none of the five records, not even those
    // that come before the point of the crash.
    for (const auto& call : fetched.calls) EXPECT_EQ(call.error->code(), Code::unknownItem);
    // The store still takes the same save afterwards.
    auto record = std::make_shared<CKRecord>("pack", ids[0]);
    // The default policy refuses names that are taken, so this success also shows that the first
    // name is still free.
    EXPECT_FALSE(modifyRecords(*container->privateCloudDatabase(), {record}).error);
}

} // namespace
