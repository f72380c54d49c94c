/*
 * Checks the JSON forms of an outline: RepositoryMetaV2, which is written and read, and
 * RepositoryMetaV1, which is read and converted. Decoding takes a view, bytes it owns and may work
 * on in place, or a JSONPieces that hands out the text bit by bit, and moveInto then puts the
 * result into a Repository. The failure helpers run a document through all three ways and expect
 * the same message from each. Most documents are built by v2With, which swaps a single member of
 * an empty outline.
 */
#include "Core/TextError.h"
#include "cloud/JSONDecoding.h"
#include "cloud/RepositoryMeta.h"
#include "support/TreeOutline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

using ::testing::HasSubstr;

namespace {

const std::string c1(40, '1'), c2(40, '2'), t1(40, 'a'), t2(40, 'b'), b1(40, 'c'), g1(40, 'd');

// Holds the values most likely to get lost: both ends of the 64-bit range, a size of zero, a ref
// name beyond ASCII, and a tree that lists the same blob twice, which must stay two entries.
Repository sampleRepository() {
    Repository repository;
    repository.refs = {{"refs/heads/master", c2}, {"refs/tags/v1", g1}, {"refs/tags/caf\xC3\xA9", c1}};
    repository.tags = {{g1, {c2, ObjectType::commit}}};
    repository.commits = {{c1, {t1, {}}}, {c2, {t2, {c1}}}};
    repository.trees = {{t1, treeOutline({}, {b1})}, {t2, treeOutline({t1}, {b1, b1})}};
    repository.blobs = {
        {b1, 12}, {c1, std::numeric_limits<std::int64_t>::max()}, {c2, std::numeric_limits<std::int64_t>::min()}};
    repository.packs = {{"111", 300}, {"222", 0}};
    return repository;
}

// The braces fill the members by position, so the order here has to follow the order in which
// RepositoryMetaV2 declares them.
RepositoryMetaV2 metaOf(const Repository& repository) {
    return {repository.refs, repository.tags, repository.commits, repository.trees, repository.blobs, repository.packs};
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Also the exact text the writer gives for an empty Repository, so the order of the members
// matters here.
const char* emptyV2 = R"({"refs":{},"tags":{},"commits":{},"trees":{},"blobs":{},"packs":{}})";

/// An empty version-2 document with one member replaced, or removed when the value is empty.
std::string v2With(const std::string& key, const std::string& value) {
    // The value goes in as raw text, unchecked, so a test can pass broken JSON or even close the
    // member and add another one after it.
    std::string json = "{";
    for (const char* name : {"refs", "tags", "commits", "trees", "blobs", "packs"}) {
        std::string member = name == key ? value : "{}";
        if (member.empty()) continue;
        // The length exceeds one only after a member was added, so leaving out "refs", the first
        // one, gives no leading comma.
        if (json.size() > 1) json += ",";
        json += "\"" + std::string(name) + "\":" + member;
    }
    return json + "}";
}

/// A text handed out in pieces of one length (the last one shorter).
class Pieces final : public JSONPieces {
public:
    // Keeps only a view, so the text passed in must outlive the object. The length must be above
    // zero, or the first piece would already be empty.
    Pieces(std::string_view text, std::size_t length) : text(text), length(length) {}
    // With length 5, "abcdefg" comes out as "abcde", then "fg", then an empty view on each further
    // call. The object is used up by one decoding, so each decoding needs a new one.
    ByteView next() override {
        std::string_view piece = text.substr(0, length);
        text.remove_prefix(piece.size());
        return byteView(piece);
    }

private:
    std::string_view text;
    std::size_t length;
};

// Returns "decoded" when nothing was thrown, which tests use to tell success from a message.
// Exceptions other than TextError pass through and fail the test.
template <typename Decode>
std::string failureOf(Decode decode) {
    try {
        decode();
    } catch (const TextError& error) {
        return error.what();
    }
    return "decoded";
}

/// The failure text of a document, which reading from a view, reading in place and reading in
/// pieces (cut everywhere, and every few bytes) agree on.
template <typename Meta>
std::string failureOfEveryReader(std::string_view json) {
    std::string fromView = failureOf([&] { Meta::decode(byteView(json)); });
    // The temporary Bytes selects the overload that takes over its input, which may change the
    // text while reading it. The original stays intact for the readers that follow.
    std::string inPlace = failureOf([&] { Meta::decode(toBytes(json)); });
    EXPECT_EQ(fromView, inPlace) << json;
    // Length 1 puts a cut between any two bytes, also inside escapes and multi-byte characters.
    // Length 5 makes cuts fall at shifting places within tokens.
    for (std::size_t length : {1, 5}) {
        Pieces pieces(json, length);
        EXPECT_EQ(failureOf([&] { Meta::decode(pieces); }), fromView) << length << " " << json;
    }
    return fromView;
}

std::string decodeFailure(std::string_view json) { return failureOfEveryReader<RepositoryMetaV2>(json); }

std::string decodeFailureV1(std::string_view json) { return failureOfEveryReader<RepositoryMetaV1>(json); }

} // namespace

TEST(RepositoryMetaV2, RoundTripKeepsEveryField) {
    Repository repository = sampleRepository();
    Bytes json = RepositoryMetaV2::encode(repository);
    RepositoryMetaV2 decoded = RepositoryMetaV2::decode(ByteView(json));
    EXPECT_EQ(decoded, metaOf(repository));
    // A copy is given away here, since this overload consumes its argument.
    EXPECT_EQ(RepositoryMetaV2::decode(Bytes(json)), decoded);

    Repository target;
    target.metaSize = 77;
    // Empties decoded into the target, so the checks below compare with the source repository and
    // not with decoded.
    std::move(decoded).moveInto(target);
    EXPECT_EQ(target.refs, repository.refs);
    EXPECT_EQ(target.tags, repository.tags);
    EXPECT_EQ(target.commits, repository.commits);
    EXPECT_EQ(target.trees, repository.trees);
    EXPECT_EQ(target.blobs, repository.blobs);
    EXPECT_EQ(target.packs, repository.packs);
    EXPECT_EQ(target.metaSize, 77);
}

TEST(RepositoryMetaV2, PiecesCutAnywhereDecodeAsTheWholeText) {
    Repository repository = sampleRepository();
    // The literal has eight characters before its terminator, so a length of nine includes the
    // terminator and the value ends in a second NUL. Both must survive as escapes that a cut can
    // split.
    repository.refs["refs/heads/quote\"back\\slash"] = std::string("nul\0and\x1f", 9);
    std::string json = text(RepositoryMetaV2::encode(repository));
    // Position 1 is just after the opening brace. The writer gives no spaces, fractions or nulls,
    // so this unknown member brings them in, and the cuts fall in ignored values and white space
    // too.
    json.insert(1, " \"extra\" : [ 1.5 , { \"x\" : null } , true , -7 ] ,\n");
    RepositoryMetaV2 whole = RepositoryMetaV2::decode(byteView(json));
    EXPECT_EQ(whole, metaOf(repository));
    // Tries each length from 1 to 12, then 109, 206 and so on. Short pieces cut tokens the most,
    // while the long steps keep the number of decodings small.
    for (std::size_t length = 1; length <= json.size(); length += length < 12 ? 1 : 97) {
        Pieces pieces(json, length);
        EXPECT_EQ(RepositoryMetaV2::decode(pieces), whole) << length;
    }
}

TEST(RepositoryMetaV2, WriterIsCompact) {
    Repository repository = sampleRepository();
    std::string json = text(RepositoryMetaV2::encode(repository));
    // The sample has no white space in its own names and values, so any found here would come from
    // the writer.
    EXPECT_EQ(json.find_first_of(" \n\r\t"), std::string::npos) << json;
    EXPECT_THAT(json, HasSubstr(R"("tags":{")" + g1 + R"(":{"target":")" + c2 + R"(","type":1}})"));
    EXPECT_THAT(json, HasSubstr(R"(")" + c2 + R"(":{"tree":")" + t2 + R"(","parents":[")" + c1 + R"("]})"));
    EXPECT_EQ(text(RepositoryMetaV2::encode(Repository())), emptyV2);
}

TEST(RepositoryMetaV2, SameOutlineSavedTwiceDecodesEqual) {
    Repository first = sampleRepository();
    // Equal maps may list their entries in different orders, so the two texts need not match byte
    // for byte. That is why the decoded outlines are compared and not the JSON.
    Repository second;
    // Built in another order and with another bucket count, so members may come out in another order.
    second.blobs.reserve(1000);
    for (auto it = first.blobs.begin(); it != first.blobs.end(); ++it) second.blobs.insert(*it);
    second.refs = first.refs;
    second.tags = first.tags;
    second.commits = first.commits;
    second.trees = first.trees;
    second.packs = first.packs;
    EXPECT_EQ(RepositoryMetaV2::decode(RepositoryMetaV2::encode(first)),
              RepositoryMetaV2::decode(RepositoryMetaV2::encode(second)));
}

TEST(RepositoryMetaV2, AllMembersEmptyDecodesToEmptyOutline) {
    EXPECT_EQ(RepositoryMetaV2::decode(byteView(emptyV2)), RepositoryMetaV2{});
}

TEST(RepositoryMetaV2, EveryMemberIsRequired) {
    // An empty value makes v2With leave the member out. A missing map is an error and is not read
    // as an empty one.
    for (const char* key : {"refs", "tags", "commits", "trees", "blobs", "packs"}) {
        EXPECT_THAT(decodeFailure(v2With(key, "")), HasSubstr("lacks the key \"" + std::string(key) + "\"")) << key;
    }
    // The same rule holds inside the entries, and the message names the type that lacks the key.
    EXPECT_THAT(decodeFailure(v2With("tags", R"({"x":{"target":"y"}})")),
                HasSubstr("PartialTag lacks the key \"type\""));
    EXPECT_THAT(decodeFailure(v2With("commits", R"({"x":{"tree":"y"}})")), HasSubstr("\"parents\""));
    EXPECT_THAT(decodeFailure(v2With("trees", R"({"x":{"blobs":[]}})")), HasSubstr("\"trees\""));
}

// The numbers 0 to 4, 6 and 7 are types, while 5 lies within that range and is none, so a check of
// the bounds alone would not do. The value 256 would turn into a valid 0 if it were cut to eight
// bits before the check, and 1.0 and 1e0 are refused although they equal 1.
TEST(RepositoryMetaV2, TagTypeMustBeAnObjectTypeNumber) {
    struct Case {
        const char* type;
        bool decodes;
        ObjectType expected;
    } cases[] = {
        {"0", true, ObjectType::error},
        {"1", true, ObjectType::commit},
        {"4", true, ObjectType::tag},
        {"6", true, ObjectType::ofsDelta},
        {"7", true, ObjectType::refDelta},
        {"5", false, {}},
        {"8", false, {}},
        {"-1", false, {}},
        {"256", false, {}},
        {"1.0", false, {}},
        {"1e0", false, {}},
        {"\"1\"", false, {}},
        {"null", false, {}},
        {"true", false, {}},
        {"18446744073709551615", false, {}},
    };
    for (const auto& c : cases) {
        std::string json = v2With("tags", R"({"x":{"target":"y","type":)" + std::string(c.type) + "}}");
        if (c.decodes) {
            EXPECT_EQ(RepositoryMetaV2::decode(byteView(json)).tags.at("x").type, c.expected) << c.type;
        } else {
            EXPECT_NE(decodeFailure(json), "decoded") << c.type;
        }
    }
    EXPECT_THAT(decodeFailure(v2With("tags", R"({"x":{"target":"y","type":5}})")),
                HasSubstr("\"type\" of PartialTag is no object type number"));
}

// One bad value anywhere must fail the whole decoding; no entry is skipped or replaced by a
// default. The size 9223372036854775808 is one more than a signed 64-bit integer holds, and must
// be refused and not wrapped or rounded.
TEST(RepositoryMetaV2, WrongTypesFailTheWholeDocument) {
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {
        {"refs", R"({"refs/heads/master":1})"},
        {"refs", R"({"refs/heads/master":null})"},
        {"refs", "[]"},
        {"refs", "null"},
        {"tags", R"({"x":{"target":1,"type":1}})"},
        {"tags", R"({"x":null})"},
        {"commits", R"({"x":{"tree":"a","parents":"b"}})"},
        {"commits", R"({"x":{"tree":"a","parents":[1]}})"},
        {"commits", R"({"x":{"tree":"a","parents":[null]}})"},
        {"commits", R"({"x":{"tree":"a","parents":[["b"]]}})"},
        {"commits", R"({"x":{"tree":null,"parents":[]}})"},
        {"trees", R"({"x":{"trees":{},"blobs":[]}})"},
        {"trees", R"({"x":{"trees":[],"blobs":[{}]}})"},
        {"blobs", R"({"x":"12"})"},
        {"blobs", R"({"x":1.5})"},
        {"blobs", R"({"x":1e3})"},
        {"blobs", R"({"x":9223372036854775808})"},
        {"blobs", R"({"x":false})"},
        {"packs", R"({"abc":null})"},
        {"packs", R"({"abc":[]})"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(decodeFailure(v2With(c.key, c.value)), HasSubstr("JSON decoding error")) << c.key << " " << c.value;
    }
    // The message names the member, the type it belongs to, what was found and what was expected.
    EXPECT_THAT(decodeFailure(v2With("blobs", R"({"x":1.5})")),
                HasSubstr("a member of \"blobs\" of RepositoryMetaV2 is a number that is no integer, not an integer"));
    EXPECT_THAT(decodeFailure(v2With("commits", R"({"x":{"tree":"a","parents":[1]}})")),
                HasSubstr("an element of \"parents\" of PartialCommit is an integer, not a string"));
}

TEST(RepositoryMetaV2, DocumentsThatAreNoJSONObjectFail) {
    // Text after the closing brace fails as well, even behind a NUL byte, so a reader must not
    // take NUL for the end. The cut at 30 characters falls right after the name "commits", before
    // its colon.
    const std::string cases[] = {
        "",
        "[]",
        "null",
        "\"text\"",
        std::string(emptyV2) + "{}",
        std::string(emptyV2) + ",",
        std::string(emptyV2).substr(0, 30),
        std::string(emptyV2) + std::string(1, '\0') + "junk",
        R"({"refs":{},"tags":{},"commits":{},"trees":{},"blobs":{},"packs":{},})",
        R"({"refs":{"a":"\u00"},"tags":{},"commits":{},"trees":{},"blobs":{},"packs":{}})",
        R"({"refs":{"a":"b"/*c*/},"tags":{},"commits":{},"trees":{},"blobs":{},"packs":{}})",
        R"({"refs":{"a":"x)"
        "\xFF"
        R"("},"tags":{},"commits":{},"trees":{},"blobs":{},"packs":{}})",
        R"({"refs":{},"tags":{},"commits":{},"trees":{},"blobs":{"x":NaN},"packs":{}})",
    };
    for (const auto& json : cases) EXPECT_NE(decodeFailure(json), "decoded") << json;
    EXPECT_THAT(decodeFailure("[]"), HasSubstr("the document is a list, not an object"));
    // Bytes are counted from zero, so the text that ends after its brace fails at byte 1.
    EXPECT_THAT(decodeFailure("{"), HasSubstr("JSON syntax error at byte 1"));
}

