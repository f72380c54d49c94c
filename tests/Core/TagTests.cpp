/*
 * Pins how the tag parser turns the text of a tag object into fields, and which message it gives
 * for each kind of malformed text. The tests glue header lines together from shared constants,
 * hand them over as a byte view next to a separately chosen id, and compare the fields or the
 * error. Malformed texts go through parseError, which gives the message to compare with a table.
 * The last test checks that equality and hash react to a change in each field.
 */
#include "Core/Tag.h"
#include "Core/TextError.h"
#include "support/ParseError.h"

#include <gtest/gtest.h>

namespace {

// Paired with many different texts below, so parsing must not compare the id with a hash of the
// content.
const std::string tagID = "89abcdef0123456789abcdef0123456789abcdef";
const std::string targetA = "1111111111111111111111111111111111111111";
const std::string targetB = "2222222222222222222222222222222222222222";
// Carries its own newline. One more "\n" right after it therefore makes the blank line that ends
// the headers.
const std::string taggerLine = "tagger Tina Tagger <tina@example.com> 1700000200 +0100\n";

} // namespace

TEST(Tag, ParsesFields) {
    std::string text = "object " + targetA + "\ntype commit\ntag v1.0\n" + taggerLine + "\nRelease 1.0\n";
    Tag tag(tagID, byteView(text));
    EXPECT_EQ(tag.id, tagID);
    EXPECT_EQ(tag.target, targetA);
    EXPECT_EQ(tag.type, ObjectType::commit);
    EXPECT_EQ(tag.tagger.name, "Tina Tagger");
    EXPECT_EQ(tag.tagger.email, "tina@example.com");
    // The zone does not shift the instant: +0100 adds no 3600 seconds to the number in the text.
    EXPECT_EQ(tag.tagger.timestamp->time_since_epoch().count(), 1700000200.0);
    EXPECT_EQ(tag.body, "Release 1.0\n");
}

TEST(Tag, TypesAreTheSixNames) {
    const std::pair<const char*, ObjectType> types[] = {
        {"commit", ObjectType::commit}, {"tree", ObjectType::tree},          {"blob", ObjectType::blob},
        {"tag", ObjectType::tag},       {"ofs_delta", ObjectType::ofsDelta}, {"ref_delta", ObjectType::refDelta},
    };
    for (const auto& [name, type] : types) {
        // There is no "tag" line here, so a missing tag name alone is no error.
        std::string text = "object " + targetA + "\ntype " + name + "\n" + taggerLine + "\n";
        EXPECT_EQ(Tag(tagID, byteView(text)).type, type) << name;
    }
}

// For a repeated object line the last one wins, unlike a repeated tagger, which is an error in the
// table of failures.
TEST(Tag, LaterObjectLineReplacesEarlier) {
    std::string text = "object " + targetA + "\nobject " + targetB + "\ntype blob\n" + taggerLine + "\n";
    EXPECT_EQ(Tag(tagID, byteView(text)).target, targetB);
}

TEST(Tag, SignatureInBodyAndUnknownHeadersKept) {
    // The signature holds a blank line of its own. Only the first blank line of the whole text may
    // end the headers, or the body would lose its start.
    std::string body = "message\n-----BEGIN PGP SIGNATURE-----\n\nabc\n-----END PGP SIGNATURE-----\n";
    // An unknown header and the indented line after it must pass without disturbing type or body.
    // Their values are not read back here.
    std::string text = "object " + targetA + "\ntype tree\ntag t\n" + taggerLine + "extra value\n more\n\n" + body;
    Tag tag(tagID, byteView(text));
    EXPECT_EQ(tag.type, ObjectType::tree);
    EXPECT_EQ(tag.body, body);
}

TEST(Tag, Failures) {
    const std::string object = "object " + targetA + "\n";
    struct Case {
        const char* why;
        std::string text;
        // A message ending in a space is a prefix that the loop completes with tagID. Others are
        // compared as they stand.
        std::string message;
    };
    // Apart from the last, the rows aim at one fault each. The last has two, no type and an
    // unusable tagger, and fixes the order of the checks: the type is reported first.
    const Case cases[] = {
        {"no blank line", object + "type commit\n" + taggerLine, "Corrupted tag object "},
        {"not UTF-8", object + "type commit\n" + taggerLine + "\n\x80", "Corrupted tag object "},
        {"type error", object + "type error\n" + taggerLine + "\n", "Invalid tag "},
        {"type in capitals", object + "type Commit\n" + taggerLine + "\n", "Invalid tag "},
        {"no object line", "type commit\n" + taggerLine + "\n", "Invalid tag "},
        {"no type line", object + taggerLine + "\n", "Invalid tag "},
        {"object id in upper case", "object " + std::string(40, 'A') + "\ntype commit\n" + taggerLine + "\n",
         "Invalid tag "},
        {"line without space", object + "type commit\nnospace\n" + taggerLine + "\n", "Invalid tag "},
        {"two taggers", object + "type commit\n" + taggerLine + taggerLine + "\n", "Multiple taggers on tag "},
        {"no tagger", object + "type commit\ntag v1\n\n", "Invalid email in commit object"},
        {"bad tagger", object + "type commit\ntagger nobody\n\n", "Invalid email in commit object"},
        {"missing type decided before the tagger", object + "tagger nobody\n\n", "Invalid tag "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string expected = c.message;
        if (expected.back() == ' ') expected += tagID;
        EXPECT_EQ(parseError<Tag>(tagID, c.text), expected);
    }
}

// A tagger line with nothing after the space leaves the tagger unset, so the next one does not
// count as a second.
TEST(Tag, EmptyFirstTaggerAllowsASecond) {
    std::string text = "object " + targetA + "\ntype commit\ntagger \n" + taggerLine + "\n";
    EXPECT_EQ(Tag(tagID, byteView(text)).tagger.name, "Tina Tagger");
}

TEST(Tag, EqualityAndHash) {
    std::string text = "object " + targetA + "\ntype commit\n" + taggerLine + "\nm";
    Tag base(tagID, byteView(text));
    EXPECT_EQ(base, Tag(tagID, byteView(text)));
    // Five copies, each changed in a different field, so a field left out of the comparison or the
    // hash makes one round fail.
    std::vector<Tag> changed(5, base);
    changed[0].id = targetB;
    changed[1].target = targetB;
    changed[2].type = ObjectType::tree;
    changed[3].tagger.email = "x";
    changed[4].body = "n";
    for (const auto& other : changed) {
        EXPECT_NE(other, base);
        EXPECT_NE(std::hash<Tag>{}(other), std::hash<Tag>{}(base));
    }
}
