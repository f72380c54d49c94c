/*
 * Checks that walking a commit history along first parents gives the same list whatever the piece
 * size. Each case is walked in pieces of 1, 2 and 100, with the ids appended to one list until
 * next returns false.
 */
#include "cloud/FirstParentWalk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Ids = std::vector<std::string>;

TEST(FirstParentWalk, PiecesAddUpToTheWholeWalk) {
    struct Case {
        const char* what;
        CommitMap commits;
        std::string start;
        Ids history;
    };
    const std::vector<Case> cases = {
        {"a line to its root", {{"c", {"t", {"b"}}}, {"b", {"t", {"a"}}}, {"a", {"t", {}}}}, "c", {"c", "b", "a"}},
        {"a merge follows its first parent",
         {{"m", {"t", {"b", "x"}}}, {"x", {"t", {"a"}}}, {"b", {"t", {"a"}}}, {"a", {"t", {}}}},
         "m",
         {"m", "b", "a"}},
        {"ends at a parent the outline lacks", {{"c", {"t", {"b"}}}, {"b", {"t", {"gone"}}}}, "c", {"c", "b"}},
        {"stops before coming back",
         {{"c", {"t", {"b"}}}, {"b", {"t", {"a"}}}, {"a", {"t", {"c"}}}},
         "c",
         {"c", "b", "a"}},
        {"a commit that is its own parent", {{"c", {"t", {"c"}}}}, "c", {"c"}},
        {"an unknown start", {{"c", {"t", {}}}}, "z", {}},
        {"an empty start", {{"c", {"t", {}}}}, "", {}},
    };
    for (const Case& test : cases) {
        for (std::size_t piece : {1u, 2u, 100u}) {
            FirstParentWalk walk(test.commits, test.start);
            Ids ids;
            std::size_t steps = 0;
            while (walk.next(ids, piece)) {
                // True promises a full piece. For c, b, a in pieces of 2, the first call adds two
                // ids; the second adds only one and must return false.
                ASSERT_EQ(ids.size(), ++steps * piece) << test.what;
                // Bounds the loop, so a walk caught in a parent cycle fails instead of hanging.
                ASSERT_LT(steps, 10u) << test.what;
            }
            EXPECT_TRUE(walk.ended());
            EXPECT_EQ(ids, test.history) << test.what << ", pieces of " << piece;
            // An ended walk adds nothing.
            EXPECT_FALSE(walk.next(ids, piece));
            EXPECT_EQ(ids, test.history);
        }
    }
}

} // namespace
