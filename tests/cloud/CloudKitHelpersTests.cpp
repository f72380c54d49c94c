/*
 * Runs the cloud helper functions against a container opened on a fresh temporary directory and
 * checks results, log lines and thrown errors. Most tests share a fixture that signs in one user
 * and creates one zone. Tests then build records in memory, save them in batches and fetch them
 * back to see what was really stored. Failures are injected through the container's faults: a
 * fault for the next operation stays queued until an operation uses it up, so it can also show
 * that a call started no operation at all.
 */
#include "CloudTestSupport.h"

#include "Core/TextError.h"
#include "cloud/CloudKitHelpers.h"
#include "support/Thrown.h"

#include <set>

namespace {

// Gives each test a private database that already holds the zone "zone-a". The zone is created
// during set-up, before a test opens its log capture, so its log lines do not appear in the
// expected texts.
class CloudKitHelpers : public CloudTest {
protected:
    // The base set-up has to run first, because it opens the container from which the database is
    // taken. The zone must exist before records with ids in it can be saved.
    void SetUp() override {
        CloudTest::SetUp();
        database = alice->privateCloudDatabase();
        zoneID = CKRecordZoneID("zone-a", CKCurrentUserDefaultName);
        createZone(*database, zoneID);
    }

    // Builds records without saving them. Names are the prefix plus the index, and "number" holds
    // the same index, so makeRecords(2) gives r0 with 0 and r1 with 1. Each call makes new objects
    // under the same names, which lets a test provoke a conflict simply by calling it twice.
    std::vector<std::shared_ptr<CKRecord>> makeRecords(std::size_t count, const std::string& prefix = "r") {
        std::vector<std::shared_ptr<CKRecord>> records;
        for (std::size_t i = 0; i < count; ++i) {
            auto record = std::make_shared<CKRecord>("item", CKRecordID(prefix + std::to_string(i), zoneID));
            record->setObject("number", static_cast<std::int64_t>(i));
            records.push_back(record);
        }
        return records;
    }

    // Keeps the order of the records, which matters where a test reasons about which ids fall into
    // which batch.
    std::vector<CKRecordID> idsOf(const std::vector<std::shared_ptr<CKRecord>>& records) {
        std::vector<CKRecordID> ids;
        for (const auto& record : records) ids.push_back(record->recordID());
        return ids;
    }

    std::shared_ptr<CKDatabase> database;
    CKRecordZoneID zoneID;
};

} // namespace

TEST(CloudKitScopeWord, NamesEachScopeAndUnknownForOthers) {
    // Values on both sides of the valid range 1 to 3 are included, so zero, negative and too large
    // numbers must give a word instead of failing.
    const std::vector<std::pair<int, std::string>> cases{{1, "public"},  {2, "private"}, {3, "shared"},
                                                         {0, "unknown"}, {4, "unknown"}, {-1, "unknown"}};
    for (const auto& [scope, word] : cases) EXPECT_EQ(scopeWord(scope), word) << scope;
}

TEST_F(CloudKitHelpers, ScopeWordOfTheTwoDatabases) {
    EXPECT_EQ(scopeWord(*alice->privateCloudDatabase()), "private");
    EXPECT_EQ(scopeWord(*alice->sharedCloudDatabase()), "shared");
}

TEST_F(CloudKitHelpers, ZonesAreCreatedListedAndDeletedWithTheirLogLines) {
    LogCapture log;
    createZone(*database, CKRecordZoneID("zone-b", CKCurrentUserDefaultName));
    std::vector<CKRecordZone> zones = fetchAllZones(*database);
    // Collected in a set, so the test does not depend on the order in which zones are listed.
    std::set<std::string> names;
    for (const auto& zone : zones) names.insert(zone.zoneID().zoneName());
    EXPECT_EQ(names, (std::set<std::string>{"zone-a", "zone-b"}));

    deleteZone(*database, zoneID);
    EXPECT_EQ(fetchAllZones(*database).size(), 1u);
    // The request line is written before the operation and the response line after it. The count
    // is followed by "zones" even when it is 1.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{">> creating private zone zone-b", "<< zone created",
                                                     ">> fetching private zones", "<< fetched 2 private zones",
                                                     ">> deleting private zone zone-a", "<< zone deleted",
                                                     ">> fetching private zones", "<< fetched 1 private zones"}));
}

