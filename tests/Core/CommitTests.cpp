/*
 * Feeds hand-written commit texts to the Commit constructor and checks the fields, the title,
 * equality and hash, and the message of each failure. A text is a run of header lines, a blank
 * line and a body taken as it stands. The shared author and committer lines already end in a line
 * feed, so a test that joins them adds just one more to make the blank line.
 */
#include "Core/Commit.h"
#include "Core/TextError.h"
#include "support/ParseError.h"

#include <gtest/gtest.h>

namespace {

const std::string commitID = "0123456789abcdef0123456789abcdef01234567";
// Ids inside a commit text must be 40 lower-case hex digits; the failure table has a short one and
// upper-case ones that are refused.
const std::string treeID = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
const std::string parentA = "1111111111111111111111111111111111111111";
const std::string parentB = "2222222222222222222222222222222222222222";
const std::string authorLine = "author Ann Author <ann@example.com> 1700000000 +0200\n";
const std::string committerLine = "committer Carl <carl@example.com> 1700000100 -0500\n";

// value() throws when the timestamp is empty, so a signature without one fails the test instead of
// giving a made-up number.
double seconds(const CommitSignature& signature) { return signature.timestamp.value().time_since_epoch().count(); }

} // namespace

TEST(Commit, ParsesFieldsInOrder) {
    std::string text = "tree " + treeID + "\nparent " + parentA + "\nparent " + parentB + "\n" + authorLine +
                       committerLine + "\nSubject line\n\nMore text\n";
    Commit commit(commitID, byteView(text));
    EXPECT_EQ(commit.id, commitID);
    EXPECT_EQ(commit.treeId, treeID);
    // Comparing the vectors pins the order as well: parents come out as their lines stand.
    EXPECT_EQ(commit.parentIds, (std::vector<std::string>{parentA, parentB}));
    EXPECT_EQ(commit.author.name, "Ann Author");
    EXPECT_EQ(commit.author.email, "ann@example.com");
    EXPECT_EQ(seconds(commit.author), 1700000000.0);
    EXPECT_EQ(commit.committer.name, "Carl");
    EXPECT_EQ(commit.committer.email, "carl@example.com");
    EXPECT_EQ(seconds(commit.committer), 1700000100.0);
    EXPECT_EQ(commit.body, "Subject line\n\nMore text\n");
    EXPECT_EQ(commit.title(), "Subject line");
}

TEST(Commit, MultiLineAndUnknownHeadersAreSkipped) {
    std::string plain = "tree " + treeID + "\n" + authorLine + committerLine + "\nMessage\n";
    // Each continuation line of the signature begins with a space. The one that looks empty is a
    // space and a line feed, so it does not end the header; the body starts only after the truly
    // blank line.
    std::string signed_ = "tree " + treeID + "\n" + authorLine + committerLine +
                          "encoding UTF-8\n"
                          "gpgsig -----BEGIN PGP SIGNATURE-----\n"
                          " \n"
                          " iQEzBAABCAAdFiEEabc\n"
                          " =XyZ1\n"
                          " -----END PGP SIGNATURE-----\n"
                          "\nMessage\n";
    Commit expected(commitID, byteView(plain));
    // Equality covers all fields, so this also shows that the encoding and signature headers leave
    // no trace in the parsed commit.
    EXPECT_EQ(Commit(commitID, byteView(signed_)), expected);
}

TEST(Commit, WithoutTreeLineHasEmptyTreeId) {
    // A commit without a tree line is accepted, unlike one without an author or committer, which
    // fails on its email.
    std::string text = authorLine + committerLine + "\nx";
    Commit commit(commitID, byteView(text));
    EXPECT_EQ(commit.treeId, "");
    EXPECT_TRUE(commit.parentIds.empty());
    EXPECT_EQ(commit.body, "x");
}

TEST(Commit, EmptyFirstAuthorAllowsASecond) {
    // An author line with an empty value does not count as an author yet, so the next one is
    // taken. Two filled lines fail with "Multiple authors on commit".
    std::string text = "tree " + treeID + "\nauthor \n" + authorLine + committerLine + "\n";
    Commit commit(commitID, byteView(text));
    EXPECT_EQ(commit.author.name, "Ann Author");
    EXPECT_EQ(commit.body, "");
    EXPECT_EQ(commit.title(), "");
}

TEST(Commit, TitleIsWholeBodyWithoutLineFeed) {
    std::string text = "tree " + treeID + "\n" + authorLine + committerLine + "\nOnly a subject";
    EXPECT_EQ(Commit(commitID, byteView(text)).title(), "Only a subject");
}

TEST(Commit, BodyKeepsLaterBlankLinesAndTrailingNewlines) {
    // Of the two line feeds after the committer line, the first makes the blank line that ends the
    // header and the second is already body. The title runs up to the body's first line feed, so
    // here it is empty.
    std::string text = "tree " + treeID + "\n" + authorLine + committerLine + "\n\nfirst\n\n\nlast\n\n";
    Commit commit(commitID, byteView(text));
    EXPECT_EQ(commit.body, "\nfirst\n\n\nlast\n\n");
    EXPECT_EQ(commit.title(), "");
}