TEST(RepositoryMetaV2, ExtraMembersAreIgnoredAtEveryLevel) {
    // Unknown members stand before, between and after the known ones, with nested lists and
    // objects as values. Skipping one must end exactly at its last byte, or the next known member
    // would be missed.
    std::string json = R"({"version":2,"refs":{"refs/heads/master":")" + c1 +
                       R"("},"extra":{"deep":[1,{"x":null},[true,"s"]]},"tags":{"g":{"target":")" + c1 +
                       R"(","note":[1,2],"type":1,"more":{}}},"commits":{")" + c1 + R"(":{"tree":")" + t1 +
                       R"(","parents":[],"author":"someone"}},"trees":{")" + t1 +
                       R"(":{"trees":[],"mode":null,"blobs":[]}},"blobs":{},"packs":{"111":5},"z":1.5})";
    RepositoryMetaV2 meta = RepositoryMetaV2::decode(byteView(json));
    EXPECT_EQ(RepositoryMetaV2::decode(toBytes(json)), meta);
    EXPECT_EQ(meta.refs, (RefMap{{"refs/heads/master", c1}}));
    EXPECT_EQ(meta.tags, (TagMap{{"g", {c1, ObjectType::commit}}}));
    EXPECT_EQ(meta.commits, (CommitMap{{c1, {t1, {}}}}));
    EXPECT_EQ(meta.trees, (TreeMap{{t1, {}}}));
    EXPECT_EQ(meta.packs, (SizeMap{{"111", 5}}));
}

