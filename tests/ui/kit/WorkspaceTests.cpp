/*
 * Checks the parsing of desktop entries and the search for the application that handles a URL
 * scheme. The parser is tested on text alone; the search runs over real files in two temporary
 * directories, passed to the locator with the home directory first.
 */
#include "ui/kit/DesktopEntry.h"
#include "ui/kit/DesktopWorkspace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// ASSERT_TRUE needs a void function, and a failure ends only this helper, not the test that called
// it.
void writeFile(const QString& path, const QByteArray& text) {
    // Creates missing parent directories too, such as applications/vendor.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

} // namespace

TEST(DesktopEntry, ReadsTheKeysOfItsOwnGroup) {
    const auto entry = DesktopEntry::parse("# comment\n"
                                           "[Desktop Entry]\n"
                                           "Name=Git Tower\n"
                                           "Name[de]=Turm\n"
                                           "Icon=tower\n"
                                           "MimeType=text/plain;x-scheme-handler/gittower;\n"
                                           "[Desktop Action New]\n"
                                           "Name=New Window\n");
    ASSERT_TRUE(entry);
    // Neither the translated Name[de] nor the Name of the later action group may replace this
    // value.
    EXPECT_EQ(entry->name, "Git Tower");
    EXPECT_EQ(entry->icon, "tower");
    EXPECT_TRUE(entry->handlesScheme("gittower"));
    // Schemes match without regard to case but only as a whole, so "git" does not match
    // "gittower".
    EXPECT_TRUE(entry->handlesScheme("GitTower"));
    EXPECT_FALSE(entry->handlesScheme("git"));
    EXPECT_FALSE(entry->hidden);
}

TEST(DesktopEntry, TextWithoutTheGroupIsNoEntry) {
    EXPECT_FALSE(DesktopEntry::parse("Name=x\n"));
    EXPECT_FALSE(DesktopEntry::read("/nonexistent/vorlane.desktop"));
}

TEST(DesktopWorkspace, FindsTheApplicationOfASchemeAmongDesktopEntries) {
    QTemporaryDir home;
    QTemporaryDir system;
    ASSERT_TRUE(home.isValid() && system.isValid());
    writeFile(home.filePath("applications/hidden.desktop"),
              "[Desktop Entry]\nName=Hidden\nHidden=true\nMimeType=x-scheme-handler/sourcetree;\n");
    writeFile(home.filePath("applications/vendor/tree.desktop"),
              "[Desktop Entry]\nName=Tree\nMimeType=x-scheme-handler/sourcetree;\n");
    writeFile(
        system.filePath("applications/other.desktop"),
        "[Desktop Entry]\nName=Other Tree\nMimeType=x-scheme-handler/sourcetree;x-scheme-handler/x-github-client;\n");
    const DesktopWorkspace workspace(ClientLocator({home.filePath("applications"), system.filePath("applications")}));

    // Three files claim this scheme. The hidden one is passed over, the one in the vendor
    // subdirectory is found, and the home directory wins over the system one.
    const auto tree = workspace.applicationForScheme("sourcetree");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->name, "Tree");
    EXPECT_EQ(tree->desktopFile, home.filePath("applications/vendor/tree.desktop"));

    // Only the second directory has this scheme, as the second item of its MimeType list.
    const auto github = workspace.applicationForScheme("x-github-client");
    ASSERT_TRUE(github);
    EXPECT_EQ(github->name, "Other Tree");

    EXPECT_FALSE(workspace.applicationForScheme("xcode"));
}
