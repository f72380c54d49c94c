/*
 * Starts the test server program as a child process and checks its behaviour from outside. The
 * child prints "listening" and its port once it is up, answers git requests until its standard
 * input closes, and then exits with 0; an unknown option makes it exit with 2. The port is known
 * only after firstLine, and closeInputAndWait comes last because it gives up the pipe that keeps
 * the server running.
 */
#include "e2e/E2ESupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>

using namespace e2e;

namespace {

/// The test server as a child process, its standard input and output on pipes.
class TestServerProcess {
public:
    explicit TestServerProcess(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {VORLANE_TESTSERVER};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // These pointers refer into the strings of argv, so they are collected only after that
        // vector has stopped growing. The null pointer added at the end is how execv finds the end
        // of the list.
        std::vector<char*> args;
        for (auto& argument : argv) args.push_back(argument.data());
        args.push_back(nullptr);
        int in[2], out[2];
        // Close-on-exec keeps the child from inheriting the parent's pipe ends. If it held the
        // write end of its own standard input, it would never see that input close. The copies
        // made by dup2 do not carry the flag and survive the exec.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~TestServerProcess() {
        // The pid is -1 once the child has been reaped, and kill with -1 would signal every
        // process it may reach.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (input >= 0) ::close(input);
        ::close(output);
    }

    /// The first line of standard output, waiting at most the timeout.
    std::string firstLine(std::chrono::milliseconds timeout) {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (line.empty() || line.back() != '\n') {
            // The remaining time is worked out anew for each byte, so the limit covers the whole
            // line. On timeout or end of file the caller gets what has arrived so far, without a
            // newline.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{output, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
            char c;
            if (::read(output, &c, 1) != 1) break;
            line += c;
        }
        return line;
    }

    /// Closes standard input and returns the exit code, or -1 when it did not end in time.
    int closeInputAndWait(std::chrono::milliseconds timeout) {
        ::close(input);
        // Marks the descriptor as closed, so the destructor does not close a number that may since
        // belong to something else.
        input = -1;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // WNOHANG returns at once while the child still runs. After a timeout the pid is kept,
            // and the destructor kills the child.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

} // namespace

TEST(TestServer, ServesItsCloudAndCacheOnAnEphemeralPortUntilStandardInputCloses) {
    Workspace workspace;
    TestServerProcess process({"--cache", workspace.cache().string(), "--cloud", workspace.cloud().string(),
                               "--account", "tester", "--port", "0", "--create", "demo", "--create", "other"});
    std::string line = process.firstLine(std::chrono::seconds(60));
    ASSERT_TRUE(line.starts_with("listening ")) << line;
    // "listening " has ten characters, so "listening 4321\n" gives 4321; stoi stops at the
    // newline.
    int port = std::stoi(line.substr(10));
    ASSERT_GT(port, 0);

    for (const char* name : {"demo", "other"}) {
        CommandResult listed = workspace.git(workspace.root, "ls-remote git://127.0.0.1:" + std::to_string(port) + "/" + name);
        EXPECT_EQ(listed.exitCode, 0) << listed.output;
        EXPECT_EQ(listed.output, "");
    }
    CommandResult missing = workspace.git(workspace.root, "ls-remote git://127.0.0.1:" + std::to_string(port) + "/absent");
    EXPECT_NE(missing.exitCode, 0);

    // The repositories are in the cloud directory the server was given.
    auto container = CKContainer::open(workspace.cloud(), "tester");
    auto backend = Backend::make(container, std::make_shared<Store>(workspace.root / "other-cache"));
    EXPECT_EQ(backend->fetchRepositorySync("demo", CKCurrentUserDefaultName)->name, "demo");

    EXPECT_EQ(process.closeInputAndWait(std::chrono::seconds(30)), 0);
}

TEST(TestServer, RefusesUnknownOptions) {
    Workspace workspace;
    TestServerProcess process({"--bogus", "1"});
    // A failed exec would give 127, so 2 shows that the program itself ran and refused the option.
    EXPECT_EQ(process.closeInputAndWait(std::chrono::seconds(30)), 2);
}