TEST(RepositoryMetaV2, RepeatedKeyTakesTheLastValueWhole) {
    // The second "x" replaces the first one entirely, so t1 and b1 are gone. Within it the second
    // "blobs" replaces c1, leaving c2 and g1. Without emptying a list before it is read again, c1
    // would remain in front.
    std::string json = v2With("trees", R"({"x":{"trees":[")" + t1 + R"("],"blobs":[")" + b1 +
                                           R"("]},"x":{"trees":[],"blobs":[")" + c1 + R"("],"blobs":[")" + c2 +
                                           R"(",")" + g1 + R"("]}})");
    EXPECT_EQ(RepositoryMetaV2::decode(byteView(json)).trees, (TreeMap{{"x", treeOutline({}, {c2, g1})}}));
    // The value closes the first "refs" and opens a second one. The maps are not merged: "a" and
    // "b" vanish and only "c" is left.
    std::string twice = v2With("refs", R"({"a":"1","b":"2"},"refs":{"c":"3"})");
    EXPECT_EQ(RepositoryMetaV2::decode(byteView(twice)).refs, (RefMap{{"c", "3"}}));
    std::string listTwice = v2With("commits", R"({"x":{"tree":"t","parents":["a","b"],"parents":["c"]}})");
    EXPECT_EQ(RepositoryMetaV2::decode(byteView(listTwice)).commits.at("x").parents, std::vector<std::string>{"c"});
}

