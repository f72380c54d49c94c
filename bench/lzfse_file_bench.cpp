// LZFSE on real files (for example a repository's metadata JSON): the system's whole-buffer calls
// and the codec's own, the encoder on one thread (one run of blocks, and the segments the
// whole-buffer encoder makes), against libdeflate level 6 on the same bytes, in interleaved rounds.
// Prints the median and the spread (min-max) of each, in seconds and MB/s of uncompressed bytes.
//
//   lzfse_file_bench [--rounds N] [--only NAME] FILE...   (default 5 rounds; --only: the
//                                                         operations whose name holds NAME)

#include "Core/Compression.h"
#include "platform/lzfse/Encoders.h"
#include "platform/lzfse/LZFSE.h"

#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Ends the whole run when a file cannot be opened; results of the files before it are already
// printed.
Bytes readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One row of the report. The seconds gain one entry per round, in the order the rounds ran.
struct Operation {
    const char* name;
    std::function<std::size_t()> run; // returns a size, so nothing is optimised away
    std::vector<double> seconds;
};

void report(const Operation& op, double megabytes) {
    // Sorted as a copy, so the operation keeps its times in round order.
    std::vector<double> s = op.seconds;
    std::sort(s.begin(), s.end());
    // The middle time, or the upper of the two middle ones: index 2 for five rounds and also for
    // four. It needs at least one time, which main ensures by running at least one round.
    const double median = s[s.size() / 2];
    std::printf("  %-28s median %8.3f s %8.1f MB/s   spread %.3f-%.3f s\n", op.name, median, megabytes / median,
                s.front(), s.back());
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::string only;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without a value, fails this test and the next and is taken as a
        // file name.
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            // Text that is not a number reads as 0 and so becomes one round.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: lzfse_file_bench [--rounds N] [--only NAME] FILE...\n");
        return 2;
    }
    // Both libdeflate objects serve all files and are made outside the timings, so those rows show
    // coding alone, without setup.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (const char* path : files) {
        const Bytes input = readFile(path);
        // Made once and untimed; the LZFSE decoders below all read this same stream.
        const Bytes stream = lzfseCompressed(input);
        if (lzfseDecompressed(stream) != input) {
            std::printf("%s: round trip failed\n", path);
            return 1;
        }
        // With this bound the compressor cannot run out of room. The call returns the real length,
        // and the buffer is cut to it for the inflate row.
        Bytes deflatedBytes(libdeflate_zlib_compress_bound(compressor, input.size()));
        deflatedBytes.resize(libdeflate_zlib_compress(compressor, input.data(), input.size(), deflatedBytes.data(),
                                                      deflatedBytes.size()));
        // Calls the encoder's block functions directly, without the whole-buffer entry points. The
        // output is allocated anew on each call, so the timing includes that, as it does for the
        // other rows.
        auto blocks = [&](bool segmented) {
            Bytes out;
            out.reserve(input.size() / 2);
            if (segmented) {
                lzfse::appendSegmentedBlocks(input.data(), input.size(), out, 1);
            } else {
                lzfse::appendLZFSEBlocks(input.data(), input.size(), out);
            }
            return out.size() + 4;
        };
        // An extra untimed run, only for the size in the summary line.
        const std::size_t oneRunSize = blocks(false);
        // The lambdas hold references to this file's input, streams and helper. The list is
        // declared after them in the same loop pass, so it is gone before they are.
        std::vector<Operation> operations = {
            {"lzfseCompressed", [&] { return lzfseCompressed(input).size(); }, {}},
            {"lzfse::encode", [&] { return lzfse::encode(input.data(), input.size()).size(); }, {}},
            {"encode, one run, 1 thread", [&] { return blocks(false); }, {}},
            {"encode, segments, 1 thread", [&] { return blocks(true); }, {}},
            {"libdeflate level 6",
             [&] {
                 Bytes out(libdeflate_zlib_compress_bound(compressor, input.size()));
                 return libdeflate_zlib_compress(compressor, input.data(), input.size(), out.data(), out.size());
             },
             {}},
            {"lzfseDecompressed", [&] { return lzfseDecompressed(stream).size(); }, {}},
            {"lzfse::decode", [&] { return lzfse::decode(stream.data(), stream.size()).bytes.size(); }, {}},
            {"libdeflate inflate",
             [&] {
                 // The buffer has exactly the original length, so one call is enough.
                 Bytes out(input.size());
                 std::size_t made = 0;
                 libdeflate_zlib_decompress(decompressor, deflatedBytes.data(), deflatedBytes.size(), out.data(),
                                            out.size(), &made);
                 return made;
             },
             {}},
        };
        // Without --only the name is empty, which is found in every string, so all rows stay. The
        // match respects case: "libdeflate" keeps two rows, and "encode" keeps lzfse::encode and
        // the two single-thread rows.
        std::erase_if(operations,
                      [&](const Operation& op) { return std::string(op.name).find(only) == std::string::npos; });
        volatile std::size_t sink = 0;
        // Rounds are the outer loop, so a slow spell of the machine touches all operations a
        // little instead of spoiling all times of one.
        for (int r = 0; r < rounds; ++r) {
            for (Operation& op : operations) {
                auto t0 = Clock::now();
                sink = sink + op.run();
                op.seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            }
        }
        // Based on the uncompressed length for compression and decompression alike, so all rows of
        // a file can be compared.
        const double megabytes = static_cast<double>(input.size()) / 1e6;
        std::printf("%s: %zu bytes, LZFSE %zu bytes (%.4f of input; one run of blocks: %zu), libdeflate %zu bytes, "
                    "%d rounds\n",
                    path, input.size(), stream.size(), double(stream.size()) / double(input.size()), oneRunSize,
                    deflatedBytes.size(), rounds);
        for (const Operation& op : operations) report(op, megabytes);
    }
    libdeflate_free_compressor(compressor);
    libdeflate_free_decompressor(decompressor);
    return 0;
}
