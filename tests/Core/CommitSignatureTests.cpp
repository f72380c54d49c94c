/*
 * Checks how a line of name, bracketed email, seconds and zone is split, which lines are refused,
 * and what equality and hashing cover. Faulty brackets throw a TextError, whereas seconds that
 * can't be read, or that no zone follows, only leave the timestamp empty. The table therefore
 * holds the expected seconds as an optional.
 */
#include "Core/CommitSignature.h"
#include "Core/TextError.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <limits>

TEST(CommitSignature, ReadsGitForm) {
    struct Case {
        const char* why;
        std::string line;
        std::string name;
        std::string email;
        std::optional<double> seconds;
    };
    // One character on each side of the brackets is dropped whatever it is, and a UTF-8 sequence
    // counts as one. So "Ann<a@x>" gives "An", and the two-byte character after the bracket is
    // passed over before the 7 is read.
    const Case cases[] = {
        {"git's form with a zone", "A U Thor <author@example.com> 1700000000 +0200", "A U Thor", "author@example.com",
         1700000000.0},
        {"fraction kept", "A <a@x> 1700000000.25 +0000", "A", "a@x", 1700000000.25},
        {"negative seconds", "A <a@x> -5 +0000", "A", "a@x", -5.0},
        {"zero seconds", "A <a@x> 0 +0000", "A", "a@x", 0.0},
        {"no zone: no timestamp", "A <a@x> 1700000000", "A", "a@x", std::nullopt},
        {"ends at the bracket", "A <a@x>", "A", "a@x", std::nullopt},
        {"ends one after the bracket", "A <a@x> ", "A", "a@x", std::nullopt},
        {"seconds not a number", "A <a@x> soon +0000", "A", "a@x", std::nullopt},
        {"seconds with trailing letters", "A <a@x> 12abc +0000", "A", "a@x", std::nullopt},
        {"seconds not finite", "A <a@x> inf +0000", "A", "a@x", std::nullopt},
        {"seconds not a number value", "A <a@x> nan +0000", "A", "a@x", std::nullopt},
        {"seconds out of range", "A <a@x> 1" + std::string(400, '0') + " +0000", "A", "a@x", std::nullopt},
        {"two spaces after the bracket", "A <a@x>  1 +0000", "A", "a@x", std::nullopt},
        {"no space before the bracket loses a character", "Ann<a@x> 1 +0000", "An", "a@x", 1.0},
        {"multi-byte last character removed whole", "Zo\xc3\xab<z@x> 1 +0000", "Zo", "z@x", 1.0},
        {"multi-byte character after the bracket skipped whole",
         "A <a@x>\xc3\xa9"
         "7 +0000",
         "A", "a@x", 7.0},
        {"no name", "<a@x> 3 +0000", "", "a@x", 3.0},
        {"empty email", "A <> 3 +0000", "A", "", 3.0},
        {"later brackets belong to the rest", "A <a@x> 4 +0000 <b> x", "A", "a@x", 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CommitSignature signature(c.line);
        EXPECT_EQ(signature.name, c.name);
        EXPECT_EQ(signature.email, c.email);
        // ASSERT, because the next lines would read an empty optional if only the expected side
        // had a value.
        ASSERT_EQ(signature.timestamp.has_value(), c.seconds.has_value());
        if (c.seconds) {
            // Exact comparison works for the fraction too: .25 is a power of two, so the double
            // holds it without rounding.
            EXPECT_EQ(signature.timestamp->time_since_epoch().count(), *c.seconds);
        }
    }
}

TEST(CommitSignature, InvalidLines) {
    // In the last line a closing bracket stands before an otherwise good pair, which is enough to
    // refuse it.
    const std::string lines[] = {
        "", "A a@x 1 +0000", "A <a@x 1 +0000", "A a@x> 1 +0000", "A >a@x< 1 +0000", "A > B <c@x> 1 +0000",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        auto error = thrown<TextError>([&] { CommitSignature signature(line); });
        if (!error) {
            ADD_FAILURE() << "parsed";
        } else {
            EXPECT_STREQ(error->what(), "Invalid email in commit object");
        }
    }
}

TEST(CommitSignature, EqualityComparesTimestamps) {
    CommitSignature a("A <a@x> 1 +0000"), b("A <a@x> 1 -0700"), c("A <a@x> 2 +0000"), d("A <a@x>");
    EXPECT_EQ(a, b); // the zone is not kept
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    // Unreadable seconds and no seconds at all both leave the timestamp empty, so they compare
    // equal.
    EXPECT_EQ(d, CommitSignature("A <a@x> x"));
    EXPECT_EQ(std::hash<CommitSignature>{}(a), std::hash<CommitSignature>{}(b));
    EXPECT_NE(std::hash<CommitSignature>{}(a), std::hash<CommitSignature>{}(d));
}