TEST(RepositoryMetaV2, NestingIsBounded) {
    // The extra member is one that the decoding ignores, so this shows that the bound also applies
    // to values that are skipped.
    auto nested = [](int depth) {
        return v2With("packs", "{}").insert(1, "\"extra\":" + std::string(depth, '[') + std::string(depth, ']') + ",");
    };
    EXPECT_NO_THROW(RepositoryMetaV2::decode(byteView(nested(400))));
    EXPECT_THAT(decodeFailure(nested(100000)), HasSubstr("nesting deeper than 512"));
}

TEST(RepositoryMetaV2, IdsAreKeptAsData) {
    // Keys of a map are taken as they stand, whether they look like a path, are empty or contain a
    // NUL. Only the entries of tree lists must have the form of an object id.
    std::string json = v2With("blobs", R"({"../../etc/passwd":1,"":2,"a\u0000b":3})");
    SizeMap blobs = RepositoryMetaV2::decode(byteView(json)).blobs;
    EXPECT_EQ(blobs.at("../../etc/passwd"), 1);
    EXPECT_EQ(blobs.at(""), 2);
    // The length is given because a string built from the bare literal would stop at the NUL and
    // become "a".
    EXPECT_EQ(blobs.at(std::string("a\0b", 3)), 3);
    EXPECT_EQ(RepositoryMetaV2::decode(toBytes(json)).blobs, blobs);
}

