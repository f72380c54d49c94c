/*
 * Checks how filename extensions turn into type identifiers and how those identifiers relate to
 * broader kinds. The lookup gives an optional identifier, which is then handed to conformsTo
 * together with a kind. Tables hold the expected answers, and SCOPED_TRACE names the row that
 * failed.
 */
#include "platform/uti/UTI.h"

#include <gtest/gtest.h>

TEST(UTI, ExtensionsMapToTheirIdentifiersWhateverTheCase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"png", "public.png"},
        {"PNG", "public.png"},
        {"jpeg", "public.jpeg"},
        {"txt", "public.plain-text"},
        {"md", "net.daringfireball.markdown"},
        {"c", "public.c-source"},
        {"py", "public.python-script"},
        {"mp4", "public.mpeg-4"},
        {"mp3", "public.mp3"},
        {"zip", "public.zip-archive"},
        {"pdf", "com.adobe.pdf"},
        {"json", "public.json"},
    };
    for (const auto& [extension, identifier] : cases) {
        SCOPED_TRACE(extension);
        // An optional without a value is unequal to any string, so a missing mapping fails here
        // without being dereferenced.
        EXPECT_EQ(uti::preferredIdentifierForFilenameExtension(extension), identifier);
    }
}

TEST(UTI, UnknownExtensionsGetMadeUpIdentifiers) {
    const auto made = uti::preferredIdentifierForFilenameExtension("qqq");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->starts_with("dyn."));
    // The made-up identifier depends on the extension but not on its case: qqr differs from qqq,
    // while QQQ gives the same one.
    EXPECT_NE(made, uti::preferredIdentifierForFilenameExtension("qqr"));
    EXPECT_EQ(made, uti::preferredIdentifierForFilenameExtension("QQQ"));
    // An empty extension gets no identifier at all, not a made-up one.
    EXPECT_EQ(uti::preferredIdentifierForFilenameExtension(""), std::nullopt);
    EXPECT_TRUE(uti::conformsTo(*made, uti::data));
    EXPECT_FALSE(uti::conformsTo(*made, uti::text));
}

TEST(UTI, ConformanceFollowsTheHierarchy) {
    struct Case {
        std::string extension;
        std::string_view kind;
        bool conforms;
    };
    // The false rows guard against a check that says yes too easily: mp3 is audiovisual content
    // but no movie, and md is not source code.
    const std::vector<Case> cases = {
        {"swift", uti::sourceCode, true},
        {"py", uti::sourceCode, true},
        {"sh", uti::sourceCode, true},
        {"js", uti::sourceCode, true},
        {"hpp", uti::sourceCode, true},
        {"md", uti::sourceCode, false},
        {"txt", uti::sourceCode, false},
        {"c", uti::plainText, true},
        {"c", uti::text, true},
        {"png", uti::image, true},
        {"svg", uti::image, true},
        {"png", uti::audiovisualContent, false},
        {"mov", uti::audiovisualContent, true},
        {"mp3", uti::audiovisualContent, true},
        {"mp3", uti::movie, false},
        {"jar", uti::archive, true},
        {"tgz", uti::archive, true},
        {"pdf", uti::pdf, true},
        {"pdf", uti::archive, false},
        {"png", uti::data, true},
        {"zip", uti::item, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.extension + " " + std::string(item.kind));
        const auto identifier = uti::preferredIdentifierForFilenameExtension(item.extension);
        ASSERT_TRUE(identifier);
        EXPECT_EQ(uti::conformsTo(*identifier, item.kind), item.conforms);
    }
    // Conformance runs from the specific to the general, so the broad type does not conform to the
    // narrow one.
    EXPECT_FALSE(uti::conformsTo("public.data", "public.png"));
    // Unlike the dyn. identifiers, one that was never declared does not even count as data.
    EXPECT_FALSE(uti::conformsTo("org.example.nothing", uti::data));
}