// With the fixture's zone deleted, the result must be empty, not a list with the default zone in
// it.
TEST_F(CloudKitHelpers, FetchAllZonesLeavesOutTheDefaultZone) {
    deleteZone(*database, zoneID);
    EXPECT_TRUE(fetchAllZones(*database).empty());
}

TEST_F(CloudKitHelpers, FailuresAreThrownWithoutResponseLine) {
    LogCapture log;
    alice->faults().failNextOperation(CKError::Code::networkFailure);
    auto error = thrown<CKError>([&] { fetchAllZones(*database); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_EQ(error->code(), CKError::Code::networkFailure);
    // The first fault was used up by the fetch, so the delete needs one of its own.
    alice->faults().failNextOperation(CKError::Code::serviceUnavailable);
    EXPECT_THROW(deleteZone(*database, zoneID), CKError);
    // Only the two ">>" lines are present: a failed operation leaves its request in the log
    // without a matching "<<".
    EXPECT_EQ(log.texts(), (std::vector<std::string>{">> fetching private zones", ">> deleting private zone zone-a"}));
}

TEST_F(CloudKitHelpers, FetchRecordsRunsBatchesOfAHundredOneAfterAnother) {
    auto records = makeRecords(250);
    saveRecords(*database, records, true);

    // When the first batch has delivered its last record, the next operation is made to fail:
    // only a second batch that starts after the first has ended and holds ids 100 to 199 loses
    // exactly those.
    std::vector<std::string> received;
    // Counts every callback, with or without a record. The comparison with exactly 100 queues the
    // fault once, at the end of the first batch.
    std::size_t calls = 0;
    fetchRecords(*database, idsOf(records), [&](const CKRecordID& id, std::shared_ptr<CKRecord> record) {
        ++calls;
        if (record) received.push_back(id.recordName());
        if (calls == 100) alice->faults().failNextOperation(CKError::Code::networkFailure);
    });
    std::set<std::string> expected;
    for (std::size_t i = 0; i < 100; ++i) expected.insert("r" + std::to_string(i));
    for (std::size_t i = 200; i < 250; ++i) expected.insert("r" + std::to_string(i));
    EXPECT_EQ(std::set<std::string>(received.begin(), received.end()), expected);
    // 250 ids make batches of 100, 100 and 50. Losing the middle one leaves 100 + 50 = 150, and
    // comparing the size as well as the set rules out records delivered twice.
    EXPECT_EQ(received.size(), 150u);
}

TEST_F(CloudKitHelpers, FetchRecordsReportsMissingRecordsAsAbsentAndNeverThrows) {
    auto records = makeRecords(2);
    saveRecords(*database, records, true);
    std::map<std::string, bool> seen;
    std::vector<CKRecordID> ids = idsOf(records);
    ids.emplace_back("nothing-here", zoneID);
    // Here the zone itself is missing, not just the record, and the outcome must be the same null
    // record.
    ids.emplace_back("REPOSITORY", CKRecordZoneID("no-such-zone", CKCurrentUserDefaultName));
    fetchRecords(*database, ids, [&](const CKRecordID& id, std::shared_ptr<CKRecord> record) {
        seen[id.recordName()] = record != nullptr;
    });
    EXPECT_TRUE(seen["r0"]);
    EXPECT_TRUE(seen["r1"]);
    EXPECT_FALSE(seen["nothing-here"]);
    EXPECT_FALSE(seen["REPOSITORY"]);

    // Even when the whole operation fails, the fetch swallows the error. A caller therefore sees
    // only that no record arrived, not why.
    alice->faults().failNextOperation(CKError::Code::networkFailure);
    std::size_t delivered = 0;
    EXPECT_NO_THROW(fetchRecords(*database, idsOf(records), [&](const CKRecordID&, std::shared_ptr<CKRecord> record) {
        if (record) ++delivered;
    }));
    EXPECT_EQ(delivered, 0u);
}

TEST_F(CloudKitHelpers, FetchRecordsWithNoIdsStartsNoOperation) {
    auto records = makeRecords(1);
    // Must come before the fault is queued, or the save would use it up.
    saveRecords(*database, records, true);
    alice->faults().failNextOperation(CKError::Code::networkFailure);
    bool called = false;
    fetchRecords(*database, {}, [&](const CKRecordID&, std::shared_ptr<CKRecord>) { called = true; });
    EXPECT_FALSE(called);
    // The fault is still waiting for an operation: the empty fetch started none.
    std::shared_ptr<CKRecord> fetched;
    // The record is stored, so a null result here can only come from the fault that was still
    // queued.
    fetchRecords(*database, idsOf(records),
                 [&](const CKRecordID&, std::shared_ptr<CKRecord> record) { fetched = record; });
    EXPECT_EQ(fetched, nullptr);
}

TEST_F(CloudKitHelpers, SaveRecordsRunsBatchesOfEightyWithLogLinesAndProgress) {
    LogCapture log;
    std::vector<double> progress;
    auto records = makeRecords(170);
    saveRecords(*database, records, false, [&](double fraction) { progress.push_back(fraction); });
    // There is one request line for the whole save but one response line per batch: 170 records
    // give 80, 80 and 10.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{">> saving 170 private records", "<< saved 80 private records",
                                                     "<< saved 80 private records", "<< saved 10 private records"}));
    // Progress is reported after the first and second batch only. The last batch adds no call with
    // 1.0, so a caller can't use progress to detect the end.
    EXPECT_EQ(progress, (std::vector<double>{80.0 / 170.0, 160.0 / 170.0}));

    std::size_t found = 0;
    fetchRecords(*database, idsOf(records), [&](const CKRecordID&, std::shared_ptr<CKRecord> record) {
        if (record) ++found;
    });
    EXPECT_EQ(found, 170u);
}

