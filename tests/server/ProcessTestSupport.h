#pragma once

#include "support/TemporaryDirectory.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ProcessResult {
    int exitCode = -1;
    std::string output; // standard output
};

/// A running child whose standard input is the given descriptor (or /dev/null with -1).
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& directory, int stdinFd = -1) {
        // Everything the child needs is made before fork: other threads may hold the allocator's lock.
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        int devNull = stdinFd >= 0 ? -1 : ::open("/dev/null", O_RDONLY);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            ::dup2(stdinFd >= 0 ? stdinFd : devNull, 0);
            ::dup2(out[1], 1);
            ::close(out[0]);
            if (::chdir(directory.c_str()) != 0) ::_exit(126);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        if (devNull >= 0) ::close(devNull);
        outputFd = out[0];
    }
    ~ChildProcess() {
        if (pid > 0) wait();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Reads the child's output to its end and waits for it to exit.
    ProcessResult wait() {
        ProcessResult result;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(outputFd, buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
        ::close(outputFd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

private:
    pid_t pid = -1;
    int outputFd = -1;
};

inline ProcessResult runProcess(const std::vector<std::string>& argv, const std::filesystem::path& directory,
                                int stdinFd = -1) {
    ChildProcess child(argv, directory, stdinFd);
    return child.wait();
}

/// An empty git repository in a temporary directory, with a fixed identity for commits.
struct TemporaryRepository {
    TemporaryDirectory directory;

    TemporaryRepository() {
        if (git({"init", "-q", "."}).exitCode != 0) throw std::runtime_error("git init");
        git({"config", "user.name", "Test"});
        git({"config", "user.email", "test@example.com"});
    }
    ProcessResult git(std::vector<std::string> args, int stdinFd = -1) const {
        args.insert(args.begin(), "git");
        return runProcess(args, directory.path(), stdinFd);
    }
};
