/*
 * Checks how a Store ages its cache: refreshCache renews the dates of trees, commits and tags, and
 * sweepCache deletes files unused for longer than the lifetime and returns how many. The fixture
 * gives each test a new root and two dates, one on either side of that lifetime, and files are
 * aged by setting their dates directly. Further tests cover symbolic links, extreme dates, a
 * missing root and files that vanish. The last one looks for the store's background thread in
 * /proc.
 */
#include "Store.h"

#include "Store/StoreTestSupport.h"
#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using std::chrono::hours;

namespace {

/// The access and modification dates of a file, as the sweep reads them.
std::pair<Clock::time_point, Clock::time_point> datesOf(const fs::path& file) {
    // lstat reads the dates of a symbolic link itself, where stat would read those of its target.
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) throw std::runtime_error("no file " + file.string());
    auto time = [](const struct timespec& stamp) {
        // Seconds and nanoseconds are added first and then converted to the clock's own unit,
        // which may be coarser.
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(stamp.tv_sec) +
                                                                             std::chrono::nanoseconds(stamp.tv_nsec)));
    };
    return {time(status.st_atim), time(status.st_mtim)};
}

class StoreExpiryTest : public testing::Test {
protected:
    // The order of the members matters: root is built from temporary and store from root.
    // Destruction runs backwards, so the store is gone before its directory.
    TemporaryDirectory temporary;
    fs::path root = temporary.path() / "Objects";
    Store store{root};
    // Eight and six days ago; the tests rely on Store::cacheExpirationInterval lying between the
    // two.
    Clock::time_point old = Clock::now() - hours(24 * 8);
    Clock::time_point recent = Clock::now() - hours(24 * 6);

    fs::path makeFile(const fs::path& file, Clock::time_point access, Clock::time_point modification) {
        writeFileBytes(file, byteView("x"));
        // Has to follow the write, which would otherwise set the modification date to now.
        setFileDates(file, access, modification);
        return file;
    }
};

} // namespace

