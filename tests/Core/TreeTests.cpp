/*
 * Tests the tree parser and splitTreeEntries, which sorts the ids of a tree into subtrees and
 * blobs. Helpers build stored entries byte by byte, with an id made of one repeated byte, so the
 * expected hex id follows from that byte. Since the split works both on parsed entries and
 * straight from the content, the tests hold the two routes to equal results and equal errors.
 */
#include "Core/TextError.h"
#include "Core/Tree.h"
#include "support/ParseError.h"
#include "support/InternedIDs.h"

#include <gtest/gtest.h>

namespace {

// Used with contents of all kinds, so the parser must take the id as given and not check it
// against the content.
const std::string treeID = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// Text, zero byte, 20 raw id bytes (all equal to fill).
std::string rawEntry(std::string_view text, std::uint8_t fill) {
    std::string bytes(text);
    bytes += '\0';
    // The id has no terminator. Its end is known only by the count of 20, which is why one missing
    // byte spoils an entry.
    bytes.append(20, static_cast<char>(fill));
    return bytes;
}

// One stored entry: mode text, space, name, then the id.
std::string entry(std::string_view mode, std::string_view name, std::uint8_t fill) {
    return rawEntry(std::string(mode) + " " + std::string(name), fill);
}

std::string hexOf(std::uint8_t fill) {
    static const char digits[] = "0123456789abcdef";
    // The high four bits come first: 0xab gives "ab", and twenty repeats make the 40 digits.
    std::string pair{digits[fill >> 4], digits[fill & 15]};
    std::string hex;
    for (int i = 0; i < 20; ++i) hex += pair;
    return hex;
}

} // namespace

TEST(Tree, ParsesEntriesInStoredOrder) {
    std::string content = entry("40000", "dir", 0x01) + entry("100644", "file name.txt", 0xab) +
                          entry("100755", "run.sh", 0x02) + entry("120000", "link", 0x03) +
                          entry("160000", "module", 0xfe);
    Tree tree(treeID, byteView(content));
    EXPECT_EQ(tree.id, treeID);
    // "link" comes after "run.sh" both in the content and here, which shows that the parser does
    // not sort. The modes are octal literals, as the stored text is octal.
    const std::vector<TreeEntry> expected = {
        {hexOf(0x01), "dir", 040000},   {hexOf(0xab), "file name.txt", 0100644}, {hexOf(0x02), "run.sh", 0100755},
        {hexOf(0x03), "link", 0120000}, {hexOf(0xfe), "module", 0160000},
    };
    EXPECT_EQ(tree.entries, expected);
}

TEST(Tree, NameIsEverythingAfterTheFirstSpace) {
    // Splitting at the first space leaves the other spaces, leading and trailing ones too, in the
    // name. An empty name and a mode of three digits are also accepted.
    std::string content = entry("100644", " two  spaces ", 0x10) + entry("644", "", 0x11);
    Tree tree(treeID, byteView(content));
    ASSERT_EQ(tree.entries.size(), 2u);
    EXPECT_EQ(tree.entries[0].name, " two  spaces ");
    EXPECT_EQ(tree.entries[1].name, "");
    EXPECT_EQ(tree.entries[1].mode, 0644);
}

TEST(Tree, ModeLimits) {
    // 177777 octal is 65535, the largest mode accepted. The limit is on the value and not on the
    // number of digits, as the ten digits of the next line show. The temporary string behind the
    // view lives until the end of the whole expression, so it outlasts the parse.
    EXPECT_EQ(Tree(treeID, byteView(entry("177777", "a", 1))).entries[0].mode, 0177777);
    EXPECT_EQ(Tree(treeID, byteView(entry("0000100644", "a", 1))).entries[0].mode, 0100644);
    EXPECT_EQ(Tree(treeID, byteView(entry("0", "a", 1))).entries[0].mode, 0);
}

TEST(Tree, EmptyContentHasNoEntries) { EXPECT_TRUE(Tree(treeID, ByteView()).entries.empty()); }

TEST(Tree, UTF8NamesKept) {
    std::string name = "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac";
    EXPECT_EQ(Tree(treeID, byteView(entry("100644", name, 7))).entries[0].name, name);
}

TEST(Tree, ParsesFromAViewIntoALargerBuffer) {
    std::string content = entry("100644", "a", 1) + entry("100644", "b", 2);
    // The tail looks like the start of a third entry and would count as corruption if the parser
    // read past the end of its view.
    std::string buffer = content + "100644 c";
    Tree tree(treeID, byteView(buffer).first(content.size()));
    EXPECT_EQ(tree.entries.size(), 2u);
}

