#pragma once

#include "Core/Commit.h"
#include "Core/Object.h"
#include "Core/Tag.h"
#include "Core/Tree.h"
#include "Store.h"
#include "cloud/Backend.h"
#include "cloud/Repository.h"
#include "platform/cloudkit/CKContainer.h"
#include "platform/cloudkit/CKRecordID.h"
#include "platform/log/Log.h"
#include "server/Server.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {

/// How long one git command may take before the test gives up on it.
inline constexpr int gitTimeoutSeconds = 120;

inline std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

struct CommandResult {
    int exitCode = -1;
    /// Standard output and standard error together.
    std::string output;
};

/// A shell command started in the background; its output is read by wait().
class RunningCommand {
public:
    explicit RunningCommand(const std::string& command) : pipe(::popen((command + " 2>&1").c_str(), "r")) {
        if (!pipe) throw std::runtime_error("popen failed: " + command);
    }
    ~RunningCommand() {
        if (pipe) wait();
    }
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

    CommandResult wait() {
        CommandResult result;
        char buffer[65536];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
        int status = ::pclose(pipe);
        pipe = nullptr;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

private:
    FILE* pipe;
};

/// Temporary directories of one test: the cloud, the cache, a home for git and the work trees.
struct Workspace {
    TemporaryDirectory directory;
    std::filesystem::path root = directory.path();

    Workspace() { std::filesystem::create_directories(home()); }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    std::filesystem::path cloud() const { return root / "cloud"; }
    std::filesystem::path cache() const { return root / "cache" / "Objects"; }
    std::filesystem::path home() const { return root / "home"; }

    /// A git command line in the directory, free of the user's and the system's configuration.
    std::string gitCommand(const std::filesystem::path& directory, const std::string& arguments) const {
        return "cd " + shellQuoted(directory.string()) + " && env HOME=" + shellQuoted(home().string()) +
               " XDG_CONFIG_HOME=" + shellQuoted(home().string()) +
               " GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0 GIT_AUTHOR_NAME=Tester GIT_AUTHOR_EMAIL=t@example.com"
               " GIT_COMMITTER_NAME=Tester GIT_COMMITTER_EMAIL=t@example.com"
               " timeout " +
               std::to_string(gitTimeoutSeconds) + " git " + arguments;
    }

    CommandResult git(const std::filesystem::path& directory, const std::string& arguments) const {
        return RunningCommand(gitCommand(directory, arguments)).wait();
    }

    /// Runs git and returns its output; fails the test (by throwing) when git fails.
    std::string gitOK(const std::filesystem::path& directory, const std::string& arguments) const {
        CommandResult result = git(directory, arguments);
        if (result.exitCode != 0) {
            throw std::runtime_error("git " + arguments + " failed (" + std::to_string(result.exitCode) + "):\n" +
                                     result.output);
        }
        return result.output;
    }

    /// A new non-bare repository with branch `branch` and no commits.
    std::filesystem::path newRepository(const std::string& name, const std::string& branch = "master") const {
        std::filesystem::path directory = root / name;
        std::filesystem::create_directories(directory);
        gitOK(directory, "init -q -b " + branch);
        return directory;
    }

    /// A repository made by the repository generator; the arguments are passed on.
    std::filesystem::path generatedRepository(const std::string& name, const std::string& arguments) const {
        std::filesystem::path directory = root / name;
        std::string command = "env HOME=" + shellQuoted(home().string()) + " GIT_CONFIG_NOSYSTEM=1 python3 " +
                              shellQuoted(VORLANE_SOURCE_DIR "/tools/make-repo.py") + " " +
                              shellQuoted(directory.string()) + " " + arguments;
        CommandResult result = RunningCommand(command).wait();
        if (result.exitCode != 0) throw std::runtime_error("make-repo.py failed:\n" + result.output);
        return directory;
    }

    /// Makes `count` commits in the repository, each changing one file.
    void commit(const std::filesystem::path& directory, int count, const std::string& label) const {
        for (int i = 0; i < count; ++i) {
            std::filesystem::path file = directory / ("file-" + label + "-" + std::to_string(i % 7) + ".txt");
            FILE* out = std::fopen(file.c_str(), "a");
            std::fprintf(out, "%s line %d\n", label.c_str(), i);
            std::fclose(out);
            gitOK(directory, "add -A");
            gitOK(directory, "commit -q -m " + shellQuoted(label + " " + std::to_string(i)));
        }
    }
};

/// Ref name to id, from `git for-each-ref`, for the refs whose names start with the prefix.
inline std::map<std::string, std::string> refs(const Workspace& workspace, const std::filesystem::path& directory,
                                               const std::string& prefix = "refs/") {
    std::map<std::string, std::string> result;
    std::string output = workspace.gitOK(directory, "for-each-ref --format='%(objectname) %(refname)' " + prefix);
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        std::string line = output.substr(at, end - at);
        at = end == std::string::npos ? output.size() : end + 1;
        if (line.size() > 41) result[line.substr(41)] = line.substr(0, 40);
    }
    return result;
}

/// The refs under one prefix with the prefix replaced, e.g. remote branches as branches.
inline std::map<std::string, std::string> renamed(const std::map<std::string, std::string>& refs,
                                                  const std::string& from, const std::string& to) {
    std::map<std::string, std::string> result;
    for (const auto& [name, id] : refs) {
        if (name.starts_with(from) && name != from + "HEAD") result[to + name.substr(from.size())] = id;
    }
    return result;
}

