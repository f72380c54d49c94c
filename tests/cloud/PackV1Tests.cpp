/*
 * Decodes small JSON indexes and checks the entries they give, or the TextError that rejects the
 * whole index.
 */
#include "Core/TextError.h"
#include "cloud/PackV1.h"

#include <gtest/gtest.h>

TEST(PackV1Index, DecodesEntriesByObjectId) {
    // Type 3 decodes to blob and 1 to commit; the order of members is free and the unknown crc is
    // dropped.
    std::string json = R"({"aaa":{"type":3,"size":5,"offset":10},"bbb":{"offset":0,"size":0,"type":1,"crc":7}})";
    PackV1::Index index = PackV1::decodeIndex(byteView(json));
    EXPECT_EQ(index, (PackV1::Index{{"aaa", {ObjectType::blob, 5, 10}}, {"bbb", {ObjectType::commit, 0, 0}}}));
    EXPECT_TRUE(PackV1::decodeIndex(byteView("{}")).empty());
}

TEST(PackV1Index, EntriesMustBeComplete) {
    // Each text has one fault: a member left out, type 5, a wrong kind of value, or a missing
    // closing brace.
    const char* cases[] = {
        R"({"aaa":{"type":3,"size":5}})",
        R"({"aaa":{"type":3,"offset":5}})",
        R"({"aaa":{"size":3,"offset":5}})",
        R"({"aaa":{"type":5,"size":5,"offset":10}})",
        R"({"aaa":{"type":3,"size":5.5,"offset":10}})",
        R"({"aaa":{"type":3,"size":5,"offset":"10"}})",
        R"({"aaa":{"type":3,"size":5,"offset":null}})",
        R"({"aaa":null})",
        R"([])",
        R"({"aaa":{"type":3,"size":5,"offset":10})",
    };
    for (const char* json : cases) EXPECT_THROW(PackV1::decodeIndex(byteView(json)), TextError) << json;
}