TEST(Tree, Failures) {
    const std::string good = entry("100644", "a", 1);
    std::string cut = good + entry("100644", "b", 2);
    // Leaves 19 of the 20 bytes of the second id. The complete first entry does not help: the tree
    // fails as a whole.
    cut.pop_back();
    // 200000 octal is 65536, one above the limit, and the twenty sevens need 60 bits, so a value
    // too large must not wrap into range. In the last row the stray newline becomes the first
    // character of the next mode.
    const std::pair<const char*, std::string> cases[] = {
        {"last id cut short", cut},
        {"no zero byte", good + "100644 b"},
        {"zero byte right at the end", good + "100644 b" + std::string(1, '\0')},
        {"no space", rawEntry("100644", 1)},
        {"mode not octal", entry("100648", "a", 1)},
        {"mode with a sign", entry("+100644", "a", 1)},
        {"mode empty", entry("", "a", 1)},
        {"mode above 177777", entry("200000", "a", 1)},
        {"mode far above", entry("77777777777777777777", "a", 1)},
        {"name not UTF-8", entry("100644", "\xff", 1)},
        {"garbage between entries", good + "\n" + good},
    };
    for (const auto& [why, content] : cases) {
        SCOPED_TRACE(why);
        EXPECT_EQ(parseError<Tree>(treeID, content), "Corrupted tree object " + treeID);
        EXPECT_THROW(
            {
                try {
                    // The split straight from the content must refuse the same inputs with the
                    // same message as the full parse above.
                    splitTreeEntries(treeID, byteView(content));
                } catch (const TextError& error) {
                    EXPECT_EQ(std::string(error.what()), "Corrupted tree object " + treeID);
                    // The message is checked inside the handler, then the error goes on so that
                    // the outer macro can check its type.
                    throw;
                }
            },
            TextError);
    }
}

TEST(SplitTreeEntries, ByFileTypeBits) {
    // The file type bits decide, not the whole mode: 040755 masked with 0170000 is 040000, so
    // "dir2" is a tree. Links and the unknown type 0170000 go with the blobs, while the submodule
    // "sub" appears in neither result.
    const std::vector<TreeEntry> entries = {
        {hexOf(0xd1), "dir", 040000},   {hexOf(0xf1), "file", 0100644}, {hexOf(0xe1), "exec", 0100755},
        {hexOf(0x51), "sub", 0160000},  {hexOf(0x11), "link", 0120000}, {hexOf(0xd2), "dir2", 040755},
        {hexOf(0x01), "odd", 0170000},
    };
    auto [trees, blobs] = splitTreeEntries(entries);
    EXPECT_EQ(trees, interned({hexOf(0xd1), hexOf(0xd2)}));
    EXPECT_EQ(blobs, interned({hexOf(0xf1), hexOf(0xe1), hexOf(0x11), hexOf(0x01)}));
}

TEST(SplitTreeEntries, FromTheContentAsFromTheParsedTree) {
    std::string content = entry("40000", "dir", 0x01) + entry("100644", "file", 0xab) +
                          entry("160000", "module", 0xfe) + entry("120000", "link", 0x03) +
                          entry("40755", "dir2", 0x04);
    auto direct = splitTreeEntries(treeID, byteView(content));
    // The content route skips building a Tree, so this comparison is what keeps the two from
    // drifting apart.
    EXPECT_EQ(direct, splitTreeEntries(Tree(treeID, byteView(content)).entries));
    EXPECT_EQ(direct.first, interned({hexOf(0x01), hexOf(0x04)}));
    EXPECT_EQ(direct.second, interned({hexOf(0xab), hexOf(0x03)}));
    EXPECT_EQ(splitTreeEntries(treeID, ByteView()), TreeSplit{});
}

TEST(SplitTreeEntries, Empty) {
    auto [trees, blobs] = splitTreeEntries({});
    EXPECT_TRUE(trees.empty());
    EXPECT_TRUE(blobs.empty());
}

TEST(Tree, EqualityAndHash) {
    std::string content = entry("100644", "a", 1) + entry("40000", "b", 2);
    Tree base(treeID, byteView(content));
    EXPECT_EQ(base, Tree(treeID, byteView(content)));
    // Each copy differs in one respect. The last one only swaps two entries, so the order must
    // count in both equality and hash.
    std::vector<Tree> changed(5, base);
    changed[0].id = hexOf(9);
    changed[1].entries[0].id = hexOf(9);
    changed[2].entries[0].name = "c";
    changed[3].entries[1].mode = 0100644;
    std::swap(changed[4].entries[0], changed[4].entries[1]);
    for (const auto& other : changed) {
        EXPECT_NE(other, base);
        EXPECT_NE(std::hash<Tree>{}(other), std::hash<Tree>{}(base));
    }
}
