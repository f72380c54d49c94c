/*
 * Runs safeFileName on pairs of input and expected result: first what it keeps of paths, dots and
 * NUL bytes, then how it shortens a name to the byte limit.
 */
#include "ui/SafeFileName.h"

#include <gtest/gtest.h>

TEST(SafeFileName, HostileNamesBecomeOnePlainFileName) {
    struct Case {
        std::string name;
        std::string safe;
    };
    // Only the text after the last slash counts, so the marked-up name ends as "b>", cut at the
    // slash of its closing tag. A NUL is dropped and the rest judged: ".\0." comes down to ".."
    // and so to "Unknown". Those strings pass their length because a plain literal would end at
    // the NUL.
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../x.mp4", "x.mp4"},
        {"../../../../etc/passwd", "passwd"},
        {"a/b", "b"},
        {"/absolute/path.txt", "path.txt"},
        {"dir/", "Unknown"},
        {"", "Unknown"},
        {".", "Unknown"},
        {"..", "Unknown"},
        {"a/..", "Unknown"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {std::string("nul\0byte.txt", 12), "nulbyte.txt"},
        {std::string("\0", 1), "Unknown"},
        {std::string(".\0.", 3), "Unknown"},
        {"name with spaces & <b>marks</b>", "b>"},
        {"échantillon.wav", "échantillon.wav"},
    };
    for (const Case& c : cases) EXPECT_EQ(safeFileName(c.name), c.safe) << c.name;
}

TEST(SafeFileName, LongNamesAreCutTo255BytesKeepingTheExtensionAndWholeCharacters) {
    const std::string longStem(300, 'a');
    EXPECT_EQ(safeFileName(longStem + ".mp4"), std::string(251, 'a') + ".mp4");
    EXPECT_EQ(safeFileName(longStem), std::string(255, 'a'));
    EXPECT_EQ(safeFileName(std::string(255, 'b')), std::string(255, 'b'));

    // Two-byte characters: the cut never leaves half of one.
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "é";
    const std::string cut = safeFileName(accents + ".txt");
    EXPECT_LE(cut.size(), maximumFileNameLength);
    // The limit of 255 less 4 bytes for ".txt" leaves 251, an odd number, so the two-byte
    // characters stop at 250.
    EXPECT_EQ(cut.size(), 250u + 4u);
    EXPECT_TRUE(cut.ends_with(".txt"));
    EXPECT_EQ(cut.substr(0, 250), accents.substr(0, 250));

    // An overlong "extension" is part of the name, not kept whole.
    const std::string longExtension = "x." + std::string(300, 'e');
    EXPECT_EQ(safeFileName(longExtension), longExtension.substr(0, 255));
}
