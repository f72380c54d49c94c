// Fetches every object of a generated git repository from the local cloud: once into an empty
// cache (cold: every pack record downloaded and loaded) and once more with all of them cached
// (warm); prints objects per second. Also times the queue alone with many requests, and a cold
// fetch with a crowd of another repository's requests queued in its middle.
//
// fetch_bench [--commits N] [--files N] [--blob-kib N]   (passed to make-repo.py)
#include "GitCatFile.h"
#include "Store.h"
#include "cloud/Backend.h"
#include "cloud/ObjectFetcher.h"
#include "cloud/Repository.h"
#include "platform/cloudkit/CloudKit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

/// Every object of the git repository, read with git cat-file.
std::vector<Object> readObjects(const fs::path& repository) {
    return catFileObjects("git -C '" + repository.string() + "' cat-file --batch-all-objects --batch");
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

/// Fetches the ids with the completion form, as a clone does; the seconds it took.
double fetchAll(Backend& backend, const std::vector<std::string>& ids, const Repository& repository) {
    std::atomic<std::size_t> failures{0};
    auto start = Clock::now();
    backend.fetchObjects(ids, repository, [&](const std::string&, Backend::Error error) {
        if (error) ++failures;
    });
    double elapsed = seconds(Clock::now() - start);
    if (failures) throw std::runtime_error(std::to_string(failures.load()) + " fetches failed");
    return elapsed;
}

void report(const std::string& what, std::size_t count, double elapsed) {
    std::printf("%-58s %8zu objects %8.3f s %10.0f objects/s\n", what.c_str(), count, elapsed,
                static_cast<double>(count) / elapsed);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::string generatorArguments = "--commits 3000 --files 2000 --blob-kib 2";
    if (argc > 1) {
        generatorArguments.clear();
        for (int i = 1; i < argc; ++i) generatorArguments += std::string(argv[i]) + " ";
    }
    std::string pattern = (fs::temp_directory_path() / "fetch-bench-XXXXXX").string();
    fs::path directory = ::mkdtemp(pattern.data());

    fs::path source = directory / "source";
    std::string generate = "python3 '" VORLANE_SOURCE_DIR "/tools/make-repo.py' " + generatorArguments + " '" +
                           source.string() + "' > /dev/null";
    if (std::system(generate.c_str()) != 0) {
        std::cerr << "make-repo.py failed\n";
        fs::remove_all(directory);
        return 1;
    }
    std::vector<Object> objects = readObjects(source);
    std::vector<std::string> ids;
    for (const auto& object : objects) ids.push_back(object.id);
    std::printf("repository: make-repo.py %s: %zu objects\n", generatorArguments.c_str(), objects.size());

    fs::path cloudDirectory = directory / "cloud";
    CKContainer::setUpAccount(cloudDirectory, "bench", "bench@example.com", {});
    auto container = CKContainer::open(cloudDirectory, "bench");

    auto writer = Backend::make(container, std::make_shared<Store>(directory / "writer" / "Objects"));
    auto repository = writer->createRepositorySync("bench");
    for (const auto& object : objects) writer->store()->writeObject(object);
    auto start = Clock::now();
    auto packs = writer->savePacks(ids, *repository);
    report("save (" + std::to_string(packs.size()) + " pack records)", ids.size(), seconds(Clock::now() - start));

    auto reader = Backend::make(container, std::make_shared<Store>(directory / "reader" / "Objects"));
    report("cold fetch into an empty cache", ids.size(), fetchAll(*reader, ids, *repository));
    report("warm fetch, all cached", ids.size(), fetchAll(*reader, ids, *repository));

    // The queue alone: one cached object asked for many times in one call.
    for (std::size_t count : {10000u, 40000u, 160000u}) {
        std::vector<std::string> same(count, ids.front());
        report("warm fetch of one cached id, " + std::to_string(count) + " requests", count,
               fetchAll(*reader, same, *repository));
    }

    // A cold fetch with 200,000 requests of another repository between its first request and
    // the rest: every pass steps over them.
    auto crowded = Backend::make(container, std::make_shared<Store>(directory / "crowded" / "Objects"));
    std::atomic<std::size_t> done{0};
    std::vector<ObjectFetcher::FetchRequest> head, rest, crowd;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ObjectFetcher::FetchRequest request{ids[i], repository->name, repository->owner, [&done](Backend::Error error) {
                                                if (error) std::abort();
                                                ++done;
                                            }};
        (i == 0 ? head : rest).push_back(std::move(request));
    }
    // Prefetches of an object that no cache holds, in a repository without records: served in
    // one pass of their own that downloads nothing.
    const std::string absent(40, 'f');
    for (int i = 0; i < 200000; ++i) crowd.push_back({absent, "elsewhere", CKCurrentUserDefaultName, nullptr});
    start = Clock::now();
    crowded->fetcher().pendingRequests.withLock([&](auto& blocks) {
        blocks.push_front(ObjectFetcher::FetchBlock{std::move(rest), 0});
        blocks.push_front(ObjectFetcher::FetchBlock{std::move(crowd), 0});
        blocks.push_front(ObjectFetcher::FetchBlock{std::move(head), 0});
    });
    while (done < ids.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    report("cold fetch with 200000 requests of another repository inside", ids.size(), seconds(Clock::now() - start));

    // The fetcher threads never end: leave without running static destructors under them.
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    std::_Exit(0);
}