TEST_F(CloudKitHelpers, SavingNoRecordsLogsOnlyTheRequestAndStartsNoOperation) {
    LogCapture log;
    alice->faults().failNextOperation(CKError::Code::networkFailure);
    saveRecords(*database, {}, true);
    EXPECT_EQ(log.texts(), std::vector<std::string>{">> saving 0 private records"});
    // The fault still waits: the next real save fails.
    EXPECT_THROW(saveRecords(*database, makeRecords(1), true), CKError);
}

// The last argument of saveRecords selects atomic saving. Without it, a conflicting record is
// skipped and the others are stored; with it, one conflict rejects the batch and is thrown.
TEST_F(CloudKitHelpers, RecordChangedConflictsAreToleratedOnlyWhenNotAtomic) {
    saveRecords(*database, makeRecords(1), true);

    // A new record under a taken name conflicts with the stored one.
    auto conflicting = makeRecords(1).front();
    conflicting->setObject("number", std::int64_t{99});
    auto fresh = std::make_shared<CKRecord>("item", CKRecordID("fresh", zoneID));
    EXPECT_NO_THROW(saveRecords(*database, {conflicting, fresh}, false));

    auto another = std::make_shared<CKRecord>("item", CKRecordID("s-another", zoneID));
    auto error = thrown<CKError>([&] { saveRecords(*database, {makeRecords(1).front(), another}, true); });
    ASSERT_TRUE(error) << "no error";
    // The error that surfaces is the conflict itself, not a partial failure wrapped around it.
    EXPECT_EQ(error->code(), CKError::Code::serverRecordChanged);

    std::map<std::string, std::shared_ptr<CKRecord>> stored;
    fetchRecords(*database, {CKRecordID("r0", zoneID), CKRecordID("fresh", zoneID), CKRecordID("s-another", zoneID)},
                 [&](const CKRecordID& id, std::shared_ptr<CKRecord> record) { stored[id.recordName()] = record; });
    ASSERT_NE(stored["r0"], nullptr);
    // The value is still 0, not 99: tolerating a conflict means the stored record wins and the new
    // one is dropped.
    EXPECT_EQ(stored["r0"]->get<std::int64_t>("number"), 0);
    EXPECT_NE(stored["fresh"], nullptr);
    EXPECT_EQ(stored["s-another"], nullptr);
}

