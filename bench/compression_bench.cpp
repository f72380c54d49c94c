// Whole-buffer compression: the system's calls against the libraries called directly on the same
// inputs (zlib's one-shot compress2/uncompress, the LZFSE codec's whole-buffer functions).
#include "Core/Compression.h"
#include "platform/lzfse/LZFSE.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads the file byte for byte; if it cannot be opened, the iterators meet at once and the result
// is empty.
Bytes readVector(const std::string& name) {
    std::ifstream in(std::string(VORLANE_TESTDATA_DIR) + "/lzfse/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The inputs are loaded once, on the first call. The benchmarks call this before their loops, so
// file reading stays out of the timings. The index has to be 0 to 2; the last input is 3 << 20 =
// 3,145,728 zero bytes.
const Bytes& input(int which) {
    static const Bytes inputs[] = {readVector("json-ids-1m.bin"), readVector("mixed-5m.bin"), Bytes(3 << 20, 0)};
    return inputs[which];
}

void setLabel(benchmark::State& state, int which) {
    // These names follow the order of the array in input().
    static const char* names[] = {"json-ids-1m", "mixed-5m", "zeros-3m"};
    state.SetLabel(names[which]);
    // Counts uncompressed bytes for both directions, so the throughput of compression and
    // decompression can be compared. It runs after the timed loop, when the iteration count is
    // final.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input(which).size()));
}

void Deflated(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(deflated(data));
    setLabel(state, static_cast<int>(state.range(0)));
}

void ZlibCompress2(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // size goes in as the capacity, here zlib's worst case for this input, and comes back as
        // the number of bytes written. The buffer is made inside the loop, so its allocation is
        // timed too.
        uLongf size = compressBound(data.size());
        Bytes out(size);
        compress2(out.data(), &size, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
        out.resize(size);
        benchmark::DoNotOptimize(out);
    }
    setLabel(state, static_cast<int>(state.range(0)));
}

void Inflated(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    // Compressed once outside the loop. ZlibUncompress prepares its stream with the same call, so
    // both decoders read equivalent data.
    const Bytes stream = deflated(data);
    for (auto _ : state) benchmark::DoNotOptimize(inflated(stream));
    setLabel(state, static_cast<int>(state.range(0)));
}

void ZlibUncompress(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    const Bytes stream = deflated(data);
    for (auto _ : state) {
        // uncompress cannot grow its output, so the buffer gets the known original size up front.
        Bytes out(data.size());
        uLongf size = out.size();
        uncompress(out.data(), &size, stream.data(), stream.size());
        benchmark::DoNotOptimize(out);
    }
    setLabel(state, static_cast<int>(state.range(0)));
}

void LZFSECompressed(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(lzfseCompressed(data));
    setLabel(state, static_cast<int>(state.range(0)));
}

// Runs on the same input as LZFSECompressed; the gap between the two is what the system's call
// adds to or saves over the codec.
void LZFSEEncodeDirect(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(lzfse::encode(data.data(), data.size()));
    setLabel(state, static_cast<int>(state.range(0)));
}

void LZFSEDecompressed(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    const Bytes stream = lzfseCompressed(data);
    for (auto _ : state) benchmark::DoNotOptimize(lzfseDecompressed(stream));
    setLabel(state, static_cast<int>(state.range(0)));
}

void LZFSEDecodeDirect(benchmark::State& state) {
    const Bytes& data = input(static_cast<int>(state.range(0)));
    // The stream comes from the system's call, as in LZFSEDecompressed, so only the decoding call
    // differs between the two.
    const Bytes stream = lzfseCompressed(data);
    for (auto _ : state) benchmark::DoNotOptimize(lzfse::decode(stream.data(), stream.size()));
    setLabel(state, static_cast<int>(state.range(0)));
}

} // namespace

// DenseRange(0, 2) runs each function with 0, 1 and 2, which state.range(0) turns into an index
// for input(). A new input needs an entry in both arrays and a wider range on these lines.
BENCHMARK(Deflated)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCompress2)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Inflated)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibUncompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(LZFSECompressed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(LZFSEEncodeDirect)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(LZFSEDecompressed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(LZFSEDecodeDirect)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