/// The back end, cache and server of one test, on its own cloud and cache directories.
class ServerFixture : public ::testing::Test {
protected:
    LogCapture log;
    Workspace workspace;
    std::shared_ptr<CKContainer> container = CKContainer::open(workspace.cloud(), "tester");
    std::shared_ptr<Store> store = std::make_shared<Store>(workspace.cache());
    std::shared_ptr<Backend> backend = Backend::make(container, store);
    std::shared_ptr<Server> server = Server::make({backend, store}, 0);

    void SetUp() override {
        ASSERT_TRUE(server);
        serverQueue().async([server = server] { server->acceptLoop(); });
    }
    void TearDown() override {
        // accept() then fails and the accept loop ends.
        ::shutdown(server->socket.descriptor(), SHUT_RDWR);
        // The fetcher thread outlives the test: let it finish its pass, logging included,
        // before the process ends.
        Object settle(ObjectType::blob, toBytes("settle"));
        store->writeObject(settle);
        backend->fetchObjects({settle.id}, Repository());
    }

    /// Waits until an error entry holding the text is logged, e.g. the end of a failed exchange.
    bool errorLogged(const std::string& text) const {
        for (int i = 0; i < 1000; ++i) {
            for (const LogEntry& entry : log.entries()) {
                if (entry.type == LogType::error && entry.text.find(text) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string url(const std::string& name) const {
        return "git://127.0.0.1:" + std::to_string(server->port()) + "/" + name;
    }

    /// Puts every object of the git repository into the cloud repository `name` (made when
    /// missing) the way a push stores them: into the cache, the outline and the pack records;
    /// then sets the refs to those of the git repository and saves the metadata.
    std::shared_ptr<Repository> upload(const std::string& name, const std::filesystem::path& source) {
        try {
            backend->fetchRepositorySync(name, CKCurrentUserDefaultName);
        } catch (const std::exception&) {
            backend->createRepositorySync(name);
        }
        // Loaded as the server loads it for a connection, with the record as stored.
        std::shared_ptr<Repository> repository = backend->fetchRepositorySync(name, CKCurrentUserDefaultName);
        std::vector<std::string> newIDs;
        for (Object& object : allObjects(source)) {
            bool known = repository->commits.contains(object.id) || repository->trees.contains(object.id) ||
                         repository->blobs.contains(object.id) || repository->tags.contains(object.id);
            store->writeObject(object);
            switch (object.type) {
            case ObjectType::commit: {
                Commit commit(object.id, object.data);
                repository->commits[object.id] = {commit.treeId, commit.parentIds};
                break;
            }
            case ObjectType::tree: {
                auto [trees, blobs] = splitTreeEntries(Tree(object.id, object.data).entries);
                repository->trees[object.id] = {trees, blobs};
                break;
            }
            case ObjectType::tag: {
                Tag tag(object.id, object.data);
                repository->tags[object.id] = {tag.target, tag.type};
                break;
            }
            default:
                repository->blobs[object.id] = static_cast<std::int64_t>(object.data.size());
            }
            if (!known) newIDs.push_back(object.id);
        }
        for (const auto& [key, size] : backend->savePacks(newIDs, *repository)) repository->packs[key] = size;
        auto sourceRefs = refs(workspace, source);
        repository->refs = RefMap(sourceRefs.begin(), sourceRefs.end());
        backend->saveRepository(repository);
        return repository;
    }

    /// Every object of a git repository, read with `git cat-file --batch-all-objects --batch`.
    std::vector<Object> allObjects(const std::filesystem::path& source) const {
        std::string output = workspace.gitOK(source, "cat-file --batch-all-objects --batch");
        std::vector<Object> objects;
        std::size_t at = 0;
        while (at < output.size()) {
            std::size_t end = output.find('\n', at);
            std::string header = output.substr(at, end - at);
            std::size_t first = header.find(' '), second = header.rfind(' ');
            std::string id = header.substr(0, first);
            std::string type = header.substr(first + 1, second - first - 1);
            std::size_t size = std::stoul(header.substr(second + 1));
            at = end + 1;
            Bytes data(output.begin() + static_cast<std::ptrdiff_t>(at),
                       output.begin() + static_cast<std::ptrdiff_t>(at + size));
            at += size + 1;
            Object object(*objectTypeFromName(type), std::move(data));
            if (object.id != id) throw std::runtime_error("object " + id + " hashed to " + object.id);
            objects.push_back(std::move(object));
        }
        return objects;
    }

    /// Clones the repository into a new directory of the workspace; the directory.
    std::filesystem::path cloneOK(const std::string& name, const std::string& directory,
                                  const std::string& options = "") {
        workspace.gitOK(workspace.root, "clone -q " + options + " " + url(name) + " " + directory);
        return workspace.root / directory;
    }

    /// The clone's branches and tags equal the source's, its objects are sound, and the root
    /// trees of the branches agree.
    void expectSameRepository(const std::filesystem::path& source, const std::filesystem::path& clone) {
        auto sourceRefs = refs(workspace, source);
        auto cloneRefs = refs(workspace, clone);
        EXPECT_EQ(renamed(cloneRefs, "refs/remotes/origin/", "refs/heads/"),
                  renamed(sourceRefs, "refs/heads/", "refs/heads/"));
        EXPECT_EQ(renamed(cloneRefs, "refs/tags/", "refs/tags/"), renamed(sourceRefs, "refs/tags/", "refs/tags/"));
        for (const auto& [name, id] : renamed(sourceRefs, "refs/heads/", "")) {
            EXPECT_EQ(workspace.gitOK(clone, "rev-parse refs/remotes/origin/" + name + "^{tree}"),
                      workspace.gitOK(source, "rev-parse " + id + "^{tree}"))
                << name;
        }
        CommandResult fsck = workspace.git(clone, "fsck --full --strict");
        EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    }
};

} // namespace e2e
