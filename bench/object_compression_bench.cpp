// Deflate and inflate of git objects one at a time, as the cache and upload-pack do: the system's
// calls (libdeflate, zlib for cut or damaged streams) against both libraries called directly. The objects are those of
// a repository made with make-repo.py (VORLANE_BENCH_REPO names another repository to use).
#include "Core/Compression.h"
#include "Core/Object.h"
#include "Core/ZlibPieces.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Inside single quotes the shell takes everything literally except the quote itself. Each one
// therefore closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Bytes commandOutput(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    Bytes output;
    std::uint8_t buffer[65536];
    // A count of zero ends the loop, at the end of the output or on a read error.
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.insert(output.end(), buffer, buffer + count);
    // Closing waits for the command and gives its exit status; a failure throws, so output cut
    // short by it is not used.
    if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
    return output;
}

// The repository named in the environment wins. Otherwise one is generated in the temporary
// directory and kept there, so later runs skip that step.
std::string repository() {
    if (const char* given = std::getenv("VORLANE_BENCH_REPO")) return given;
    auto directory = std::filesystem::temp_directory_path() / "vorlane-object-compression-bench";
    if (!std::filesystem::exists(directory / ".git")) {
        // A directory without .git is a leftover that cannot be used, and is cleared before
        // generating.
        std::filesystem::remove_all(directory);
        std::string make = std::string(VORLANE_SOURCE_DIR) + "/tools/make-repo.py";
        // Called for its exit check; the output is dropped.
        commandOutput("python3 " + shellQuoted(make) + " " + shellQuoted(directory.string()) +
                      " --commits 400 --files 300 --blob-kib 4");
    }
    return directory.string();
}

/// The loose form (header and content) of every object of the repository.
const std::vector<Bytes>& looseObjects() {
    // Filled on the first call only. Later calls return the same vector, so the benchmarks can
    // call this inside their timed loops at almost no cost.
    static const std::vector<Bytes> objects = [] {
        Bytes batch = commandOutput("git -C " + shellQuoted(repository()) + " cat-file --batch-all-objects --batch");
        std::vector<Bytes> result;
        std::size_t at = 0;
        while (at < batch.size()) {
            std::size_t end = at;
            while (batch[end] != '\n') ++end;
            std::string line(batch.begin() + static_cast<long>(at), batch.begin() + static_cast<long>(end));
            // The header line is id, type and size. In "ab12 blob 5" the spaces are at 4 and 9, so
            // the type is the four characters from 5 and the size is what follows 9.
            auto first = line.find(' '), second = line.rfind(' ');
            std::string type = line.substr(first + 1, second - first - 1);
            std::size_t size = std::stoul(line.substr(second + 1));
            std::string header = objectHeader(*objectTypeFromName(type), size);
            Bytes loose(header.begin(), header.end());
            loose.insert(loose.end(), batch.begin() + static_cast<long>(end + 1),
                         batch.begin() + static_cast<long>(end + 1 + size));
            result.push_back(std::move(loose));
            // Steps over the header's newline, the content and the newline after it. With the
            // header's newline at 48 and a size of 5, the content is 49 to 53 and the next record
            // starts at 55.
            at = end + 1 + size + 1;
        }
        return result;
    }();
    return objects;
}

// Stream i belongs to loose object i; ZlibUncompressSized relies on that order. The inflating
// benchmarks all read these streams, so they work on identical input.
const std::vector<Bytes>& zlibStreams() {
    static const std::vector<Bytes> streams = [] {
        std::vector<Bytes> result;
        for (const Bytes& object : looseObjects()) result.push_back(deflated(object));
        return result;
    }();
    return streams;
}

// Counts uncompressed bytes in both directions, so deflate and inflate rates can be compared. Ten
// iterations over 1,000 objects of 4,000,000 bytes in total give 40,000,000 bytes and 10,000
// items. It is called after the loop, when the number of iterations is final.
void account(benchmark::State& state) {
    std::size_t total = 0;
    for (const Bytes& object : looseObjects()) total += object.size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * looseObjects().size()));
    state.SetLabel(std::to_string(looseObjects().size()) + " objects");
}

// One iteration is a pass over all objects, so the printed time is for the whole repository, as in
// the other benchmarks here.
void Deflated(benchmark::State& state) {
    for (auto _ : state) {
        for (const Bytes& object : looseObjects()) benchmark::DoNotOptimize(deflated(object));
    }
    account(state);
}

