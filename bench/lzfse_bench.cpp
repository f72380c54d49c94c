// LZFSE encode and decode speed and size against zlib (deflate level 6, inflate) on the same inputs.
// Usage: lzfse_bench [SECONDS per input, default 3]. Speeds are MB/s of uncompressed bytes.
#include "platform/lzfse/LZFSE.h"

#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes readVector(const std::string& name) {
    std::ifstream in(std::string(VORLANE_TESTDATA_DIR) + "/lzfse/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes deflate6(const Bytes& in) {
    // Goes into compress2 as the room available and comes back as the bytes written, which is why
    // the buffer is cut afterwards.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 6) != Z_OK) std::abort();
    out.resize(size);
    return out;
}

// The raw size must be known beforehand: uncompress does not grow its output, and a buffer that is
// too small ends the program here.
Bytes inflateAll(const Bytes& in, std::size_t rawSize) {
    Bytes out(rawSize);
    uLongf size = static_cast<uLongf>(rawSize);
    if (uncompress(out.data(), &size, in.data(), static_cast<uLong>(in.size())) != Z_OK) std::abort();
    out.resize(size);
    return out;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Best time of each operation over rounds that run every operation once, for at least
// `budget` seconds; interleaving gives the codecs the same machine load.
template <std::size_t N>
std::array<double, N> bestTimes(double budget, const std::array<std::function<void()>, N>& operations) {
    std::array<double, N> best;
    // Larger than any real time, so the first round replaces it.
    best.fill(1e30);
    auto begin = Clock::now();
    int rounds = 0;
    do {
        for (std::size_t k = 0; k < N; ++k) {
            auto t0 = Clock::now();
            operations[k]();
            best[k] = std::min(best[k], seconds(t0));
        }
        // At least five rounds run even when the budget is zero, as it is when the argument is not
        // a number. With a budget of 3 seconds and rounds of 0.1 seconds, about 30 run.
        ++rounds;
    } while (rounds < 5 || seconds(begin) < budget);
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const double budget = argc > 1 ? std::atof(argv[1]) : 3.0;
    // What an input must reach against zlib: encode and decode are the lowest accepted speed
    // ratios, size the highest accepted ratio of compressed sizes.
    struct Target {
        const char* name;
        double encode, decode, size;
    };
    const Target targets[] = {
        {"json-ids-1m", 1.8, 2.0, 1.09}, {"english-64k", 4.0, 1.6, 1.06}, {"mixed-5m", 2.4, 1.8, 1.00}};
    std::printf("%-12s %10s %10s %10s %10s %9s %9s | %8s %8s %8s\n", "input", "lzfse enc", "deflate", "lzfse dec",
                "inflate", "lzfse B", "zlib B", "enc x", "dec x", "size x");
    bool allMet = true;
    for (const Target& t : targets) {
        Bytes input = readVector(std::string(t.name) + ".bin");
        Bytes encoded = lzfse::encode(input.data(), input.size());
        Bytes deflated = deflate6(input);
        // The round trip is checked once, untimed, so no speed is printed for a codec that loses
        // data.
        lzfse::DecodeResult check = lzfse::decode(encoded.data(), encoded.size());
        if (check.status != lzfse::DecodeStatus::complete || check.bytes != input) {
            std::printf("%s: round trip failed\n", t.name);
            return 1;
        }
        // Volatile, so each result size must really be stored and the compiler cannot drop the
        // work behind it.
        volatile std::size_t sink = 0;
        const double mb = static_cast<double>(input.size()) / 1e6;
        auto times =
            bestTimes<4>(budget, {
                                     [&] { sink = sink + lzfse::encode(input.data(), input.size()).size(); },
                                     [&] { sink = sink + deflate6(input).size(); },
                                     [&] { sink = sink + lzfse::decode(encoded.data(), encoded.size()).bytes.size(); },
                                     [&] { sink = sink + inflateAll(deflated, input.size()).size(); },
                                 });
        // The indices follow the order of the operations above. All four speeds divide the same
        // uncompressed size, so a ratio of speeds is also an inverse ratio of times.
        double enc = mb / times[0], def = mb / times[1], dec = mb / times[2], inf = mb / times[3];
        // For example, 200 MB/s against 50 MB/s from deflate is 4.0, just enough for the encode
        // target of english-64k.
        double encRatio = enc / def, decRatio = dec / inf;
        double sizeRatio = static_cast<double>(encoded.size()) / static_cast<double>(deflated.size());
        // The size target is kept to two decimals, and the margin allows for that: against 1.06 a
        // ratio of 1.064 passes and 1.07 does not.
        bool met = encRatio >= t.encode && decRatio >= t.decode && sizeRatio <= t.size + 0.005;
        allMet = allMet && met;
        std::printf(
            "%-12s %7.1f MB/s %6.1f MB/s %7.1f MB/s %6.1f MB/s %9zu %9zu | %7.2fx %7.2fx %7.3fx  targets enc>=%.1f dec>=%.1f size<=%.2f %s\n",
            t.name, enc, def, dec, inf, encoded.size(), deflated.size(), encRatio, decRatio, sizeRatio, t.encode,
            t.decode, t.size, met ? "met" : "NOT MET");
    }
    // 2 means that a target was missed; 1 is kept for a failed round trip.
    return allMet ? 0 : 2;
}
