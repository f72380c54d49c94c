#pragma once

#include "Core/Bytes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

/// A git repository made by the real git command in a temporary directory, removed at the end.
class GitRepository {
public:
    GitRepository() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorlane-git-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        git("init -q -b main .");
        git("config user.name 'Test User'");
        git("config user.email test@example.com");
        git("config commit.gpgsign false");
    }
    ~GitRepository() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    GitRepository(const GitRepository&) = delete;
    GitRepository& operator=(const GitRepository&) = delete;

    /// Runs "git <arguments>" in the repository with fixed dates; returns its standard output.
    /// Throws when git fails.
    std::string git(const std::string& arguments) const { return run("git " + arguments); }

    /// Runs a shell command in the repository; returns its standard output, throws when it fails.
    std::string run(const std::string& command) const {
        std::string line = "cd '" + root.string() + "' && GIT_CONFIG_NOSYSTEM=1 HOME='" + root.string() +
                           "' GIT_AUTHOR_DATE='1700000000 +0200' GIT_COMMITTER_DATE='1700000100 -0500' " + command;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
        if (!pipe) throw std::runtime_error("popen failed: " + command);
        std::string output;
        char buffer[65536];
        std::size_t count;
        while ((count = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, count);
        int status = pclose(pipe.release());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("command failed: " + command);
        }
        return output;
    }

    /// The raw content of an object, as git stores it (without header).
    Bytes content(const std::string& id) const { return toBytes(git("cat-file " + type(id) + " " + id)); }

    /// The type name of an object.
    std::string type(const std::string& id) const { return trimmed(git("cat-file -t " + id)); }

    /// Writes a file (parent directories included) below the repository root.
    void write(const std::string& path, std::string_view text) const {
        auto file = root / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    /// Stores content as a loose object of the type; returns git's id for it.
    std::string hashObject(const std::string& type, std::string_view content) const {
        write(".vorlane-object", content);
        std::string id = trimmed(git("hash-object -t " + type + " -w .vorlane-object"));
        std::filesystem::remove(root / ".vorlane-object");
        return id;
    }

    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    std::filesystem::path root;
};
