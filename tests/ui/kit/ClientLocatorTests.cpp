/*
 * Checks how the application for a URL scheme is found: the parsing of one desktop entry, the
 * search through folders in order of precedence, and the folder list taken from the XDG variables.
 * The fixture writes entries into two temporary data folders and searches the home folder before
 * the system one. A test writes its files first and then asks by scheme, mostly through nameFor,
 * which builds a new locator for each question.
 */
#include "ui/kit/ClientLocator.h"

#include "ui/kit/DesktopEntry.h"
#include "ui/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

class ClientLocatorTest : public ::testing::Test {
protected:
    /// Writes a desktop entry below one of the two data folders' "applications".
    void write(const QTemporaryDir& data, const QString& relativePath, const QString& text) {
        const QString path = data.filePath(QStringLiteral("applications/") + relativePath);
        // Creates the subfolder too for a path such as vendor/github.desktop, as opening a file
        // for writing makes no folders.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    // Text passed as more follows the last key of the group, so it must bring its own line break.
    static QString entry(const QString& name, const QString& mimeTypes, const QString& more = {}) {
        return QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name + QStringLiteral("\nExec=true %u\n") +
               QStringLiteral("MimeType=") + mimeTypes + QStringLiteral("\n") + more;
    }

    ClientLocator locator() const {
        // The order is the precedence: entries in the home folder win over those in the system
        // folder.
        return ClientLocator(
            {home.filePath(QStringLiteral("applications")), system.filePath(QStringLiteral("applications"))});
    }

    QString nameFor(const QString& scheme) const {
        const auto found = locator().applicationForScheme(scheme);
        // A word in place of an empty result, so that a failed search can be compared like a name.
        return found ? found->name : QStringLiteral("none");
    }

    QTemporaryDir home;
    QTemporaryDir system;
};

} // namespace

TEST(DesktopEntry, ReadsTheKeysOfItsGroupOnly) {
    // Names in the groups before and after, the German name and the spaces around the equals sign
    // are there to mislead: none of them may reach the result. Hidden=true stands in another group
    // and must not hide this entry.
    const auto entry = DesktopEntry::parse(QStringLiteral(
        "# comment\n[Desktop Action new]\nName=Other\n[Desktop Entry]\nName = Tower \nName[de]=Turm\n"
        "Icon=tower\nMimeType=x-scheme-handler/gittower;text/plain;\nNoDisplay=true\n[Other]\nHidden=true\n"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Tower");
    EXPECT_EQ(entry->icon, "tower");
    // The semicolon at the end closes the last type and adds no empty one.
    EXPECT_EQ(entry->mimeTypes, (QStringList{"x-scheme-handler/gittower", "text/plain"}));
    EXPECT_FALSE(entry->hidden);
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_TRUE(entry->handlesScheme("gittower"));
    EXPECT_TRUE(entry->handlesScheme("GitTower"));
    // The scheme must match as a whole, although "git" begins "gittower".
    EXPECT_FALSE(entry->handlesScheme("git"));
    // Without a [Desktop Entry] group there is no result. A hidden entry, in contrast, is still
    // returned with its flag, which the locator needs for shadowing.
    EXPECT_FALSE(DesktopEntry::parse(QStringLiteral("Name=x\n")));
    EXPECT_TRUE(DesktopEntry::parse(QStringLiteral("[Desktop Entry]\nHidden=true\n"))->hidden);
}

TEST_F(ClientLocatorTest, FindsTheHandlerOfTheSchemeHomeFirst) {
    write(system, "tower.desktop", entry("System Tower", "x-scheme-handler/gittower;"));
    write(system, "vendor/github.desktop", entry("GitHub Desktop", "x-scheme-handler/x-github-client;"));
    write(home, "my-tower.desktop", entry("My Tower", "x-scheme-handler/gittower;"));
    // URL handlers are often left out of menus; they still handle their scheme.
    write(system, "sourcetree.desktop", entry("Sourcetree", "x-scheme-handler/sourcetree;", "NoDisplay=true\n"));
    EXPECT_EQ(nameFor("gittower"), "My Tower");
    EXPECT_EQ(nameFor("x-github-client"), "GitHub Desktop");
    EXPECT_EQ(nameFor("sourcetree"), "Sourcetree");
    EXPECT_EQ(nameFor("xcode"), "none");
    const auto found = locator().applicationForScheme("x-github-client");
    ASSERT_TRUE(found);
    // The file is found in a subfolder, and the result names its full path.
    EXPECT_EQ(found->desktopFile, system.filePath("applications/vendor/github.desktop"));
}

TEST_F(ClientLocatorTest, AnEntryShadowsTheSameIdInLaterFolders) {
    write(system, "tower.desktop", entry("System Tower", "x-scheme-handler/gittower;"));
    write(system, "vendor/github.desktop", entry("GitHub Desktop", "x-scheme-handler/x-github-client;"));
    // The user's copy hides the system's entry; another one no longer handles the scheme.
    write(home, "tower.desktop", entry("System Tower", "x-scheme-handler/gittower;", "Hidden=true\n"));
    // An id is the path below the folder with slashes turned into dashes, so this file has the
    // same id as vendor/github.desktop in the system folder and shadows it.
    write(home, "vendor-github.desktop", entry("GitHub Desktop", "text/plain;"));
    // Both searches must end without a result and not fall back to the system entries, which still
    // name the schemes.
    EXPECT_EQ(nameFor("gittower"), "none");
    EXPECT_EQ(nameFor("x-github-client"), "none");
}

TEST_F(ClientLocatorTest, SeesAnApplicationInstalledLaterAndTheIconOfItsEntry) {
    // One locator serves both questions, so an answer remembered from the first would make the
    // second fail.
    ClientLocator found = locator();
    EXPECT_FALSE(found.applicationForScheme("sourcetree"));
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // An absolute path in the Icon key makes the test independent of the installed icon themes.
    const QString icon = home.filePath("sourcetree.png");
    ASSERT_TRUE(image.save(icon));
    write(system, "sourcetree.desktop", entry("Sourcetree", "x-scheme-handler/sourcetree;", "Icon=" + icon + "\n"));
    const auto application = found.applicationForScheme("sourcetree");
    ASSERT_TRUE(application);
    EXPECT_FALSE(application->icon.isNull());
}

TEST(ClientLocator, TheXdgFoldersComeFromTheEnvironment) {
    // An empty variable counts as unset and gives the standard folders, and a slash at the end is
    // dropped. Relative paths are ignored: "also/relative:/c" leaves /c alone, while a relative
    // data home falls back to the one below the home folder.
    const struct {
        const char* dataHome;
        const char* dataDirs;
        QStringList folders;
    } cases[] = {
        {"/h", "/a:/b/", {"/h/applications", "/a/applications", "/b/applications"}},
        {"",
         "",
         {QDir::homePath() + "/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
        {"relative", "also/relative:/c", {QDir::homePath() + "/.local/share/applications", "/c/applications"}},
    };
    for (const auto& entry : cases) {
        qputenv("XDG_DATA_HOME", entry.dataHome);
        qputenv("XDG_DATA_DIRS", entry.dataDirs);
        EXPECT_EQ(ClientLocator::xdgApplicationFolders(), entry.folders) << entry.dataHome << " " << entry.dataDirs;
    }
}
