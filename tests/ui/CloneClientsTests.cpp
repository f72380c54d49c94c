/*
 * The fixed list of clone clients, the URL each one is opened with, and the choice of those whose
 * application is installed are checked here. A client's tag is the number of its CloneApp value,
 * and cloneClientOfTag turns that number back into the client. A fake workspace, filled by URL
 * scheme, stands for the installed applications.
 */
#include "ui/CloneClients.h"

#include "ui/support/QtPrinters.h"
#include "ui/testing/FakeWorkspace.h"

#include <gtest/gtest.h>

TEST(CloneClients, TheFiveClientsInTheirOrderWithTheirTags) {
    const auto& clients = cloneClients();
    // The tags run from 1 to 5 in list order, so they are one more than the index in the list.
    const std::vector<std::pair<int, QString>> expected{{1, "Clone with Xcode"},
                                                        {2, "Clone with GitHub Desktop"},
                                                        {3, "Clone with Sourcetree"},
                                                        {4, "Clone with Git Tower"},
                                                        {5, "Clone with Tower"}};
    ASSERT_EQ(clients.size(), expected.size());
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_EQ(int(clients[i].app), expected[i].first);
        EXPECT_EQ(clients[i].title, expected[i].second);
        ASSERT_TRUE(cloneClientOfTag(expected[i].first));
        EXPECT_EQ(cloneClientOfTag(expected[i].first)->title, expected[i].second);
    }
    // 0 and 6 are the nearest numbers outside the range; both give an empty result rather than a
    // neighbouring client.
    EXPECT_FALSE(cloneClientOfTag(0));
    EXPECT_FALSE(cloneClientOfTag(6));
}

// The repository URL is already encoded, so its "%20" must not turn into "%2520". For Xcode it is
// the value of a query item, where a bare & would end the value, hence "a&b+c" becomes
// "a%26b%2Bc".
TEST(CloneClients, EachClientIsHandedTheRepositoryURLOnce) {
    const struct {
        CloneApp app;
        const char* repository;
        const char* url;
    } cases[] = {
        {CloneApp::xcode, "git://localhost/demo", "xcode://clone?repo=git://localhost/demo"},
        {CloneApp::xcode, "git://localhost/my%20repo", "xcode://clone?repo=git://localhost/my%20repo"},
        {CloneApp::xcode, "git://localhost/a&b+c", "xcode://clone?repo=git://localhost/a%26b%2Bc"},
        {CloneApp::gitHub, "git://localhost/demo", "x-github-client://openrepo/git://localhost/demo"},
        {CloneApp::gitHub, "git://localhost/my%20repo", "x-github-client://openrepo/git://localhost/my%20repo"},
        {CloneApp::sourceTree, "git://localhost/_owner/shared", "sourcetree://clonerepo/git://localhost/_owner/shared"},
        {CloneApp::gitTower2, "git://localhost/my%20repo", "gittower://openrepo/git://localhost/my%20repo"},
        {CloneApp::gitTower3, "git://localhost/my%20repo", "gittower://openrepo/git://localhost/my%20repo"},
    };
    for (const auto& entry : cases) {
        const auto client = cloneClientOfTag(int(entry.app));
        ASSERT_TRUE(client);
        const auto url = cloneURL(*client, QString::fromUtf8(entry.repository));
        ASSERT_TRUE(url) << entry.repository;
        // The fully encoded form is compared because QUrl's default form shows "%20" as a space
        // and would hide a wrong escape.
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), entry.url);
        EXPECT_TRUE(url->isValid());
    }
    // An empty repository URL and one with a space in its host both give no clone URL at all, so
    // there is nothing to open.
    EXPECT_FALSE(cloneURL(cloneClients()[1], QString()));
    EXPECT_FALSE(cloneURL(cloneClients()[1], QStringLiteral("git://local host/%zz")));
}

TEST(CloneClients, OnlyFoundClientsInOrderXcodeSkippedWhenAsked) {
    FakeWorkspace workspace;
    EXPECT_FALSE(cloneAppInstalled(workspace, false));
    EXPECT_TRUE(installedCloneClients(workspace, false).empty());
    // Two clients use the scheme "gittower", so this single application brings in both "Clone with
    // Git Tower" and "Clone with Tower". It is entered before Xcode, yet the result follows the
    // client list.
    workspace.applications["gittower"] = {"Tower", "tower.desktop", {}};
    workspace.applications["xcode"] = {"Xcode", "xcode.desktop", {}};
    const auto titles = [&](bool skipXcode) {
        std::vector<QString> found;
        for (const auto& client : installedCloneClients(workspace, skipXcode)) found.push_back(client.client.title);
        return found;
    };
    EXPECT_EQ(titles(false), (std::vector<QString>{"Clone with Xcode", "Clone with Git Tower", "Clone with Tower"}));
    EXPECT_EQ(titles(true), (std::vector<QString>{"Clone with Git Tower", "Clone with Tower"}));
    // Each result pairs the client with the application the workspace found for it.
    EXPECT_EQ(installedCloneClients(workspace, false).front().application.name, "Xcode");
    workspace.applications.remove("gittower");
    EXPECT_TRUE(cloneAppInstalled(workspace, false));
    // With only Xcode left, skipping it means that no clone application counts as installed.
    EXPECT_FALSE(cloneAppInstalled(workspace, true));
}
