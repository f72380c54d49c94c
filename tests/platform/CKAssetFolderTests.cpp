/*
 * Checks the folder that holds asset files under the SHA-256 digest of their content. Each test
 * stores files from a temporary directory through CKAssetFolder and then looks at the folder
 * itself: names, contents, permissions and what else lies there. The digest computed here
 * independently is compared with the name store returns, and that name is the key for path, asset
 * and remove. Names that lack the digest form must neither reach a file nor delete one.
 */
#include "platform/cloudkit/CKAssetFolder.h"
#include "platform/cloudkit/CKError.h"
#include "platform/cloudkit/CKStoreAccess.h"

#include "platform/CloudKitTestSupport.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <openssl/sha.h>
#include <sys/stat.h>

namespace {

// Gives the digest as 64 lower-case digits, the high half of each byte first: the byte 0xaf
// becomes "af". The bytes are unsigned, so the shift cannot bring in a sign and the index stays
// between 0 and 15.
std::string sha256Hex(const std::string& content) {
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), hash);
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : hash) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::shared_ptr<CKAsset> assetOf(const std::filesystem::path& file) { return std::make_shared<CKAsset>(file); }

/// Every entry under the folder, as paths relative to it.
std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

// The members' order matters: folder is built from directory's path, so directory has to come
// first, and it is destroyed last. The constructor's body runs after both, so the assets directory
// is created only once folder exists.
struct AssetFolderFixture : ::testing::Test {
    AssetFolderFixture() { std::filesystem::create_directories(directory.path() / "assets"); }
    TemporaryDirectory directory;
    CKAssetFolder folder{directory.path() / "assets"};
};

} // namespace

TEST_F(AssetFolderFixture, AFileIsStoredUnderTheDigestOfItsContentAndCannotBeWritten) {
    writeFile(directory.path() / "source", "pack bytes");
    std::string name = folder.store(*assetOf(directory.path() / "source"));

    EXPECT_EQ(name, sha256Hex("pack bytes"));
    // Files are spread over subfolders named by the first two digits: a name starting with "ab"
    // lies at ab/ab... under the root.
    EXPECT_EQ(folder.path(name), directory.path() / "assets" / name.substr(0, 2) / name);
    EXPECT_EQ(readFile(folder.path(name)), "pack bytes");
    struct stat status {};
    ASSERT_EQ(::stat(folder.path(name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0444u);
    // Nothing but the file and its folder: no temporary name is left behind.
    EXPECT_EQ(entries(folder.root()), (std::vector<std::string>{name.substr(0, 2), name.substr(0, 2) + "/" + name}));
}

TEST_F(AssetFolderFixture, TheSameContentTwiceIsOneFile) {
    writeFile(directory.path() / "first", "same");
    writeFile(directory.path() / "second", "same");
    std::string first = folder.store(*assetOf(directory.path() / "first"));
    std::string second = folder.store(*assetOf(directory.path() / "second"));

    EXPECT_EQ(first, second);
    // Two entries are the subfolder and the one file in it; a second copy or a leftover temporary
    // file would make three.
    EXPECT_EQ(entries(folder.root()).size(), 2u);
    EXPECT_EQ(readFile(folder.path(first)), "same");
}

TEST_F(AssetFolderFixture, AFileOfTheFolderIsTakenAsItIs) {
    writeFile(directory.path() / "source", "kept");
    std::string name = folder.store(*assetOf(directory.path() / "source"));
    // The inode tells whether the file is still the same one. A copy renamed over it would have
    // equal content and an equal name but another inode.
    auto inode = [&] {
        struct stat status {};
        ::stat(folder.path(name).c_str(), &status);
        return status.st_ino;
    };
    auto before = inode();

    // The asset handed in is the stored file itself, so storing it must give back its name without
    // writing it anew.
    EXPECT_EQ(folder.store(*folder.asset(name)), name);
    EXPECT_EQ(inode(), before);
}

TEST_F(AssetFolderFixture, AnEmptyFileHasTheDigestOfNothing) {
    writeFile(directory.path() / "empty", "");
    std::string name = folder.store(*assetOf(directory.path() / "empty"));
    EXPECT_EQ(name, sha256Hex(""));
    EXPECT_EQ(readFile(folder.path(name)), "");
}

TEST_F(AssetFolderFixture, SourcesThatCannotBeReadFailAsMissingAssetFiles) {
    struct Case {
        const char* name;
        std::shared_ptr<CKAsset> asset;
    };
    // One asset has no file at all, the other names a path where nothing exists. Both have to end
    // in the same error code.
    const Case cases[] = {
        {"no file", CKStoreAccess::makeAsset(std::nullopt)},
        {"missing file", assetOf(directory.path() / "missing")},
    };
    for (const auto& test : cases) {
        auto error = thrown<CKError>([&] { folder.store(*test.asset); });
        if (!error) {
            ADD_FAILURE() << test.name << ": stored";
        } else {
            EXPECT_EQ(error->code(), CKError::Code::assetFileNotFound) << test.name;
        }
    }
    // A failed store leaves neither a subfolder nor a temporary file.
    EXPECT_TRUE(entries(folder.root()).empty());
}

TEST_F(AssetFolderFixture, AStoredNameGivesItsFileAndAnyOtherNameAnAssetWithout) {
    writeFile(directory.path() / "source", "x");
    std::string name = folder.store(*assetOf(directory.path() / "source"));
    EXPECT_EQ(folder.asset(name)->fileURL(), folder.path(name));

    // In turn: the right form but not stored, a path leading out of the folder, 63 digits, and
    // upper case. Each gives an asset object without a file, not an error.
    const std::string others[] = {std::string(64, 'a'), "../../cloud.sqlite", name.substr(1), std::string(64, 'A')};
    for (const auto& other : others) EXPECT_FALSE(folder.asset(other)->fileURL()) << other;
}

TEST_F(AssetFolderFixture, RemoveDeletesTheFileAndLeavesNamesWithoutTheFormAlone) {
    writeFile(directory.path() / "source", "gone soon");
    std::string name = folder.store(*assetOf(directory.path() / "source"));
    writeFile(directory.path() / "assets" / "outsider", "stays");

    // Both names point at files that exist, one inside the root and one beside it. Since neither
    // is a digest, remove must leave both in place; a plain path join would have deleted them.
    folder.remove("outsider");
    folder.remove("../source");
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "assets" / "outsider"));
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "source"));

    folder.remove(name);
    EXPECT_FALSE(std::filesystem::exists(folder.path(name)));
    EXPECT_FALSE(folder.asset(name)->fileURL());
    folder.remove(name); // gone already: nothing to do
}

TEST(AssetFolder, NamesHaveSixtyFourLowerCaseHexDigits) {
    EXPECT_TRUE(CKAssetFolder::isAssetName(std::string(64, 'f')));
    EXPECT_TRUE(CKAssetFolder::isAssetName("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
    // One digit too few, one too many, and a letter just past f mark the edges of the form.
    EXPECT_FALSE(CKAssetFolder::isAssetName(std::string(63, 'f')));
    EXPECT_FALSE(CKAssetFolder::isAssetName(std::string(65, 'f')));
    EXPECT_FALSE(CKAssetFolder::isAssetName(std::string(64, 'g')));
    EXPECT_FALSE(CKAssetFolder::isAssetName(""));
}