TEST(RepositoryMetaV2, AnEntryOfATreeListThatIsNoObjectIdFailsTheDocument) {
    // Each entry breaks the rule in its own way: 39 or 41 characters are one off the length of 40,
    // the upper-case letters have the right length but the wrong case, and "g" is the first letter
    // past the hexadecimal digits.
    const std::vector<std::string> bad = {"",          "x",           std::string(39, 'a'), std::string(41, 'a'),
                                          std::string(40, 'A'), std::string(39, 'a') + "g", "../../etc/passwd/../../etc/passwd/../../.."};
    for (const std::string& id : bad) {
        for (std::string list : {"trees", "blobs"}) {
            // The bad id follows a valid one, so checking the first entry of a list alone would
            // not catch it.
            std::string lists = list == "trees" ? R"("trees":[")" + t2 + R"(",")" + id + R"("],"blobs":[])"
                                                : R"("trees":[],"blobs":[")" + b1 + R"(",")" + id + R"("])";
            std::string json = v2With("trees", R"({")" + t1 + R"(":{)" + lists + "}}");
            EXPECT_EQ(decodeFailure(json), "JSON decoding error: an element of \"" + list +
                                               "\" of PartialTree is no object id of 40 lower-case hexadecimal digits")
                << json;
            // Version 1 keeps the same rule for its trees, but the message names its own type.
            std::string v1 = R"({"HEAD":"","refs":{},"tags":{},"commits":{},"trees":{")" + t1 + R"(":{"id":"",)" +
                             lists + "}}}";
            EXPECT_EQ(decodeFailureV1(v1), "JSON decoding error: an element of \"" + list +
                                               "\" of RepositoryMetaV1.MetaTree is no object id of 40 lower-case "
                                               "hexadecimal digits")
                << v1;
        }
    }
}