TEST_F(CloudKitHelpers, AFailedBatchStopsTheSaveAndKeepsEarlierBatches) {
    auto records = makeRecords(170);
    // Index 100 lies in the second batch, which holds records 80 to 159.
    alice->faults().failRecord(records[100]->recordID(), CKError::Code::quotaExceeded);
    auto error = thrown<CKError>([&] { saveRecords(*database, records, true); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_EQ(error->code(), CKError::Code::quotaExceeded);
    // Cleared before reading back, so that the count reflects what was stored and not the injected
    // failure.
    alice->faults().clearRecordFailures();
    std::size_t found = 0;
    fetchRecords(*database, idsOf(records), [&](const CKRecordID&, std::shared_ptr<CKRecord> record) {
        if (record) ++found;
    });
    // Only records 0 to 79 exist. The second batch was atomic and stored nothing, and the third
    // was not run.
    EXPECT_EQ(found, 80u);
}

// An error that is not a cloud error is thrown on unchanged, a single cloud error becomes a list
// of one, and a partial failure is replaced by its items.
TEST(CloudKitPartialErrors, BreaksAFailureIntoItsItems) {
    EXPECT_THROW(partialErrors(std::make_exception_ptr(TextError("plain"))), TextError);

    auto single = partialErrors(std::make_exception_ptr(CKError(CKError::Code::unknownItem)));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].code(), CKError::Code::unknownItem);

    CKError::PartialErrors items{{CKRecordID("a"), CKError(CKError::Code::serverRecordChanged)},
                                 {CKRecordID("b"), CKError(CKError::Code::batchRequestFailed)}};
    auto several = partialErrors(std::make_exception_ptr(CKError(CKError::Code::partialFailure, items)));
    ASSERT_EQ(several.size(), 2u);
    EXPECT_EQ(several[0].code(), CKError::Code::serverRecordChanged);
    EXPECT_EQ(several[1].code(), CKError::Code::batchRequestFailed);

    // A partial failure without items is thrown itself, so the caller does not get an empty list
    // that looks like no error.
    auto error = thrown<CKError>([&] {
        partialErrors(std::make_exception_ptr(CKError(CKError::Code::partialFailure, CKError::PartialErrors{})));
    });
    ASSERT_TRUE(error) << "no error";
    EXPECT_EQ(error->code(), CKError::Code::partialFailure);
}

TEST_F(CloudKitHelpers, ShareMetadataOfABadLinkOrAFailedOperation) {
    EXPECT_THROW(fetchShareMetadata(*alice, "not a share link"), std::exception);

    // With a fault queued, the caller still gets the plain text error and not a CKError.
    alice->faults().failNextOperation(CKError::Code::networkFailure);
    auto error = thrown<TextError>([&] { fetchShareMetadata(*alice, "not a share link"); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_STREQ(error->what(), "Invalid share URL");
}

// Null means that no user has this address, while a failed operation throws, so callers can tell
// the two apart.
TEST_F(CloudKitHelpers, ShareParticipantByAddress) {
    // Bob needs an account in the same cloud directory before Alice can find him.
    signIn("bob", "bob@example.com");
    auto bob = fetchShareParticipant(*alice, "bob@example.com");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->userIdentity().lookupInfo()->emailAddress(), "bob@example.com");
    EXPECT_EQ(fetchShareParticipant(*alice, "nobody@example.com"), nullptr);

    alice->faults().failNextOperation(CKError::Code::networkUnavailable);
    EXPECT_THROW(fetchShareParticipant(*alice, "bob@example.com"), CKError);
}