void ZlibCompress2(benchmark::State& state) {
    for (auto _ : state) {
        for (const Bytes& object : looseObjects()) {
            uLongf size = compressBound(object.size());
            Bytes out(size);
            // zlib's default is level 6, the level given to libdeflate below. The size goes in as
            // the room available and comes back as the length written.
            compress2(out.data(), &size, object.data(), object.size(), Z_DEFAULT_COMPRESSION);
            out.resize(size);
            benchmark::DoNotOptimize(out);
        }
    }
    account(state);
}

/// zlib alone, as inflated() did before libdeflate and still does for cut or damaged streams.
void InflatedByZlibInPieces(benchmark::State& state) {
    for (auto _ : state) {
        for (const Bytes& stream : zlibStreams()) benchmark::DoNotOptimize(inflatedInPieces(stream, zlibPieceLimit));
    }
    account(state);
}

Bytes libdeflateDeflated(libdeflate_compressor* compressor, ByteView data) {
    // The bound guarantees enough room, so the call succeeds the first time and returns the length
    // to keep.
    Bytes output(libdeflate_zlib_compress_bound(compressor, data.size()));
    output.resize(libdeflate_zlib_compress(compressor, data.data(), data.size(), output.data(), output.size()));
    return output;
}

/// A compressor made per call, as the zlib path makes its stream per call.
void LibdeflateDeflatePerCall(benchmark::State& state) {
    for (auto _ : state) {
        for (const Bytes& object : looseObjects()) {
            // Allocated inside the timing on purpose: the gap between this and
            // LibdeflateDeflateReused is the cost of making a compressor for each object.
            libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
            benchmark::DoNotOptimize(libdeflateDeflated(compressor, object));
            libdeflate_free_compressor(compressor);
        }
    }
    account(state);
}

void LibdeflateDeflateReused(benchmark::State& state) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    for (auto _ : state) {
        for (const Bytes& object : looseObjects()) benchmark::DoNotOptimize(libdeflateDeflated(compressor, object));
    }
    libdeflate_free_compressor(compressor);
    account(state);
}

void Inflated(benchmark::State& state) {
    for (auto _ : state) {
        for (const Bytes& stream : zlibStreams()) benchmark::DoNotOptimize(inflated(stream));
    }
    account(state);
}

void ZlibUncompressSized(benchmark::State& state) {
    for (auto _ : state) {
        for (std::size_t i = 0; i < zlibStreams().size(); ++i) {
            // The exact size is known from the loose object, so one call and one buffer are
            // enough. This leaves out the cost of guessing that LibdeflateInflate pays.
            Bytes out(looseObjects()[i].size());
            uLongf size = out.size();
            uncompress(out.data(), &size, zlibStreams()[i].data(), zlibStreams()[i].size());
            benchmark::DoNotOptimize(out);
        }
    }
    account(state);
}

/// Output size unknown: start at four times the input and grow, as a cache read must.
void LibdeflateInflate(benchmark::State& state) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        for (const Bytes& stream : zlibStreams()) {
            // A stream of 100 bytes that holds 1,000 starts with 464, fails, fails again with 928
            // and fits in 1,856, which is then cut to 1,000.
            Bytes out(stream.size() * 4 + 64);
            for (;;) {
                std::size_t produced = 0;
                auto result = libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(), out.data(),
                                                         out.size(), &produced);
                if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
                    // libdeflate keeps no state between calls, so every retry inflates the stream
                    // again from its start.
                    out.resize(out.size() * 2);
                    continue;
                }
                out.resize(produced);
                break;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    libdeflate_free_decompressor(decompressor);
    account(state);
}

} // namespace

BENCHMARK(Deflated)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCompress2)->Unit(benchmark::kMillisecond);
BENCHMARK(LibdeflateDeflatePerCall)->Unit(benchmark::kMillisecond);
BENCHMARK(LibdeflateDeflateReused)->Unit(benchmark::kMillisecond);
BENCHMARK(Inflated)->Unit(benchmark::kMillisecond);
BENCHMARK(InflatedByZlibInPieces)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibUncompressSized)->Unit(benchmark::kMillisecond);
BENCHMARK(LibdeflateInflate)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Load and deflate the objects before the first timing.
    zlibStreams();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows; anything left over is reported and ends the run
    // before a benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