TEST(RepositoryMetaV2, AnIdListEntryThatIsNotUTF8IsReportedAsSuch) {
    // These entries are no object ids either, yet the message must speak of UTF-8, so that problem
    // takes precedence over the form. The last two are 40 bytes long and would pass a check of the
    // length alone.
    for (const std::string& id : {std::string("\xff"), std::string(39, 'a') + "\xC0", std::string(40, '\x80')}) {
        std::string json = v2With("trees", R"({")" + t1 + R"(":{"trees":[")" + id + R"("],"blobs":[]}})");
        EXPECT_EQ(decodeFailure(json), "JSON decoding error: an element of \"trees\" of PartialTree is not UTF-8");
    }
}

TEST(RepositoryMetaV2, TextThatIsNotUTF8IsNotWritten) {
    Repository repository;
    repository.refs = {{"refs/heads/\xFF", c1}};
    EXPECT_THROW(RepositoryMetaV2::encode(repository), TextError);
    // The byte C3 starts a character of two bytes and the second one is missing. Values are
    // checked like keys.
    repository.refs = {{"refs/heads/a", std::string("\xC3", 1)}};
    EXPECT_THROW(RepositoryMetaV2::encode(repository), TextError);
    // NUL, line feed and quote are valid UTF-8, so they are escaped and written. The length 15
    // counts the 11 characters of the prefix, the NUL, the x, the line feed and the quote.
    repository.refs = {{std::string("refs/heads/\0x\n\"", 15), c1}};
    EXPECT_EQ(RepositoryMetaV2::decode(RepositoryMetaV2::encode(repository)).refs, repository.refs);
}

// A commit of version 1 lists several trees and only the first is kept, so t1 stays while t2 and
// "z" are dropped; an empty list gives an empty tree id. The map key identifies an entry, and its
// "id" member, here "other" for t1, has no effect. A type name that is not known, such as "word",
// becomes ObjectType::error.
TEST(RepositoryMetaV1, ConvertsToTheCurrentOutline) {
    std::string json = R"({"HEAD":"ref: refs/heads/gone","refs":{"refs/heads/master":")" + c2 +
                       R"("},"tags":{"g1":{"id":"g1","target":")" + c2 + R"(","type":"commit"},)" +
                       R"("g2":{"id":"g2","target":"x","type":"word"},"g3":{"id":"g3","target":"y","type":"error"}},)" +
                       R"("commits":{")" + c2 + R"(":{"id":")" + c2 + R"(","trees":[")" + t1 + R"(",")" + t2 +
                       R"(","z"],"parents":[")" + c1 + R"("]},")" + c1 + R"(":{"id":"","trees":[],"parents":[]}},)" +
                       R"("trees":{")" + t1 + R"(":{"id":"other","trees":[")" + t2 + R"("],"blobs":[")" + b1 +
                       R"("]}},"extra":1})";
    RepositoryMetaV1 meta = RepositoryMetaV1::decode(byteView(json));
    EXPECT_EQ(meta.HEAD, "ref: refs/heads/gone");
    RepositoryMetaV1 inPlace = RepositoryMetaV1::decode(toBytes(json));
    EXPECT_EQ(inPlace.refs, meta.refs);
    EXPECT_EQ(inPlace.commits.at(c2).trees, meta.commits.at(c2).trees);

    Repository repository;
    // Version 1 has no sizes, so the conversion must clear these entries. Left in place, they
    // would describe an outline that is no longer there.
    repository.blobs = {{b1, 1}};
    repository.packs = {{"abc", 1}};
    std::move(meta).moveInto(repository);
    EXPECT_EQ(repository.refs, (RefMap{{"refs/heads/master", c2}}));
    EXPECT_EQ(
        repository.tags,
        (TagMap{{"g1", {c2, ObjectType::commit}}, {"g2", {"x", ObjectType::error}}, {"g3", {"y", ObjectType::error}}}));
    EXPECT_EQ(repository.commits, (CommitMap{{c2, {t1, {c1}}}, {c1, {"", {}}}}));
    EXPECT_EQ(repository.trees, (TreeMap{{t1, treeOutline({t2}, {b1})}}));
    EXPECT_TRUE(repository.blobs.empty());
    EXPECT_TRUE(repository.packs.empty());
    // The HEAD of the document names a branch that is not among its refs. The head set by the
    // conversion is the branch that exists.
    EXPECT_EQ(repository.state.head, "ref: refs/heads/master");

    // Saved again as version 2, the tag types are numbers.
    std::string v2 = text(RepositoryMetaV2::encode(repository));
    EXPECT_THAT(v2, HasSubstr(R"("g1":{"target":")" + c2 + R"(","type":1})"));
    EXPECT_THAT(v2, HasSubstr(R"("g2":{"target":"x","type":0})"));
}

