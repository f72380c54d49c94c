// Parsing and delta application, each beside the SHA-1 id of the same bytes (which every cache read
// computes anyway), so the ratio of the two is the figure to read.
#include "Core/Commit.h"
#include "Core/Object.h"
#include "Core/RefDelta.h"
#include "Core/Tree.h"

#include <benchmark/benchmark.h>

namespace {

// A merge commit with two parents and a message of several lines, so parsing meets a repeated
// header as well as a body.
std::string commitText() {
    std::string text = "tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\n"
                       "parent 1111111111111111111111111111111111111111\n"
                       "parent 2222222222222222222222222222222222222222\n"
                       "author A U Thor <author@example.com> 1700000000 +0200\n"
                       "committer C O Mitter <committer@example.com> 1700000100 -0500\n"
                       "\nMerge branch 'feature'\n\n";
    for (int i = 0; i < 5; ++i) text += "A line of the commit message that explains the change.\n";
    return text;
}

// Builds raw tree entries: mode, blank, name, a zero byte and 20 id bytes. Every tenth entry,
// starting with 0, is a directory.
Bytes treeContent(int entries) {
    Bytes content;
    for (int i = 0; i < entries; ++i) {
        // The names contain blanks themselves, as in "100644 file number 3.txt", so only the first
        // blank ends the mode.
        std::string head = i % 10 == 0 ? "40000 dir " : "100644 file number ";
        head += std::to_string(i);
        head += ".txt";
        content.insert(content.end(), head.begin(), head.end());
        content.push_back(0);
        // The id bytes wrap at 256 and may be zero, as the first one of entry 0 is, so an id can
        // be passed over only by its fixed length.
        for (int k = 0; k < 20; ++k) content.push_back(static_cast<std::uint8_t>(i * 31 + k));
    }
    return content;
}

// A 1 MiB base, and a delta that copies it in 64 KiB pieces with a short insert between them.
struct DeltaCase {
    Object base;
    Bytes delta;
    DeltaCase() {
        Bytes data(1 << 20);
        // The second term shifts the pattern by one every 512 bytes, so the blocks are not all
        // alike.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
        base = Object(ObjectType::blob, std::move(data));
        const std::size_t pieces = base.data.size() / 0x10000;
        // 16 pieces with 8 inserted bytes each: 1048576 + 128 = 1048704 bytes in the result.
        const std::uint64_t target = base.data.size() + pieces * 8;
        // The delta starts with the base size and the result size, seven bits per byte, lowest
        // first, the high bit set while more follow. 1048576 becomes 80 80 40 and 1048704 becomes
        // 80 81 40 in hex.
        for (std::uint64_t size : {std::uint64_t(base.data.size()), target}) {
            do {
                delta.push_back(static_cast<std::uint8_t>((size & 0x7f) | (size > 0x7f ? 0x80 : 0)));
                size >>= 7;
            } while (size);
        }
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            std::uint32_t offset = static_cast<std::uint32_t>(piece * 0x10000);
            // A copy instruction: the high bit marks the copy and the low four bits announce four
            // offset bytes. No size bits are set, which in git's format means 0x10000 bytes. Piece
            // 3 has offset 0x30000, written as 0, 0, 3, 0.
            delta.insert(delta.end(), {0x8f, std::uint8_t(offset), std::uint8_t(offset >> 8),
                                       std::uint8_t(offset >> 16), std::uint8_t(offset >> 24)});
            // An insert instruction is its length followed by that many literal bytes; the 8 has
            // to agree with the 8 in target.
            delta.insert(delta.end(), {8, 'i', 'n', 's', 'e', 'r', 't', 'e', 'd'});
        }
    }
};

void parseCommit(benchmark::State& state) {
    const std::string text = commitText();
    for (auto _ : state) benchmark::DoNotOptimize(Commit("0123456789abcdef0123456789abcdef01234567", byteView(text)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void commitID(benchmark::State& state) {
    const std::string text = commitText();
    for (auto _ : state) benchmark::DoNotOptimize(objectID(ObjectType::commit, byteView(text)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parseTree(benchmark::State& state) {
    const Bytes content = treeContent(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Tree("4b825dc642cb6eb9a060e54bf8d69288fbee4904", content));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void treeID(benchmark::State& state) {
    const Bytes content = treeContent(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(objectID(ObjectType::tree, content));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void applyDelta(benchmark::State& state) {
    const DeltaCase c;
    for (auto _ : state) benchmark::DoNotOptimize(applyRefDelta(c.delta, c.base));
    // Throughput counts the base size, while deltaResultID counts the result, which is 128 bytes
    // longer; the difference is negligible.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.base.data.size()));
}

void deltaResultID(benchmark::State& state) {
    const DeltaCase c;
    // The delta is applied once before the loop, so only the hashing is timed.
    const Bytes result = applyRefDelta(c.delta, c.base).data;
    for (auto _ : state) benchmark::DoNotOptimize(objectID(ObjectType::blob, result));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * result.size()));
}

} // namespace

BENCHMARK(parseCommit);
BENCHMARK(commitID);
// The argument is the number of tree entries, which parseTree and treeID read with range(0); keep
// both lists equal so that each parse has its hash beside it.
BENCHMARK(parseTree)->Arg(10)->Arg(1000);
BENCHMARK(treeID)->Arg(10)->Arg(1000);
BENCHMARK(applyDelta);
BENCHMARK(deltaResultID);
BENCHMARK_MAIN();
