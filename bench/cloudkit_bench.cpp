// Saves and fetches 10,000 records with one 2 KiB asset each through the local cloud store,
// in operations of 100 records as the back end sends them; reports records per second.
#include "platform/cloudkit/CloudKit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace {

// The loops below index files[i] up to first + batchSize - 1, so recordCount has to stay a
// multiple of batchSize. With 10000 and 100, each pass makes 100 operations and the last batch
// ends at index 9999.
constexpr int recordCount = 10000;
constexpr int batchSize = 100;
constexpr std::size_t assetSize = 2048;

struct Fixture {
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cloudkit-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why the path is built in a
        // mutable string first.
        directory = mkdtemp(pattern.data());
        // The fixed seed gives the same file contents in every run, and random bytes leave nothing
        // for compression to gain.
        std::mt19937 random(7);
        for (int i = 0; i < recordCount; ++i) {
            auto file = directory / "files" / std::to_string(i);
            std::filesystem::create_directories(file.parent_path());
            std::string content(assetSize, '\0');
            for (auto& c : content) c = static_cast<char>(random());
            // The temporary stream is flushed and closed at the end of this statement, so the file
            // is complete before an asset refers to it.
            std::ofstream(file, std::ios::binary) << content;
            files.push_back(file);
        }
    }
    ~Fixture() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(directory, error);
    }

    std::filesystem::path directory;
    std::vector<std::filesystem::path> files;
};

Fixture& fixture() {
    // Built on the first call and destroyed at exit. SaveAndFetch calls this before its loop, so
    // writing the files is not timed.
    static Fixture instance;
    return instance;
}

CKRecordZoneID zone("bench", CKCurrentUserDefaultName);

// The same index gives an equal name and zone each time, which lets the fetch loop rebuild the ids
// the save loop used.
CKRecordID recordID(int i) {
    std::string name = "r";
    name += std::to_string(i);
    return CKRecordID(name, zone);
}

void save(CKDatabase& database, const std::vector<std::shared_ptr<CKRecord>>& records) {
    auto operation = std::make_shared<CKModifyRecordsOperation>(records, std::vector<CKRecordID>{});
    operation->savePolicy = CKRecordSavePolicy::allKeys;
    operation->atomic = true;
    std::promise<std::optional<CKError>> done;
    // The block refers to a promise on this stack frame. Waiting on the future below keeps the
    // frame alive until the block has delivered its result.
    operation->modifyRecordsCompletionBlock = [&](auto, auto, std::optional<CKError> error) { done.set_value(error); };
    database.add(operation);
    if (auto error = done.get_future().get()) throw *error;
}

std::size_t fetch(CKDatabase& database, const std::vector<CKRecordID>& ids) {
    auto operation = std::make_shared<CKFetchRecordsOperation>(ids);
    // A plain counter is enough only while the per-record blocks run one at a time and before the
    // completion block; the promise then makes the sum visible to this thread.
    std::size_t bytes = 0;
    std::promise<void> done;
    operation->perRecordCompletionBlock = [&](std::shared_ptr<CKRecord> record, auto, auto) {
        // A missing record or asset adds nothing, so it surfaces as a short total in SaveAndFetch.
        if (!record) return;
        auto asset = record->get<std::shared_ptr<CKAsset>>("object");
        if (asset && *asset && (*asset)->fileURL()) bytes += std::filesystem::file_size(*(*asset)->fileURL());
    };
    operation->fetchRecordsCompletionBlock = [&](auto, auto) { done.set_value(); };
    database.add(operation);
    done.get_future().get();
    return bytes;
}

void SaveAndFetch(benchmark::State& state) {
    auto& data = fixture();
    int round = 0;
    double saveSeconds = 0;
    double fetchSeconds = 0;
    for (auto _ : state) {
        // A new directory for each iteration (cloud/0, cloud/1, cloud/2) keeps records saved
        // earlier out of the next measurement.
        auto cloud = data.directory / "cloud" / std::to_string(round++);
        auto container = CKContainer::open(cloud, "bench");
        auto database = container->privateCloudDatabase();
        std::promise<void> created;
        database->save(CKRecordZone(zone), [&](auto, auto) { created.set_value(); });
        // The records name this zone, so its creation has to finish before the clock starts.
        created.get_future().get();

        auto start = std::chrono::steady_clock::now();
        for (int first = 0; first < recordCount; first += batchSize) {
            std::vector<std::shared_ptr<CKRecord>> batch;
            for (int i = first; i < first + batchSize; ++i) {
                auto record = std::make_shared<CKRecord>("pack", recordID(i));
                record->setObject("object", std::make_shared<CKAsset>(data.files[i]));
                record->setObject("size", std::int64_t(assetSize));
                batch.push_back(record);
            }
            save(*database, batch);
        }
        auto saved = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        for (int first = 0; first < recordCount; first += batchSize) {
            std::vector<CKRecordID> ids;
            for (int i = first; i < first + batchSize; ++i) ids.push_back(recordID(i));
            bytes += fetch(*database, ids);
        }
        auto fetched = std::chrono::steady_clock::now();
        // The expected total is 10000 * 2048 = 20,480,000 bytes.
        if (bytes != recordCount * assetSize) state.SkipWithError("fetched assets are incomplete");
        saveSeconds += std::chrono::duration<double>(saved - start).count();
        fetchSeconds += std::chrono::duration<double>(fetched - saved).count();
    }
    // Three iterations give 30,000 records over the summed save time. Opening the container and
    // creating the zone are left out here, although the benchmark's own time includes them.
    state.counters["saved_records_per_s"] = benchmark::Counter(double(recordCount) * state.iterations() / saveSeconds);
    state.counters["fetched_records_per_s"] =
        benchmark::Counter(double(recordCount) * state.iterations() / fetchSeconds);
}

} // namespace

// A fixed count stops the library from choosing one itself by rerunning the function, with its
// 10,000 saves, until the time is long enough.
BENCHMARK(SaveAndFetch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