TEST(RepositoryMetaV1, SingleEntryConversions) {
    EXPECT_EQ(partialTag({"i", "t", "tree"}), (PartialTag{"t", ObjectType::tree}));
    // Type names are matched with their case, so "Commit" is an unknown name.
    EXPECT_EQ(partialTag({"i", "t", "Commit"}), (PartialTag{"t", ObjectType::error}));
    EXPECT_EQ(partialCommit({"i", {"a", "b", "c"}, {"p", "q"}}), (PartialCommit{"a", {"p", "q"}}));
    EXPECT_EQ(partialCommit({"i", {}, {}}), (PartialCommit{"", {}}));
    EXPECT_EQ(partialTree({"i", interned({t2}), interned({b1, c1})}), treeOutline({t2}, {b1, c1}));
}

TEST(RepositoryMetaV1, EveryKeyIsRequired) {
    const std::string full =
        R"({"HEAD":"h","refs":{},"tags":{"g":{"id":"g","target":"t","type":"tag"}},)"
        R"("commits":{"c":{"id":"c","trees":[],"parents":[]}},"trees":{"t":{"id":"t","trees":[],"blobs":[]}}})";
    EXPECT_NO_THROW(RepositoryMetaV1::decode(byteView(full)));
    // Some keys occur in several places, so the search text includes what follows them: the value
    // "g", "c" or "t" picks the "id" of the tag, commit or tree, and the trailing "parents" picks
    // the "trees" of the commit.
    for (const char* key : {"\"HEAD\"", "\"refs\"", "\"id\":\"g\"", "\"target\"", "\"type\"", "\"id\":\"c\"",
                            "\"trees\":[],\"parents\"", "\"parents\"", "\"id\":\"t\"", "\"blobs\""}) {
        std::string json = full;
        std::size_t at = json.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        // Replaces the opening quote with a quote and an x, so "HEAD" becomes "xHEAD". The JSON
        // stays well formed, and the renamed member counts as unknown, which leaves the required
        // one missing.
        json.replace(at, 1, "\"x"); // renames the key
        EXPECT_NE(decodeFailureV1(json), "decoded") << json;
    }
    std::string typeNumber = full;
    // The search includes the closing quote, so it finds the value "tag" and not the key "tags".
    // Its five characters, quotes included, give way to a number, which only version 2 accepts as
    // a type.
    typeNumber.replace(typeNumber.find("\"tag\""), 5, "4");
    EXPECT_THAT(decodeFailureV1(typeNumber),
                HasSubstr("\"type\" of RepositoryMetaV1.MetaTag is an integer, not a string"));
}