TEST(Commit, ParsesFromAViewIntoALargerBuffer) {
    std::string text = "tree " + treeID + "\n" + authorLine + committerLine + "\nhello";
    // The buffer goes on right behind the view, so a parser that ran past the view's end would
    // return a longer body and fail the comparison.
    std::string buffer = "XXXX" + text + "\n\ntrailing garbage that is not part of the object";
    ByteView view = byteView(buffer).subspan(4, text.size());
    Commit commit(commitID, view);
    EXPECT_EQ(commit.body, "hello");
    EXPECT_EQ(commit, Commit(commitID, byteView(text)));
}

TEST(Commit, Failures) {
    const std::string tree = "tree " + treeID + "\n";
    const std::string signatures = authorLine + committerLine;
    struct Case {
        const char* why;
        std::string text;
        std::string message;
    };
    // The order of checks shows in the last two cases. Signatures are parsed after the header
    // walk, so "parent x" is reported although the bad author stands before it; within the walk
    // the first faulty line wins, so the second author is reported and "parent x" is not. In the
    // UTF-8 cases, c0 af is a two-byte form of a one-byte character, ed a0 80 encodes a surrogate,
    // and e2 82 lacks its third byte.
    const Case cases[] = {
        {"no blank line", tree + signatures, "Corrupted commit object "},
        {"empty content", "", "Corrupted commit object "},
        {"invalid UTF-8 in the body", tree + signatures + "\n\xff\xfe", "Corrupted commit object "},
        {"overlong UTF-8", tree + signatures + "\n\xc0\xaf", "Corrupted commit object "},
        {"UTF-16 surrogate", tree + signatures + "\n\xed\xa0\x80", "Corrupted commit object "},
        {"truncated UTF-8", tree + signatures + "\n\xe2\x82", "Corrupted commit object "},
        {"header line without space", tree + "nospace\n" + signatures + "\n", "Corrupted commit "},
        {"empty header line", "\n" + tree + signatures + "\n", "Corrupted commit "},
        {"second tree line", tree + tree + signatures + "\n", "Corrupted commit "},
        {"tree id too short", "tree abc\n" + signatures + "\n", "Corrupted commit "},
        {"tree id in upper case", "tree " + std::string(40, 'A') + "\n" + signatures + "\n", "Corrupted commit "},
        {"parent in upper case", tree + "parent " + std::string(40, 'F') + "\n" + signatures + "\n",
         "Invalid parent on commit "},
        {"parent with trailing space", tree + "parent " + parentA + " \n" + signatures + "\n",
         "Invalid parent on commit "},
        {"two authors", tree + authorLine + authorLine + committerLine + "\n", "Multiple authors on commit "},
        {"two committers", tree + authorLine + committerLine + committerLine + "\n", "Multiple committers on commit "},
        {"no author", tree + committerLine + "\n", "Invalid email in commit object"},
        {"no committer", tree + authorLine + "\n", "Invalid email in commit object"},
        {"author without brackets", tree + "author Ann 1 +0000\n" + committerLine + "\n",
         "Invalid email in commit object"},
        {"header fault before a bad author", tree + "author bad\nparent x\n" + committerLine + "\n",
         "Invalid parent on commit "},
        {"first bad line decides", tree + authorLine + authorLine + "parent x\n" + committerLine + "\n",
         "Multiple authors on commit "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string expected = c.message;
        // A trailing space marks a message that ends with the commit id. The email message carries
        // no id and is compared as it stands.
        if (expected.back() == ' ') expected += commitID;
        EXPECT_EQ(parseError<Commit>(commitID, c.text), expected);
    }
}

TEST(Commit, EqualityAndHashCoverEveryField) {
    std::string text = "tree " + treeID + "\nparent " + parentA + "\n" + authorLine + committerLine + "\nm\n";
    Commit base(commitID, byteView(text));
    EXPECT_EQ(base, Commit(commitID, byteView(text)));
    EXPECT_EQ(std::hash<Commit>{}(base), std::hash<Commit>{}(Commit(commitID, byteView(text))));

    // Seven copies, each changed in one place. The parents are changed twice, once by adding and
    // once by clearing, and the committer's timestamp is removed, so an empty optional must differ
    // from a set one.
    std::vector<Commit> changed(7, base);
    changed[0].id = parentB;
    changed[1].treeId = parentB;
    changed[2].parentIds.push_back(parentB);
    changed[3].author.name = "Other";
    changed[4].committer.timestamp.reset();
    changed[5].body = "n\n";
    changed[6].parentIds.clear();
    for (const auto& other : changed) {
        EXPECT_NE(other, base);
        // Unequal values may share a hash in general, but these must not: a field left out of the
        // hash would give the same number here.
        EXPECT_NE(std::hash<Commit>{}(other), std::hash<Commit>{}(base));
    }
}
