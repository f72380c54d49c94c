#include "ProcessTestSupport.h"
#include "Store.h"
#include "server/CacheWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void* waitForEnd(void* pipe) {
    char byte;
    while (::read(*static_cast<int*>(pipe), &byte, 1) < 0) {}
    return nullptr;
}

/// Exit code of the child: 0 when the writer took the object into the cache with the threads it got.
int writeWithFewerThreadsThanAsked(const std::filesystem::path& root) {
    // A user of its own with a small thread limit, filled up but for two threads.
    auto user = static_cast<uid_t>(60000 + ::getpid() % 4000);
    if (::setgid(user) != 0 || ::setuid(user) != 0) return 2;
    Store store(root);
    rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) return 3;
    int release[2];
    if (::pipe(release) != 0) return 4;
    std::vector<pthread_t> fillers;
    for (pthread_t filler; ::pthread_create(&filler, nullptr, waitForEnd, &release[0]) == 0;) fillers.push_back(filler);
    if (fillers.size() < 2) return 5;
    char bytes[2] = {};
    if (::write(release[1], bytes, 2) != 2) return 6;
    // Two of them read a byte and end, whichever they are.
    for (std::size_t ended = 0; ended < 2;) {
        for (auto filler = fillers.begin(); filler != fillers.end();) {
            if (::pthread_tryjoin_np(*filler, nullptr) == 0) {
                filler = fillers.erase(filler);
                ++ended;
            } else {
                ++filler;
            }
        }
    }
    auto object = std::make_shared<const Object>(ObjectType::blob, toBytes("written by fewer threads"));
    {
        CacheWriter writer(store, {8, 32, 1 << 20});
        writer.write(object, 0);
        writer.drain();
        if (writer.failure()) return 7;
    }
    return store.hasObject(object->id) ? 0 : 8;
}

TEST(CacheWriter, EveryObjectOfEveryBurstIsWritten) {
    // Workers are woken only when more jobs wait than busy workers take: bursts that find them
    // all asleep, and a queue kept full, must each come through whole.
    TemporaryDirectory directory;
    Store store(directory.path() / "Objects");
    struct Case {
        const char* why;
        CacheWriter::Limits limits;
        std::size_t bursts, perBurst;
    };
    const Case cases[] = {
        {"single objects after pauses", {4, 16, 1 << 20}, 40, 1},
        {"bursts larger than the workers", {4, 16, 1 << 20}, 10, 50},
        {"one worker behind a full queue", {1, 4, 1 << 20}, 2, 200},
    };
    int made = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        std::vector<std::shared_ptr<const Object>> objects;
        CacheWriter writer(store, test.limits);
        for (std::size_t burst = 0; burst < test.bursts; ++burst) {
            for (std::size_t i = 0; i < test.perBurst; ++i) {
                objects.push_back(
                    std::make_shared<const Object>(ObjectType::blob, toBytes("object " + std::to_string(++made))));
                writer.write(objects.back(), objects.size() - 1);
            }
            // Long enough for every worker to fall asleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        writer.drain();
        EXPECT_FALSE(writer.failure());
        EXPECT_EQ(writer.ended(), objects.size());
        for (const auto& object : objects) EXPECT_EQ(store.readObject(object->id), *object);
    }
}

TEST(CacheWriter, ThreadsThatCannotBeMadeLeaveTheWritesToTheOthers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user with a thread limit";
    TemporaryDirectory directory;
    std::filesystem::permissions(directory.path(), std::filesystem::perms::all);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(writeWithFewerThreadsThanAsked(directory.path() / "Objects"));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