// Covers raw bytes and escapes. A run of eight ASCII characters stands before a character of four
// bytes in one row and before a stray byte in another, so the check must be right both within such
// a run and just after it.
TEST(RepositoryMetaV2, TextsMustBeWellFormedUTF8) {
    struct Case {
        std::string text;
        bool decodes;
    } cases[] = {
        {"plain ascii text", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC euro", true},
        {"12345678\xF0\x9F\x98\x80", true},
        {R"(\ud83d\ude00)", true},
        {"\xC0\x80", false},         // overlong zero
        {"\xE0\x80\xAF", false},     // overlong slash
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x82", false},         // cut short
        {"abcdefgh\x80", false},     // stray continuation after a run of ASCII
        {"\xF8\x88\x80\x80\x80", false},
        {R"(\udc00)", false}, // lone low surrogate
    };
    for (const auto& c : cases) {
        std::string asValue = v2With("refs", "{\"r\":\"" + c.text + "\"}");
        std::string asKey = v2With("refs", "{\"" + c.text + "\":\"x\"}");
        // Text in a member that is otherwise ignored is held to the same rule, so skipping a value
        // still means checking its strings.
        std::string inIgnored = v2With("refs", "{}").insert(1, "\"extra\":[\"" + c.text + "\"],");
        if (c.decodes) {
            EXPECT_NO_THROW(RepositoryMetaV2::decode(byteView(asValue))) << c.text;
            EXPECT_NO_THROW(RepositoryMetaV2::decode(byteView(asKey))) << c.text;
            EXPECT_NO_THROW(RepositoryMetaV2::decode(byteView(inIgnored))) << c.text;
        } else {
            EXPECT_THAT(decodeFailure(asValue), HasSubstr("not UTF-8")) << c.text;
            EXPECT_THAT(decodeFailure(asKey), HasSubstr("not UTF-8")) << c.text;
            EXPECT_THAT(decodeFailure(inIgnored), HasSubstr("not UTF-8")) << c.text;
        }
    }
    // The two escapes form one character: 0x10000 + 0x3D * 0x400 + 0x200 is 0x1F600, which takes
    // the four bytes below in UTF-8. Decoding each half by itself would give text that is not
    // valid.
    EXPECT_EQ(RepositoryMetaV2::decode(byteView(v2With("refs", R"({"r":"\ud83d\ude00"})"))).refs.at("r"),
              "\xF0\x9F\x98\x80");
}

TEST(RepositoryMetaV2, TextsThatNeedEscapingRoundTrip) {
    Repository repository;
    repository.refs = {{"refs/heads/quote\"back\\slash", "tab\there"},
                       {"refs/tags/caf\xC3\xA9", std::string("nul\0and\x1f", 9)},
                       {"refs/heads/plain", c1}};
    repository.trees = {{"t\"\\\xE2\x82\xAC", treeOutline({t1}, {b1})}};
    std::string json = text(RepositoryMetaV2::encode(repository));
    EXPECT_THAT(json, HasSubstr(R"("refs/heads/quote\"back\\slash":"tab\there")"));
    EXPECT_THAT(json, HasSubstr(R"(nul\u0000and\u001F)"));
    RepositoryMetaV2 decoded = RepositoryMetaV2::decode(byteView(json));
    EXPECT_EQ(decoded.refs, repository.refs);
    EXPECT_EQ(decoded.trees, repository.trees);
}

TEST(RepositoryMetaV2, ASpecialCharacterAnywhereInALongTextRoundTrips) {
    for (const std::string& special :
         std::vector<std::string>{"\"", "\\", "\n", std::string(1, '\0'), "\x7f", "\xC3\xA9"}) {
        // The name has 40 characters, so positions 0 to 40 cover the start, each gap and the end.
        // An error that depends on where the character falls within a block of bytes would show at
        // some of them.
        for (std::size_t at = 0; at <= 40; ++at) {
            Repository repository;
            std::string name = std::string(40, 'n').insert(at, special);
            repository.refs = {{name, c1}};
            // The same name is also used as a key of the trees, so it passes through that map as
            // well as through the refs.
            repository.trees = {{name, treeOutline({t1}, {})}};
            std::string json = text(RepositoryMetaV2::encode(repository));
            RepositoryMetaV2 whole = RepositoryMetaV2::decode(byteView(json));
            EXPECT_EQ(whole.refs, repository.refs) << at << " " << json;
            EXPECT_EQ(whole.trees, repository.trees) << at;
            // One object gives the whole text as a single piece and the other gives one byte at a
            // time, so an escape is read once in one go and once in parts.
            Pieces pieces(json, json.size()), bytes(json, 1);
            EXPECT_EQ(RepositoryMetaV2::decode(pieces), whole) << at;
            EXPECT_EQ(RepositoryMetaV2::decode(bytes), whole) << at;
        }
    }
    for (std::size_t at = 0; at <= 40; ++at) {
        Repository repository;
        // The writer must find an invalid byte at any position, including the very last one.
        repository.refs = {{std::string(40, 'n').insert(at, "\xFF"), c1}};
        EXPECT_THROW(RepositoryMetaV2::encode(repository), TextError) << at;
    }
}

TEST(RepositoryMetaV2, SmallDictionariesKeepNoOversizedTable) {
    Repository repository;
    repository.refs = {{"refs/heads/master", c1}};
    // The large map stands beside one with a single entry and one with none. These two must stay
    // below 1000 buckets, so table space sized for the 20000 blobs must not end up in them.
    for (int i = 0; i < 20000; ++i) repository.blobs.emplace(std::string(30, 'a') + std::to_string(100000 + i), i);
    RepositoryMetaV2 decoded = RepositoryMetaV2::decode(RepositoryMetaV2::encode(repository));
    EXPECT_EQ(decoded.blobs, repository.blobs);
    EXPECT_EQ(decoded.refs, repository.refs);
    EXPECT_LT(decoded.refs.bucket_count(), 1000u);
    EXPECT_LT(decoded.packs.bucket_count(), 1000u);
}
