/*
 * Checks the texts and buttons of the main window's alerts as plain values, without opening a
 * window. The wording of the delete confirmation depends on whether the repository is the user's
 * own or a joined one, and an error's description becomes the smaller text under the message.
 */
#include "ui/MainWindowAlerts.h"

#include "Core/TextError.h"
#include "cloud/Repository.h"

#include "support/QuotedName.h"

#include <gtest/gtest.h>

TEST(MainWindowAlerts, DeleteConfirmationOfOwnAndJoinedRepositories) {
    Repository own("demo");
    Repository joined("proj");
    // A repository with another account as its owner counts as joined; the one above keeps its
    // default owner.
    joined.owner = "_0123456789abcdef0123456789abcdef";
    // Both cases ask the same question with the same buttons. What differs is the consequence
    // named: deleting the data, or leaving while the owner's data stays.
    const struct {
        const Repository* repository;
        AlertContent content;
    } cases[] = {
        {&own,
         {"Are you sure you want to delete " + quotedName("demo") + "?",
          "All repository data will be deleted from iCloud. Your local repositories will not be affected.",
          {"Delete", "Cancel"}}},
        {&joined,
         {"Are you sure you want to delete " + quotedName("proj") + "?",
          "You will leave this shared repository. Its owner's data will not be affected.",
          {"Delete", "Cancel"}}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(alerts::deleteConfirmation(*entry.repository), entry.content) << entry.repository->name;
    }
    EXPECT_FALSE(alerts::isJoined(own));
    EXPECT_TRUE(alerts::isJoined(joined));
}

TEST(MainWindowAlerts, SignedOutPointsAtTheAccountSettings) {
    const AlertContent content = alerts::signedOut();
    EXPECT_EQ(content.message, "You are not signed in to iCloud");
    EXPECT_EQ(content.informativeText, "Please sign in to your iCloud account in Account Settings.");
    EXPECT_EQ(content.buttons, QStringList{"Open Account Settings"});
}

TEST(MainWindowAlerts, ErrorShowsTheTextAndTheErrorsDescription) {
    const AlertContent content =
        alerts::error("Failed to load repositories", std::make_exception_ptr(TextError("Network error.")));
    EXPECT_EQ(content.message, "Failed to load repositories");
    EXPECT_EQ(content.informativeText, "Network error.");
    // A null exception pointer is accepted and leaves the smaller text empty.
    EXPECT_EQ(alerts::error("Failed", nullptr).informativeText, "");
}
