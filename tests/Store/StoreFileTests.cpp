/*
 * Covers the file helpers under the store and the choice of its default root: copying without
 * replacing, file sizes, and the cache directory taken from the environment. Each test works in
 * its own temporary directory and lists it afterwards where leftovers matter. Environment
 * variables are changed through a guard object that puts the old value back at the end of its
 * scope. The last test relies on the default root being fixed once per process.
 */
#include "Store.h"

#include "Core/TextError.h"
#include "Store/StoreTestSupport.h"
#include "support/Thrown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

/// Sets or clears an environment variable for the life of the value.
class EnvironmentValue {
public:
    // The old value is copied into a string before anything changes, since the pointer from getenv
    // may not survive the change. A null value clears the variable, which is different from
    // setting it to "".
    EnvironmentValue(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) previous = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Guards on the same variable can overlap in a scope. They are destroyed in reverse order, so
    // the first one made restores the original value last.
    ~EnvironmentValue() {
        if (previous) {
            ::setenv(name, previous->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard. The tests pass literals.
    const char* name;
    // Empty means the variable was not set, so the destructor removes it again instead of leaving
    // an empty value.
    std::optional<std::string> previous;
};

std::vector<std::string> entriesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no particular order, so they are sorted to compare with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(CopyItemIgnoringExisting, CopiesIntoPlace) {
    TemporaryDirectory temporary;
    // 73 blocks of 4096 bytes and 992 more, so a copy made in blocks also has to handle a short
    // last one.
    Bytes content(300000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    writeFileBytes(temporary.path() / "source", content);
    fs::create_directories(temporary.path() / "to");

    copyItemIgnoringExisting(temporary.path() / "source", temporary.path() / "to" / "copy");
    EXPECT_EQ(readFileBytes(temporary.path() / "to" / "copy"), content);
    EXPECT_EQ(readFileBytes(temporary.path() / "source"), content);
    EXPECT_EQ(entriesIn(temporary.path() / "to"), std::vector<std::string>{"copy"}) << "no temporary file stays";
}

TEST(CopyItemIgnoringExisting, ExistingDestinationStays) {
    TemporaryDirectory temporary;
    writeFileBytes(temporary.path() / "source", byteView("new"));
    writeFileBytes(temporary.path() / "destination", byteView("old"));
    // An existing destination is not an error: the call returns quietly, the old content stays,
    // and the listing below shows that no partial copy is left.
    copyItemIgnoringExisting(temporary.path() / "source", temporary.path() / "destination");
    EXPECT_EQ(readFileBytes(temporary.path() / "destination"), toBytes("old"));
    EXPECT_EQ(entriesIn(temporary.path()), (std::vector<std::string>{"destination", "source"}));
}

TEST(CopyItemIgnoringExisting, OtherFailuresThrow) {
    TemporaryDirectory temporary;
    writeFileBytes(temporary.path() / "source", byteView("data"));
    // Missing source.
    EXPECT_THROW(copyItemIgnoringExisting(temporary.path() / "absent", temporary.path() / "copy"),
                 fs::filesystem_error);
    EXPECT_FALSE(fs::exists(temporary.path() / "copy"));
    // Missing destination directory: not made.
    EXPECT_THROW(copyItemIgnoringExisting(temporary.path() / "source", temporary.path() / "no" / "copy"),
                 fs::filesystem_error);
    EXPECT_FALSE(fs::exists(temporary.path() / "no"));
    // A directory as source.
    EXPECT_THROW(copyItemIgnoringExisting(temporary.path(), temporary.path() / "copy"), fs::filesystem_error);
    // Checks all three failures together: no copy and no temporary file may remain beside the
    // source.
    EXPECT_EQ(entriesIn(temporary.path()), std::vector<std::string>{"source"});
}

TEST(FileSize, SizeOrNone) {
    TemporaryDirectory temporary;
    writeFileBytes(temporary.path() / "five", byteView("12345"));
    writeFileBytes(temporary.path() / "empty", byteView(""));
    EXPECT_EQ(fileSize(temporary.path() / "five"), std::optional<std::uintmax_t>(5));
    // An empty file has size 0, which must stay distinct from having no size.
    EXPECT_EQ(fileSize(temporary.path() / "empty"), std::optional<std::uintmax_t>(0));
    EXPECT_EQ(fileSize(temporary.path() / "absent"), std::nullopt);
    // This path leads through a plain file. That counts as absent too and does not throw.
    EXPECT_EQ(fileSize(temporary.path() / "five" / "below"), std::nullopt);
}

TEST(ApplicationCacheDirectory, XdgCacheHomeThenHome) {
    TemporaryDirectory temporary;
    {
        // The inner scope ends this setting before the loop below makes its own.
        EnvironmentValue cache("XDG_CACHE_HOME", (temporary.path() / "xdg").c_str());
        EXPECT_EQ(applicationCacheDirectory(), temporary.path() / "xdg" / "vorlane");
        EXPECT_TRUE(fs::is_directory(temporary.path() / "xdg" / "vorlane"));
        EXPECT_EQ(applicationCacheDirectory(), temporary.path() / "xdg" / "vorlane") << "an existing folder is fine";
    }
    // Unset, empty and relative values are all passed over in favour of .cache under HOME. The
    // cast gives the list a single element type, as a bare nullptr would not match the literals.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/cache"}) {
        EnvironmentValue cache("XDG_CACHE_HOME", ignored);
        EnvironmentValue home("HOME", (temporary.path() / "home").c_str());
        EXPECT_EQ(applicationCacheDirectory(), temporary.path() / "home" / ".cache" / "vorlane")
            << (ignored ? ignored : "unset");
    }
    // The relative value must not have created a folder under the working directory either.
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

TEST(ApplicationCacheDirectory, FailureNamesThePath) {
    TemporaryDirectory temporary;
    writeFileBytes(temporary.path() / "file", byteView("x"));
    // A path below a plain file can never become a directory, so creating it has to fail whatever
    // rights the test runs with.
    auto blocked = temporary.path() / "file" / "cache";
    EnvironmentValue cache("XDG_CACHE_HOME", blocked.c_str());
    auto error = thrown<TextError>([&] { applicationCacheDirectory(); });
    ASSERT_TRUE(error) << "no error";
    EXPECT_THAT(error->what(), HasSubstr((blocked / "vorlane").string()));
    // A plain file where the folder belongs is no directory either.
    EnvironmentValue other("XDG_CACHE_HOME", temporary.path().c_str());
    // Now the parent is a usable directory, but the name of the folder itself is taken by a file.
    fs::rename(temporary.path() / "file", temporary.path() / "vorlane");
    EXPECT_THROW(applicationCacheDirectory(), TextError);
}

// Needs a process in which no default Store has been made before. An earlier success would have
// fixed the root already, and the failure expected first would not come.
TEST(Store, DefaultRootIsObjectsInTheApplicationCacheDirectory) {
    TemporaryDirectory temporary;
    {
        // A failure is not remembered: the next use tries again.
        writeFileBytes(temporary.path() / "file", byteView("x"));
        EnvironmentValue cache("XDG_CACHE_HOME", (temporary.path() / "file").c_str());
        EXPECT_THROW(Store store, TextError);
    }
    EnvironmentValue cache("XDG_CACHE_HOME", (temporary.path() / "cache").c_str());
    Store store;
    EXPECT_EQ(store.root, temporary.path() / "cache" / "vorlane" / "Objects");
    EXPECT_TRUE(fs::is_directory(temporary.path() / "cache" / "vorlane"));
    EXPECT_FALSE(fs::exists(store.root)) << "Objects is made with the first file";
    // The static function and a default-constructed store must agree on the same path.
    EXPECT_EQ(Store::defaultRoot(), store.root);

    // Chosen once: a later change of the environment does not move it.
    EnvironmentValue moved("XDG_CACHE_HOME", (temporary.path() / "elsewhere").c_str());
    EXPECT_EQ(Store().root, temporary.path() / "cache" / "vorlane" / "Objects");
}
