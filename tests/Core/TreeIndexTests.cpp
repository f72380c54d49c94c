/*
 * Checks that a TreeIndex gives back, for each id, the same tree that parsing the content directly
 * would give, and that bad input never gets in. Trees are built as raw bytes, wrapped in an Object
 * that supplies the id, and added by id and data. Lookups are then compared with a freshly parsed
 * Tree.
 */
#include "Core/Object.h"
#include "Core/TextError.h"
#include "Core/TreeIndex.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

namespace {

// The id goes in as 20 raw bytes, not as 40 hex digits. The zero byte is added as a character,
// since a zero inside a literal would end the text there.
std::string entry(const std::string& mode, const std::string& name, const std::string& hexID) {
    Bytes raw = bytesFromHex(hexID);
    return mode + " " + name + '\0' + std::string(raw.begin(), raw.end());
}

const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');

} // namespace

TEST(TreeIndex, ALookupGivesTheParsedTreeWithItsNamesAndModes) {
    // Names that repeat across trees with other modes, names of any script, an empty tree.
    const std::string first = entry("40000", "src", a) + entry("100644", "naïve café.txt", b) +
                              entry("160000", "module", c) + entry("120000", "λόγος", b);
    const std::string second = entry("100755", "src", b) + entry("100644", "naïve café.txt", a);
    const Object one(ObjectType::tree, toBytes(first)), two(ObjectType::tree, toBytes(second)),
        empty(ObjectType::tree, Bytes());
    TreeIndex index;
    for (const Object* tree : {&one, &two, &empty}) index.add(tree->id, tree->data);
    // Adding a tree that is already there is accepted and changes nothing: the count stays at 3.
    index.add(one.id, one.data);
    EXPECT_EQ(index.count(), 3u);
    for (const Object* tree : {&one, &two, &empty}) {
        ASSERT_TRUE(index.contains(tree->id));
        EXPECT_EQ(index[tree->id], Tree(tree->id, tree->data));
    }
    EXPECT_EQ(index[one.id]->entries.at(1).name, "naïve café.txt");
    // "src" is a directory in the first tree and an executable file in the second, so a mode must
    // not be tied to a shared name.
    EXPECT_EQ(index[two.id]->entries.at(0).mode, 0100755);
    std::vector<std::string> keys = index.keys();
    // Both lists are sorted because the order of keys is not part of what is tested.
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> expected{one.id, two.id, empty.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

TEST(TreeIndex, UnknownIdsAndTextsThatAreNoIdsAreNotThere) {
    TreeIndex index;
    const Object tree(ObjectType::tree, toBytes(entry("100644", "f", a)));
    index.add(tree.id, tree.data);
    // A well-formed id that was never added, a text too short, an id in capitals and an empty text
    // are all answered with "not there" instead of an error.
    for (const std::string& id : {std::string(40, 'd'), std::string("f"), std::string(40, 'A'), std::string()}) {
        EXPECT_FALSE(index.contains(id)) << id;
        EXPECT_FALSE(index[id]) << id;
    }
}

TEST(TreeIndex, ACorruptedTreeFailsAsTheParserDoesAndIsNotIndexed) {
    TreeIndex index;
    // Mode, space, name and zero byte take 9 bytes, so 12 leaves just 3 of the 20 id bytes.
    const std::string cut = entry("100644", "f", a).substr(0, 12);
    const Object tree(ObjectType::tree, toBytes(cut));
    try {
        index.add(tree.id, tree.data);
        FAIL() << "a cut tree was indexed";
    } catch (const TextError& error) {
        EXPECT_EQ(std::string(error.what()), "Corrupted tree object " + tree.id);
    }
    // A failed add must leave nothing behind, neither the id nor a change in the count.
    EXPECT_FALSE(index.contains(tree.id));
    EXPECT_EQ(index.count(), 0u);
    // The content is valid here, so it is the id that gets refused.
    EXPECT_THROW(index.add("not an id", toBytes(entry("100644", "f", a))), TextError);
}