TEST_F(StoreExpiryTest, RefreshThenSweepRemovesOnlyUnusedFiles) {
    auto sample = sampleObjects();
    for (const auto& object : {sample.blob, sample.tree, sample.commit, sample.tag}) {
        store.writeObject(object);
        setFileDates(store.objectURL(object.id), old, old);
    }
    auto temporaryFile = makeFile(store.temporaryURL("owner.meta"), old, old);
    // Placed on disk behind the store's back, so the sweep has to find files by walking the
    // directories and not from the store's own lists.
    auto unindexed = makeFile(root / "abc" / "abcdef0123456789abcdef0123456789abcdef01", old, old);
    // This file and the next have one old and one recent date each, in opposite places, to show
    // which of the two the sweep goes by.
    auto accessedLately = makeFile(root / "abc" / "abc0000000000000000000000000000000000000", recent, old);
    auto modifiedLately = makeFile(root / "abc" / "abc1111111111111111111111111111111111111", old, recent);
    auto hidden = makeFile(root / ".hidden", old, old);
    auto inHiddenDirectory = makeFile(root / ".state" / "file", old, old);
    fs::create_directories(root / "fff");
    setFileDates(root / "fff", old, old);

    auto before = Clock::now();
    store.refreshCache();
    auto after = Clock::now();
    for (const auto& object : {sample.tree, sample.commit, sample.tag}) {
        auto [access, modification] = datesOf(store.objectURL(object.id));
        EXPECT_EQ(access, modification) << "both dates are set to one moment";
        // A second of slack on both sides allows for file systems that keep coarser times than the
        // clock.
        EXPECT_GE(access, before - std::chrono::seconds(1));
        EXPECT_LE(access, after + std::chrono::seconds(1));
    }
    // Both files were given the same old date, so comparing what is read back avoids any rounding
    // between clock and file system.
    EXPECT_EQ(datesOf(store.objectURL(sample.blob.id)).second, datesOf(unindexed).second) << "blobs are not refreshed";

    LogCapture capture;
    // The four are the blob, the temporary file, the unindexed file and the one that was only
    // modified lately. The three refreshed objects, the file accessed lately and everything under
    // a hidden name remain.
    EXPECT_EQ(store.sweepCache(), std::optional<std::size_t>(4));
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"* Deleted 4 expired cache files"});

    EXPECT_FALSE(store.hasObject(sample.blob.id));
    EXPECT_FALSE(fs::exists(temporaryFile)) << "temporary files expire like cache files";
    EXPECT_FALSE(fs::exists(unindexed));
    EXPECT_FALSE(fs::exists(modifiedLately)) << "the access date decides where there is one";
    EXPECT_TRUE(fs::exists(accessedLately));
    for (const auto& object : {sample.tree, sample.commit, sample.tag}) EXPECT_TRUE(store.hasObject(object.id));
    EXPECT_TRUE(fs::exists(hidden));
    EXPECT_TRUE(fs::exists(inHiddenDirectory));
    EXPECT_TRUE(fs::is_directory(root / "fff")) << "empty directories stay";
    // The directory of the temporary files, which stays although its file has just been removed.
    EXPECT_TRUE(fs::is_directory(root / "zzz"));

    // A sweep that removes nothing writes nothing.
    capture.clear();
    // Zero means that the sweep ran and found nothing, in contrast to the empty result for a
    // missing root.
    EXPECT_EQ(store.sweepCache(), std::optional<std::size_t>(0));
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(StoreExpiryTest, SweepLogsThreeRemovedFiles) {
    for (const auto* name : {"a", "b", "c"}) makeFile(store.temporaryURL(name), old, old);
    LogCapture capture;
    EXPECT_EQ(store.sweepCache(), std::optional<std::size_t>(3));
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].text, "* Deleted 3 expired cache files");
    EXPECT_EQ(capture.entries()[0].type, LogType::defaultType);
}

TEST_F(StoreExpiryTest, FileJustInsideTheLifetimeStays) {
    // Five minutes younger than the limit, which leaves the test time to reach the sweep before
    // the file expires.
    auto almost = Clock::now() - Store::cacheExpirationInterval + std::chrono::minutes(5);
    auto file = makeFile(store.temporaryURL("almost"), almost, almost);
    EXPECT_EQ(store.sweepCache(), std::optional<std::size_t>(0));
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(StoreExpiryTest, SymbolicLinksAreJudgedThemselvesAndNeverFollowed) {
    auto outside = temporary.path() / "outside";
    fs::create_directories(outside);
    // As old as the links, so a sweep that followed either of them would delete this file too.
    auto target = makeFile(outside / "precious", old, old);
    fs::create_directories(root / "abc");
    fs::create_symlink(outside, root / "abc" / "linked-directory");
    fs::create_symlink(target, root / "abc" / "linked-file");
    setFileDates(root / "abc" / "linked-directory", old, old);
    setFileDates(root / "abc" / "linked-file", old, old);

    // Only the two links count. Going through the linked directory would have reached the old file
    // outside and raised the number.
    EXPECT_EQ(store.sweepCache(), std::optional<std::size_t>(2));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::is_symlink(root / "abc" / "linked-file"));
    EXPECT_FALSE(fs::is_symlink(root / "abc" / "linked-directory"));
}

