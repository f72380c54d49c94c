/*
 * Checks record and error objects in memory, with no container or database. The first test sets
 * typed values on a record, reads them back by type, clears a key and compares the list of changes
 * with the list of keys. The second nests one error inside another and reads both.
 */
#include "platform/cloudkit/CloudKit.h"

#include <gtest/gtest.h>

TEST(CKRecord, KeepsTypedValuesAndTracksChangedKeys) {
    CKRecordZoneID zone("zone", CKCurrentUserDefaultName);
    auto record = std::make_shared<CKRecord>("repository", CKRecordID("REPOSITORY", zone));
    record->setObject("name", std::string("demo"));
    record->setObject("version", std::int64_t(2));
    record->setObject("ids", std::vector<std::string>{"a", "b"});
    record->setParentReferenceFromRecordID(CKRecordID("ROOT", zone));

    EXPECT_EQ(record->get<std::string>("name"), "demo");
    EXPECT_EQ(record->get<std::int64_t>("version"), 2);
    // A read with the wrong type gives an empty result, not a conversion: version holds an int64.
    EXPECT_FALSE(record->get<std::string>("version"));
    EXPECT_FALSE(record->objectForKey("meta"));
    EXPECT_EQ(record->get<std::vector<std::string>>("ids")->size(), 2u);
    ASSERT_TRUE(record->parent());
    EXPECT_EQ(record->parent()->recordID().recordName(), "ROOT");
    EXPECT_FALSE(record->recordChangeTag());

    record->setObject("name", std::nullopt);
    EXPECT_FALSE(record->objectForKey("name"));
    // Both lists come back sorted, not in call order. The cleared name still counts as a change
    // but no longer as a key.
    EXPECT_EQ(record->changedKeys(), (std::vector<std::string>{"ids", "name", "version"}));
    EXPECT_EQ(record->allKeys(), (std::vector<std::string>{"ids", "version"}));

    auto copy = record->copy();
    // Writing 3 to the copy must leave 2 in the original.
    copy->setObject("version", std::int64_t(3));
    EXPECT_EQ(record->get<std::int64_t>("version"), 2);
}

TEST(CKError, CarriesCodeServerTextAndPartialErrors) {
    CKRecordID id("r", CKRecordZoneID("z", CKCurrentUserDefaultName));
    CKError inner(CKError::Code::serverRecordChanged, std::string("record changed"));
    CKError error(CKError::Code::partialFailure, CKError::PartialErrors{{id, inner}});
    EXPECT_EQ(static_cast<int>(error.code()), 2);
    EXPECT_EQ(static_cast<int>(inner.code()), 14);
    EXPECT_EQ(inner.userInfo().at("ServerErrorDescription"), "record changed");
    EXPECT_FALSE(error.userInfo().contains("ServerErrorDescription"));
    ASSERT_NE(error.partialErrorsByItemID(), nullptr);
    EXPECT_EQ(error.partialErrorsByItemID()->at(id).code(), CKError::Code::serverRecordChanged);
    EXPECT_EQ(inner.partialErrorsByItemID(), nullptr);
}
