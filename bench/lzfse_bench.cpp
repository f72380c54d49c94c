// LZFSE encode and decode speed and size against zlib (deflate level 6, inflate) on the same inputs.
#include "platform/lzfse/LZFSE.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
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
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 6) != Z_OK) std::abort();
    out.resize(size);
    return out;
}

Bytes inflateAll(const Bytes& in, std::size_t rawSize) {
    Bytes out(rawSize);
    uLongf size = static_cast<uLongf>(rawSize);
    if (uncompress(out.data(), &size, in.data(), static_cast<uLong>(in.size())) != Z_OK) std::abort();
    out.resize(size);
    return out;
}

// Best MB/s (of input bytes) over repeated runs lasting at least `seconds`.
template <typename F>
double bestSpeed(std::size_t bytes, double seconds, F&& f) {
    double best = 0;
    auto begin = Clock::now();
    int runs = 0;
    do {
        auto t0 = Clock::now();
        f();
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::max(best, static_cast<double>(bytes) / s / 1e6);
        ++runs;
    } while (runs < 3 || std::chrono::duration<double>(Clock::now() - begin).count() < seconds);
    return best;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    struct Target {
        const char* name;
        double encode, decode, size;
    };
    const Target targets[] = {{"json-ids-1m", 1.8, 2.0, 1.09}, {"english-64k", 4.0, 1.6, 1.06},
                              {"mixed-5m", 2.4, 1.8, 1.00}};
    std::printf("%-12s %10s %10s %10s %10s %9s %9s | %8s %8s %8s\n", "input", "lzfse enc", "deflate", "lzfse dec",
                "inflate", "lzfse B", "zlib B", "enc x", "dec x", "size x");
    bool allMet = true;
    for (const Target& t : targets) {
        Bytes input = readVector(std::string(t.name) + ".bin");
        Bytes encoded = lzfse::encode(input.data(), input.size());
        Bytes deflated = deflate6(input);
        lzfse::DecodeResult check = lzfse::decode(encoded.data(), encoded.size());
        if (check.status != lzfse::DecodeStatus::complete || check.bytes != input) {
            std::printf("%s: round trip failed\n", t.name);
            return 1;
        }
        volatile std::size_t sink = 0;
        double enc = bestSpeed(input.size(), seconds, [&] { sink = sink + lzfse::encode(input.data(), input.size()).size(); });
        double def = bestSpeed(input.size(), seconds, [&] { sink = sink + deflate6(input).size(); });
        double dec = bestSpeed(input.size(), seconds,
                               [&] { sink = sink + lzfse::decode(encoded.data(), encoded.size()).bytes.size(); });
        double inf = bestSpeed(input.size(), seconds, [&] { sink = sink + inflateAll(deflated, input.size()).size(); });
        double encRatio = enc / def, decRatio = dec / inf;
        double sizeRatio = static_cast<double>(encoded.size()) / static_cast<double>(deflated.size());
        bool met = encRatio >= t.encode && decRatio >= t.decode && sizeRatio <= t.size + 0.005;
        allMet = allMet && met;
        std::printf("%-12s %7.1f MB/s %6.1f MB/s %7.1f MB/s %6.1f MB/s %9zu %9zu | %7.2fx %7.2fx %7.3fx  targets enc>=%.1f dec>=%.1f size<=%.2f %s\n",
                    t.name, enc, def, dec, inf, encoded.size(), deflated.size(), encRatio, decRatio, sizeRatio,
                    t.encode, t.decode, t.size, met ? "met" : "NOT MET");
    }
    return allMet ? 0 : 2;
}
