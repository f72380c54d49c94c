/*
 * Checks the fixed bundle identifier, that a version and a resource directory exist, and how a
 * resource's file name is composed.
 */
#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

TEST(Bundle, IdentityAndResources) {
    EXPECT_EQ(bundle::identifier(), "app.vorlane.Vorlane");
    ASSERT_TRUE(bundle::shortVersion().has_value());
    EXPECT_FALSE(bundle::shortVersion()->empty());
    EXPECT_TRUE(std::filesystem::is_directory(bundle::resourceDirectory()));
    EXPECT_EQ(bundle::resourcePath("icon", "tiff").filename(), "icon.tiff");
}
