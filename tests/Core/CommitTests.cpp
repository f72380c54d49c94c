#include "Core/Commit.h"
#include "Core/TextError.h"

#include <gtest/gtest.h>

namespace {

const std::string commitID = "0123456789abcdef0123456789abcdef01234567";
const std::string treeID = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
const std::string parentA = "1111111111111111111111111111111111111111";
const std::string parentB = "2222222222222222222222222222222222222222";

}  // namespace

TEST(Commit, ParsesFieldsInOrder) {
    std::string text = "tree " + treeID + "\nparent " + parentA + "\nparent " + parentB +
                       "\nauthor Ann Author <ann@example.com> 1700000000 +0200"
                       "\ncommitter Carl <carl@example.com> 1700000100 -0500"
                       "\n\nSubject line\n\nMore text\n";
    Commit commit(commitID, byteView(text));
    EXPECT_EQ(commit.id, commitID);
    EXPECT_EQ(commit.treeId, treeID);
    EXPECT_EQ(commit.parentIds, (std::vector<std::string>{parentA, parentB}));
    EXPECT_EQ(commit.author.name, "Ann Author");
    EXPECT_EQ(commit.author.email, "ann@example.com");
    ASSERT_TRUE(commit.author.timestamp.has_value());
    EXPECT_EQ(commit.author.timestamp->time_since_epoch().count(), 1700000000.0);
    EXPECT_EQ(commit.committer.name, "Carl");
    EXPECT_EQ(commit.committer.timestamp->time_since_epoch().count(), 1700000100.0);
    EXPECT_EQ(commit.body, "Subject line\n\nMore text\n");
    EXPECT_EQ(commit.title(), "Subject line");
}

TEST(Commit, WithoutBlankLineIsCorrupted) {
    std::string text = "tree " + treeID + "\nauthor A <a@b> 1 +0000\ncommitter A <a@b> 1 +0000\n";
    try {
        Commit(commitID, byteView(text));
        FAIL() << "parsed";
    } catch (const TextError& error) {
        EXPECT_STREQ(error.what(), ("Corrupted commit object " + commitID).c_str());
    }
}
