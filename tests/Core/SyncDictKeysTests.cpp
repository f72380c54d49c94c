/*
 * Checks that an overwritten key is listed once, and sorts the keys so the result holds in any
 * order.
 */
#include "Core/SyncDict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST(SyncDictKeys, EveryKeyOnce) {
    SyncDict<std::string, int> dict;
    EXPECT_TRUE(dict.keys().empty());
    dict.set("b", 1);
    dict.set("a", 2);
    dict.set("b", 3);
    auto keys = dict.keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
}