TEST_F(StoreExpiryTest, DatesBeyondTheClocksRangeAreJudgedWithoutOverflow) {
    // 2400-01-01 lies past what a nanosecond clock holds; 1600-01-01 before it.
    struct Case {
        const char* name;
        std::int64_t seconds;
        bool stays;
    };
    // Counted in nanoseconds, both dates overflow a signed 64-bit number and would change sides:
    // 13569465600 seconds would wrap to a date around 1815 and be deleted, -11676096000 seconds to
    // one around 2184 and be kept.
    const Case cases[] = {
        {"future", 13569465600, true},
        {"past", -11676096000, false},
    };
    std::size_t expired = 0;
    for (const auto& c : cases) {
        auto file = store.temporaryURL(c.name);
        writeFileBytes(file, byteView("x"));
        // The dates are set as raw seconds, since a time_point in nanoseconds could not hold them.
        // Access and modification get the same value, so it does not matter which one is used.
        const struct timespec times[2] = {{c.seconds, 0}, {c.seconds, 0}};
        // Some file systems cannot store such years; the test is then skipped, not failed.
        if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) GTEST_SKIP() << "the file system refuses " << c.name;
        if (!c.stays) ++expired;
    }
    EXPECT_EQ(store.sweepCache(), std::optional<std::size_t>(expired));
    for (const auto& c : cases) EXPECT_EQ(fs::exists(root / "zzz" / c.name), c.stays) << c.name;
}

TEST_F(StoreExpiryTest, MissingRootCannotBeSwept) {
    // Constructing the store in the fixture has not made its root.
    EXPECT_FALSE(fs::exists(root));
    LogCapture capture;
    // The empty result tells a root that could not be read from a sweep that removed nothing.
    EXPECT_EQ(store.sweepCache(), std::nullopt);
    store.refreshCache();
    EXPECT_TRUE(capture.texts().empty());
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(StoreExpiryTest, RefreshPassesOverVanishedFiles) {
    auto sample = sampleObjects();
    store.writeObject(sample.commit);
    store.writeObject(sample.tree);
    // Removed directly on disk, without telling the store that wrote it.
    fs::remove(store.objectURL(sample.commit.id));
    setFileDates(store.objectURL(sample.tree.id), old, old);
    store.refreshCache();
    EXPECT_FALSE(fs::exists(store.objectURL(sample.commit.id))) << "refresh makes no file";
    // The missing commit must not keep the tree from being refreshed.
    EXPECT_GT(datesOf(store.objectURL(sample.tree.id)).first, recent);
}

namespace {

/// The nice value of each thread of this process named so.
std::vector<int> niceValuesOfThreads(const std::string& name) {
    std::vector<int> values;
    // Linux lists each thread of the process as a directory here. A thread's name is cut to 15
    // characters, which leaves room for cache_expiry.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName != name) continue;
        std::ifstream statFile(task.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        // The fields after the parenthesised name: state is field 3, nice field 19.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        // Reads the sixteen fields 3 to 18 and drops them, so the next one read is field 19.
        for (int i = 3; i < 19; ++i) fields >> field;
        int nice = 0;
        fields >> nice;
        values.push_back(nice);
    }
    return values;
}

} // namespace

TEST(StoreExpiryThread, RunsNamedInTheBackgroundAndEndsWithTheStore) {
    errno = 0;
    int processNice = ::getpriority(PRIO_PROCESS, 0);
    TemporaryDirectory temporary;
    auto start = std::chrono::steady_clock::now();
    {
        // Lives only in this block, so its destructor has run by the time the checks after the
        // block look for the thread.
        Store store(temporary.path() / "Objects");
        // The thread names itself once it runs.
        for (int i = 0; i < 500 && niceValuesOfThreads("cache_expiry").empty(); ++i) {
            // At most 500 waits of 10 ms, about five seconds, for the thread to start and take its
            // name.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        auto values = niceValuesOfThreads("cache_expiry");
        ASSERT_EQ(values.size(), 1u);
        // 19 is the highest nice value, so a process already there leaves no room for a lower
        // priority.
        if (processNice < 19) {
            EXPECT_GT(values[0], processNice) << "background work runs at a lower priority";
        }
    }
    // Looked up once and without waiting: the thread must be gone as soon as the destructor
    // returns.
    EXPECT_TRUE(niceValuesOfThreads("cache_expiry").empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
        << "the store does not wait out the thread's sleep";
}
