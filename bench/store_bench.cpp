// Writes and reads back the objects of a generated repository through Store and through git's own
// loose-object store (git hash-object -w --stdin-paths, git cat-file --batch) in the same run.
//
//   store_bench [--objects N] [--rounds R] [--repository DIR]
//
// Without --repository, a repository is generated with make-repo.py
// (--commits 3000 --files 2000 --blob-kib 4) in a temporary directory.

#include "Store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Makes a path a single shell word. A quote inside closes the string, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string quote(const fs::path& path) {
    std::string result = "'";
    for (char c : path.string()) {
        if (c == '\'') {
            result += "'\\''";
        } else {
            result += c;
        }
    }
    return result + "'";
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

/// Runs the command and gives its standard output.
std::string capture(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    std::vector<char> buffer(1 << 16);
    while (auto count = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), count);
    // The exit status is known only after the output has been read to its end, so a failing
    // command throws here and its partial output is dropped.
    if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return output;
}

/// The first `limit` objects of the repository in id order, with their content.
std::vector<Object> repositoryObjects(const fs::path& repository, std::size_t limit) {
    // Each record is a line with id, type and size, then the content and a newline. The whole
    // output is held in memory, even when limit is small.
    auto batch = capture("git -C " + quote(repository) + " cat-file --batch-all-objects --batch");
    std::vector<Object> objects;
    std::size_t offset = 0;
    while (offset < batch.size() && objects.size() < limit) {
        auto lineEnd = batch.find('\n', offset);
        auto line = batch.substr(offset, lineEnd - offset);
        auto firstBlank = line.find(' ');
        auto secondBlank = line.find(' ', firstBlank + 1);
        auto id = line.substr(0, firstBlank);
        auto type = objectTypeFromName(line.substr(firstBlank + 1, secondBlank - firstBlank - 1));
        // The content may contain newlines, so its end comes from this size and not from a search.
        auto size = std::stoul(line.substr(secondBlank + 1));
        auto begin = batch.begin() + static_cast<std::ptrdiff_t>(lineEnd + 1);
        objects.emplace_back(id, type.value(), Bytes(begin, begin + static_cast<std::ptrdiff_t>(size)));
        // Skips the newline after the header line and the one after the content. With a 40-digit
        // id, "blob 5" puts lineEnd at 47, the content at 48 to 52 and the next record at 47 + 1 +
        // 5 + 1 = 54.
        offset = lineEnd + 1 + size + 1;
    }
    // Too few objects is an error, so a run never quietly measures fewer than were asked for.
    if (objects.size() < limit)
        throw std::runtime_error("the repository holds only " + std::to_string(objects.size()) + " objects");
    return objects;
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

struct Timing {
    double write = 0;
    double read = 0;
};

// Writes all objects through one Store, then reads them by id through another on the same
// directory. Opening the stores lies outside both timings.
Timing timeStore(const std::vector<Object>& objects, const fs::path& directory) {
    Timing timing;
    auto root = directory / "Objects";
    {
        Store store(root);
        auto start = Clock::now();
        for (const auto& object : objects) store.writeObject(object);
        timing.write = seconds(Clock::now() - start);
    }
    // A fresh store reads back with an empty index, as a new process serving a clone would.
    Store store(root);
    std::size_t bytes = 0;
    auto start = Clock::now();
    for (const auto& object : objects) bytes += store.readObject(object.id).data.size();
    timing.read = seconds(Clock::now() - start);
    std::size_t expected = 0;
    for (const auto& object : objects) expected += object.data.size();
    // Compares only the total size, after the clock has stopped, so the check adds nothing to the
    // read time.
    if (bytes != expected) throw std::runtime_error("store read back the wrong content");
    return timing;
}

// Does the same work with git in a new bare repository. Both timings include starting the git
// processes and reading their output through a pipe.
Timing timeGit(const std::vector<Object>& objects, const fs::path& directory) {
    Timing timing;
    auto repository = directory / "git.git";
    run("git init -q --bare " + quote(repository));
    // The contents as files, one list of paths per type; not timed.
    std::map<ObjectType, std::string> pathLists;
    for (const auto& object : objects) {
        // Named by object id, the files can't collide and their names hold no newline, which
        // matters because the path lists have one path per line.
        auto file = directory / "input" / object.id;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(object.data.data()), static_cast<std::streamsize>(object.data.size()));
        // Lists are kept per type because hash-object takes one type for a whole call.
        pathLists[object.type] += file.string() + "\n";
    }
    std::string ids;
    for (const auto& object : objects) ids += object.id + "\n";
    for (const auto& [type, paths] : pathLists) {
        // The temporary stream closes at the end of the statement, so the list is completely
        // written before git reads it.
        std::ofstream(directory / ("paths-" + std::string(objectTypeName(type)))) << paths;
    }
    std::ofstream(directory / "ids") << ids;

    auto start = Clock::now();
    std::string written;
    for (const auto& [type, paths] : pathLists) {
        auto name = std::string(objectTypeName(type));
        written += capture("git --git-dir=" + quote(repository) + " hash-object -t " + name + " -w --stdin-paths < " +
                           quote(directory / ("paths-" + name)));
    }
    timing.write = seconds(Clock::now() - start);
    // Both sides hold one id and a newline per object, so equal lengths mean equal counts. The
    // texts themselves can differ, as git's ids come grouped by type.
    if (written.size() != ids.size()) throw std::runtime_error("git wrote a different number of objects");

    start = Clock::now();
    auto output = capture("git --git-dir=" + quote(repository) + " cat-file --batch < " + quote(directory / "ids"));
    timing.read = seconds(Clock::now() - start);
    // cat-file reports an absent object in its output and still exits with 0, so capture alone
    // would not notice.
    if (output.find(" missing\n") != std::string::npos) throw std::runtime_error("git misses objects");
    return timing;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t count = 20000;
    int rounds = 3;
    fs::path repository;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--objects") {
            count = std::stoul(argv[i + 1]);
        } else if (option == "--rounds") {
            rounds = std::stoi(argv[i + 1]);
        } else if (option == "--repository") {
            repository = argv[i + 1];
        } else {
            std::cerr << "unknown option " << option << "\n";
            return 2;
        }
    }
    std::string pattern = (fs::temp_directory_path() / "store-bench-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern must be writable and afterwards holds the
    // name of the created directory.
    if (!::mkdtemp(pattern.data())) return 1;
    fs::path work = pattern;
    try {
        if (repository.empty()) {
            // A generated repository lies inside work and disappears with it; one given by option
            // is only read and stays.
            repository = work / "repository";
            run("python3 " + quote(fs::path(VORLANE_SOURCE_DIR) / "tools" / "make-repo.py") +
                " --commits 3000 --files 2000 --blob-kib 4 " + quote(repository) + " > /dev/null");
        }
        auto objects = repositoryObjects(repository, count);
        std::size_t bytes = 0;
        for (const auto& object : objects) bytes += object.data.size();
        std::cout << objects.size() << " objects, " << bytes / 1024 << " KiB of content; best of " << rounds
                  << " rounds\n";

        // Starting values far above any real time, so the first round replaces them.
        Timing best{1e9, 1e9}, bestGit{1e9, 1e9};
        for (int round = 0; round < rounds; ++round) {
            auto directory = work / ("round" + std::to_string(round));
            auto store = timeStore(objects, directory / "store");
            auto git = timeGit(objects, directory / "git");
            // Write and read keep their minimum separately, so the two figures may come from
            // different rounds.
            best = {std::min(best.write, store.write), std::min(best.read, store.read)};
            bestGit = {std::min(bestGit.write, git.write), std::min(bestGit.read, git.read)};
            // Each round starts with empty stores, and removing them at once limits the disk space
            // to one round.
            fs::remove_all(directory);
        }
        // Turns seconds into objects per second: 20000 objects in 0.5 s give 40000. A ratio above
        // 1 in the table means Store was faster.
        auto rate = [&](double time) { return static_cast<double>(objects.size()) / time; };
        std::printf("%-6s %14s %14s\n", "", "Store obj/s", "git obj/s");
        std::printf("%-6s %14.0f %14.0f   ratio Store/git %.2f\n", "write", rate(best.write), rate(bestGit.write),
                    rate(best.write) / rate(bestGit.write));
        std::printf("%-6s %14.0f %14.0f   ratio Store/git %.2f\n", "read", rate(best.read), rate(bestGit.read),
                    rate(best.read) / rate(bestGit.read));
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        // The working directory is removed on failure too, since the return skips the removal at
        // the end.
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
