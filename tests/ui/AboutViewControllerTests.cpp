/*
 * Builds the about view from an optional version and the path of its text, then reads both back
 * from the widgets without showing the view.
 */
#include "ui/AboutViewController.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTextBrowser>

TEST(AboutViewController, VersionTextWithAndWithoutAVersion) {
    EXPECT_EQ(AboutViewController::versionText(std::string("1.2.3")), "Version 1.2.3");
    EXPECT_EQ(AboutViewController::versionText(std::nullopt), "");
    AboutViewController about(std::nullopt, AboutViewController::aboutResource);
    EXPECT_EQ(about.versionTextField()->text(), "");
}

TEST(AboutViewController, ShowsTheAboutTextOfTheResourcesReadOnly) {
    AboutViewController about(std::string("0.1.0"), AboutViewController::aboutResource);
    EXPECT_EQ(about.versionTextField()->text(), "Version 0.1.0");
    EXPECT_TRUE(about.aboutTextView()->isReadOnly());
    EXPECT_TRUE(about.aboutTextView()->toPlainText().contains("Vorlane keeps your git repositories"));
}

TEST(AboutViewController, WithoutTheResourceKeepsItsOwnText) {
    // The temporary folder starts empty, so this path names a file that does not exist. That
    // drives the view to its built-in text, which differs from the resource's.
    QTemporaryDir folder;
    AboutViewController about(std::string("0.1.0"), folder.filePath("About.html"));
    EXPECT_EQ(about.aboutTextView()->toPlainText(), "Your git repositories, kept in the cloud.");
}
