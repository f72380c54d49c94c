/*
 * Pins down the exact output of escapedText: a table for the default call, then calls that choose
 * the extra escapes.
 */
#include "platform/text/EscapedText.h"

#include <gtest/gtest.h>

TEST(EscapedText, ControlsSeparatorsAndBrokenBytesAreEscapedLettersStay) {
    struct Case {
        const char* why;
        std::string text;
        std::string escaped;
    };
    // The text with a NUL passes its length, 9, because a plain literal would end at the NUL. Some
    // literals are split because a hex escape takes every hex digit after it: "\x80b" would be
    // read as one number.
    const Case cases[] = {
        {"plain ASCII", "git-upload-pack /demo", "git-upload-pack /demo"},
        {"letters of other scripts", "Grüße Ωμέγα 名前 😀", "Grüße Ωμέγα 名前 😀"},
        {"short escapes", std::string("a\0b\tc\nd\re", 9), "a\\0b\\tc\\nd\\re"},
        {"other C0 controls and DEL", "\x01\x1b[2J\x7f", "\\u{1}\\u{1b}[2J\\u{7f}"},
        {"C1 controls", "\xc2\x85\xc2\x9b", "\\u{85}\\u{9b}"},
        {"line and paragraph separators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "a\\u{2028}b\\u{2029}"},
        {"bidirectional controls",
         "\xe2\x80\xae"
         "abc\xe2\x81\xa6",
         "\\u{202e}abc\\u{2066}"},
        {"a lone continuation byte",
         "a\x80"
         "b",
         "a\\x{80}b"},
        {"an overlong slash", "\xc0\xaf", "\\x{c0}\\x{af}"},
        {"a surrogate", "\xed\xa0\x80", "\\x{ed}\\x{a0}\\x{80}"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\x{f4}\\x{90}\\x{80}\\x{80}"},
        {"a sequence cut at the end", "ok\xe2\x82", "ok\\x{e2}\\x{82}"},
        {"a backslash", "a\\b", "a\\\\b"},
        {"quotes stay by default", "\"it's\"", "\"it's\""},
        {"empty", "", ""},
    };
    for (const Case& test : cases) EXPECT_EQ(escapedText(test.text), test.escaped) << test.why;
}

TEST(EscapedText, ExtrasChooseBackslashAndQuotes) {
    EXPECT_EQ(escapedText("a\\u{1}\n", escapeNothingMore), "a\\u{1}\\n");
    EXPECT_EQ(escapedText("say \"it's\" \\", escapeBackslash | escapeQuotes), "say \\\"it\\'s\\\" \\\\");
}
