/*
 * Covers UTF-8 validation, the split of an object's text into header and body, and the walk over
 * header lines. Validation is tried with each sequence at many positions, while the two splitting
 * functions are pinned down by their edge cases: no blank line, empty text and invalid bytes.
 */
#include "Core/ObjectText.h"

#include <gtest/gtest.h>

#include <string>

TEST(ObjectText, ValidUTF8AtEveryAlignment) {
    struct Case {
        const char* why;
        std::string sequence;
        bool valid;
    };
    const Case cases[] = {
        {"ASCII", "plain", true},
        {"two bytes", "\xc3\xa9", true},
        {"three bytes", "\xe2\x82\xac", true},
        {"four bytes", "\xf0\x9f\x98\x80", true},
        {"largest code point", "\xf4\x8f\xbf\xbf", true},
        {"zero byte", std::string(1, '\0'), true},
        {"stray continuation", "\x80", false},
        {"lead without continuation", "\xc3", false},
        {"lead followed by ASCII",
         "\xc3"
         "a",
         false},
        {"overlong two bytes", "\xc1\xbf", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"overlong four bytes", "\xf0\x80\x80\xaf", false},
        {"surrogate", "\xed\xb0\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"five-byte lead", "\xf8\x88\x80\x80\x80", false},
        {"byte ff", "\xff", false},
    };
    for (const auto& c : cases) {
        // Moving the sequence through 18 start positions puts it across 8- and 16-byte boundaries,
        // where code that checks a block at a time could go wrong. With nothing after it, a
        // cut-off sequence ends the text.
        for (std::size_t before = 0; before < 18; ++before) {
            for (std::size_t after : {0, 1, 9}) {
                std::string text = std::string(before, 'a') + c.sequence + std::string(after, 'b');
                EXPECT_EQ(isValidUTF8(text), c.valid) << c.why << " after " << before << " bytes";
            }
        }
    }
    EXPECT_TRUE(isValidUTF8(""));
}

TEST(ObjectText, HeaderAndBodySplitAtFirstBlankLine) {
    auto parts = splitHeaderAndBody("a b\nc d\n\nbody\n\nmore");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->header, "a b\nc d");
    EXPECT_EQ(parts->body, "body\n\nmore");
    EXPECT_FALSE(splitHeaderAndBody("a b\nc d\n").has_value());
    // The split itself would succeed here; the invalid byte in the body is what makes the result
    // empty.
    EXPECT_FALSE(splitHeaderAndBody("a b\n\n\xff").has_value());
    // Two line feeds alone are a valid split into two empty parts, distinct from no split.
    auto empty = splitHeaderAndBody("\n\n");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->header, "");
    EXPECT_EQ(empty->body, "");
}

TEST(ObjectText, HeaderLinesSplitAtEveryLineFeed) {
    std::vector<std::string> seen;
    forEachHeaderLine("one\n two\n\nthree", [&](std::string_view line) { seen.emplace_back(line); });
    EXPECT_EQ(seen, (std::vector<std::string>{"one", " two", "", "three"}));
    seen.clear();
    // Empty text yields no line at all, although an empty line between others is reported.
    forEachHeaderLine("", [&](std::string_view line) { seen.emplace_back(line); });
    EXPECT_TRUE(seen.empty());
}
