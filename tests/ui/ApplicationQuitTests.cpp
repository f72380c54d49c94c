#include "e2e/E2ESupport.h"
#include "support/ProbeProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

namespace {

constexpr const char* account = "tester";

/// A git command running on a thread of its own, whose output the test watches as it comes.
class WatchedGit {
public:
    WatchedGit(const e2e::Workspace& files, const std::filesystem::path& directory, const std::string& arguments)
        : pipe_(::popen((files.gitCommand(directory, arguments) + " 2>&1; echo \"exit $?\"").c_str(), "r")) {
        if (!pipe_) throw std::runtime_error("popen git " + arguments);
        reader_ = std::thread([this] {
            char chunk[4096];
            ssize_t count;
            while ((count = ::read(::fileno(pipe_), chunk, sizeof chunk)) > 0) {
                std::lock_guard hold(mutex_);
                output_.append(chunk, std::size_t(count));
            }
            ::pclose(pipe_);
            ended_ = true;
        });
    }
    ~WatchedGit() { reader_.join(); }

    /// Waits until the output holds the text or git ended; whether the text came.
    bool waitFor(const std::string& text) {
        for (;;) {
            {
                std::lock_guard hold(mutex_);
                if (output_.find(text) != std::string::npos) return true;
            }
            if (ended_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    /// Waits for the end; git's exit code.
    int exitCode() {
        reader_.join();
        reader_ = std::thread([] {});
        const auto at = output_.rfind("exit ");
        return at == std::string::npos ? -1 : std::stoi(output_.substr(at + 5));
    }

    std::string output() {
        std::lock_guard hold(mutex_);
        return output_;
    }

private:
    FILE* pipe_;
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
    std::atomic<bool> ended_{false};
};

class ApplicationQuit : public ::testing::Test {
protected:
    void SetUp() override { CKContainer::setUpAccount(files.cloud(), account, "tester@example.com", {}); }

    /// The shell in its own process; its port.
    std::unique_ptr<ProbeProcess> start(int delayMilliseconds, int& port) {
        auto probe = std::make_unique<ProbeProcess>(
            std::vector<std::string>{VORLANE_SHELL_PROBE, files.cloud().string(), files.cache().string(), account,
                                     "--delay", std::to_string(delayMilliseconds)});
        auto bound = probe->readUntil("port ");
        if (!bound) throw std::runtime_error("the shell did not start its server");
        port = std::stoi(*bound);
        return probe;
    }

    std::string url(int port) const { return "git://127.0.0.1:" + std::to_string(port) + "/demo"; }

    /// The master branch of "demo" as the cloud holds it, read by a back end of its own.
    std::string cloudMaster() {
        auto store = std::make_shared<Store>(files.root / "reader-cache" / "Objects");
        auto backend = Backend::make(CKContainer::open(files.cloud(), account), store);
        const RefMap refs = backend->fetchRepositorySync("demo", CKCurrentUserDefaultName)->refs;
        const auto master = refs.find("refs/heads/master");
        return master == refs.end() ? std::string() : master->second;
    }

    /// A commit of files of random bytes, so that its pack is large and does not compress.
    void commitRandomFiles(const std::filesystem::path& directory, int count, std::size_t bytes) {
        std::mt19937_64 random(count);
        for (int i = 0; i < count; ++i) {
            std::ofstream out(directory / ("random-" + std::to_string(i) + ".bin"), std::ios::binary);
            for (std::size_t written = 0; written < bytes; written += 8) {
                const std::uint64_t value = random();
                out.write(reinterpret_cast<const char*>(&value), 8);
            }
        }
        files.gitOK(directory, "add -A");
        files.gitOK(directory, "commit -q -m 'large files'");
    }

    std::string head(const std::filesystem::path& directory) {
        return files.gitOK(directory, "rev-parse HEAD").substr(0, 40);
    }

    e2e::Workspace files;
};

} // namespace

TEST_F(ApplicationQuit, QuittingDuringAPushLeavesTheOldOrTheNewRefs) {
    const auto source = files.newRepository("source");
    int port = 0;
    {
        auto probe = start(0, port);
        auto creator = Backend::make(CKContainer::open(files.cloud(), account),
                                     std::make_shared<Store>(files.root / "creator-cache" / "Objects"));
        creator->createRepositorySync("demo");
        files.commit(source, 2, "first");
        files.gitOK(source, "push -q " + url(port) + " master");
        probe->send("quit");
        EXPECT_EQ(probe->wait(), 0);
    }
    const std::string before = head(source);
    ASSERT_EQ(cloudMaster(), before);

    // The application quits while the server still receives the pack, then while it saves it.
    int interrupted = 0;
    int round = 0;
    for (const char* quitAt : {"Writing objects:", "Writing objects: 100%"}) {
        SCOPED_TRACE(quitAt);
        commitRandomFiles(source, 16, 512 * 1024 + std::size_t(round++));
        const std::string pushed = head(source);
        const std::string old = cloudMaster();
        auto probe = start(50, port);
        WatchedGit push(files, source, "push --progress " + url(port) + " master");
        ASSERT_TRUE(push.waitFor(quitAt)) << push.output();
        probe->send("quit");
        EXPECT_EQ(probe->wait(), 0);
        const int pushExit = push.exitCode();

        const std::string now = cloudMaster();
        EXPECT_TRUE(now == old || now == pushed) << now;
        // A push that git saw succeed is in the cloud.
        if (pushExit == 0) EXPECT_EQ(now, pushed) << push.output();
        if (now == old) ++interrupted;

        // The repository still serves a sound clone at the refs it holds.
        auto reader = start(0, port);
        const std::string clone = "clone-" + std::to_string(round);
        files.gitOK(files.root, "clone -q " + url(port) + " " + clone);
        EXPECT_EQ(head(files.root / clone), now);
        const e2e::CommandResult fsck = files.git(files.root / clone, "fsck --full --strict");
        EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
        reader->send("quit");
        EXPECT_EQ(reader->wait(), 0);
    }
    // At least one quit came before the save ended, or the test showed nothing.
    EXPECT_GT(interrupted, 0);
}
