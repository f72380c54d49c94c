// Repository metadata at scale: the outline of 1,000,000 objects through encode + LZFSE compress
// and LZFSE decompress + decode, each against its floor in the same run (LZFSE alone on the same
// JSON; a RapidJSON document parsed, or written, without the model). Prints seconds (median of
// the runs), peak memory above the phase's start, the sizes, and the ratios.
//
//   meta_bench [runs]        (default 3)

#include "Core/Compression.h"
#include "Core/SHA1.h"
#include "cloud/RepositoryMeta.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Together 1,000,000 objects. There must be two trees per commit: the first half of the trees are
// the commits' root trees, the second half their sub-trees.
constexpr std::size_t commitCount = 150'000, treeCount = 300'000, blobCount = 550'000;
constexpr std::size_t branchCount = 200, lightTagCount = 100, annotatedTagCount = 200;

// Hashes the serial's eight bytes, lowest first (258 becomes 2, 1, then six zeros), so ids look
// random yet are the same on every run.
std::string generatedID(std::uint64_t serial) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(serial >> (8 * i));
    return hexString(sha1Digest(ByteView(bytes, 8)));
}

/// A history shaped like a busy repository: a first-parent chain with merges, each commit with a
/// root tree and a sub-tree of its own, trees that list new blobs and reuse older ones.
Repository generatedRepository() {
    // The seed is fixed, so runs are comparable. The draws share one sequence: adding or moving
    // one changes everything generated after it.
    std::mt19937_64 random(9);
    // Runs on through commits, trees, blobs and tags, so no two objects are made from the same
    // serial.
    std::uint64_t serial = 0;
    std::vector<std::string> commits(commitCount), trees(treeCount), blobs(blobCount);
    for (auto& id : commits) id = generatedID(serial++);
    for (auto& id : trees) id = generatedID(serial++);
    for (auto& id : blobs) id = generatedID(serial++);

    Repository repository;
    repository.commits.reserve(commitCount);
    repository.trees.reserve(treeCount);
    repository.blobs.reserve(blobCount);
    std::size_t nextBlob = 0;
    for (std::size_t i = 0; i < treeCount; ++i) {
        PartialTree tree;
        // Root tree i owns the sub-tree 150,000 places further on: tree 0 lists tree 150,000.
        if (i < commitCount) tree.trees.push_back(*InternedID::ofHex(trees[commitCount + i]));
        // About half the trees also list a second sub-tree. For root tree 10 it is one of trees
        // 150,000 to 150,009, which earlier roots own; i > 0 keeps the remainder from dividing by
        // zero.
        if (i > 0 && random() % 2 == 0)
            tree.trees.push_back(*InternedID::ofHex(trees[commitCount + random() % std::min(i, commitCount)]));
        // One or two new blobs per tree, 5/3 on average, use about 500,000 of the 550,000. The
        // last tree takes all that remain, so every blob is listed by some tree.
        std::size_t fresh = i + 1 == treeCount ? blobCount - nextBlob : (random() % 3 == 0 ? 1 : 2);
        for (std::size_t k = 0; k < fresh && nextBlob < blobCount; ++k)
            tree.blobs.push_back(*InternedID::ofHex(blobs[nextBlob++]));
        // Up to three blobs that are already listed, possibly the same one twice; this is how
        // contents unchanged between trees appear.
        for (std::size_t k = 0; k < 3 && nextBlob > 0; ++k) tree.blobs.push_back(*InternedID::ofHex(blobs[random() % nextBlob]));
        repository.trees.emplace(trees[i], std::move(tree));
    }
    for (std::size_t i = 0; i < commitCount; ++i) {
        PartialCommit commit{trees[i], {}};
        // The commit before is the first parent, so the whole history is one chain from the last
        // commit back to the first.
        if (i > 0) commit.parents.push_back(commits[i - 1]);
        // About one commit in ten is a merge. The remainder stops at i - 2, so the second parent
        // differs from the first: commit 11 has parent 10 and one of 0 to 9. Parents come earlier
        // in the list, so there are no cycles.
        if (i > 10 && random() % 10 == 0) commit.parents.push_back(commits[random() % (i - 1)]);
        repository.commits.emplace(commits[i], std::move(commit));
    }
    for (const auto& id : blobs) repository.blobs.emplace(id, static_cast<std::int64_t>(random() % 2'000'000));
    for (std::size_t i = 0; i < branchCount; ++i) {
        repository.refs.emplace("refs/heads/branch-" + std::to_string(i), commits[random() % commitCount]);
    }
    for (std::size_t i = 0; i < lightTagCount; ++i) {
        repository.refs.emplace("refs/tags/light-" + std::to_string(i), commits[random() % commitCount]);
    }
    for (std::size_t i = 0; i < annotatedTagCount; ++i) {
        std::string tag = generatedID(serial++);
        repository.tags.emplace(tag, PartialTag{commits[random() % commitCount], ObjectType::commit});
        // An annotated tag's ref names the tag object, whose entry in tags leads to the commit;
        // the light tags above name a commit directly.
        repository.refs.emplace("refs/tags/v" + std::to_string(i), tag);
    }
    repository.refs.emplace("refs/heads/master", commits.back());
    // One pack for each three-digit hex key from 000 to fff; key 255 becomes 0ff. The name buffer
    // holds just the three digits and the terminator.
    for (int key = 0; key < 4096; ++key) {
        char name[4];
        std::snprintf(name, sizeof name, "%03x", key);
        repository.packs.emplace(name, static_cast<std::int64_t>(random() % 50'000'000));
    }
    return repository;
}

// Reads one figure of this process from the kernel's status file. The field must include its
// colon: the number is parsed right after it, skipping blanks and stopping before the unit. Gives
// -1 when no line starts with the field.
long kilobytesOf(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    }
    return -1;
}

// The peak is in units of 1024 kB, while the sizes printed by main are in millions of bytes.
struct Phase {
    double seconds = 0;
    double peakMB = 0;
};

/// Runs the work `runs` times, each after an untimed `before`; the median time, and the peak
/// resident memory above the start.
Phase measure(
    int runs, const std::function<void()>& work, const std::function<void()>& before = [] {}) {
    std::vector<double> times;
    double peak = 0;
    for (int run = 0; run < runs; ++run) {
        // Drops the result of the previous run, so that it neither counts in the starting memory
        // nor is freed during the timed work.
        before();
        // Returns freed heap pages to the system. Otherwise the work could reuse them without
        // raising the resident size, and its peak would look too small.
        malloc_trim(0);
        { std::ofstream("/proc/self/clear_refs") << "5"; } // resets the high-water mark
        // Read after the trim and the reset, so the high-water mark starts from about this value
        // and the difference is what the work added.
        long start = kilobytesOf("VmRSS:");
        auto begin = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        // The highest peak of all runs, unlike the time, which is the median.
        peak = std::max(peak, (kilobytesOf("VmHWM:") - start) / 1024.0);
    }
    std::sort(times.begin(), times.end());
    // Three runs give index 1, four give index 2, the upper middle. At least one run is required,
    // and main ensures it.
    return {times[times.size() / 2], peak};
}

void print(const char* name, const Phase& phase) {
    std::printf("  %-44s %8.3f s  %9.1f MB peak\n", name, phase.seconds, phase.peakMB);
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("generating the outline: %zu commits, %zu trees, %zu blobs, %zu annotated tags\n", commitCount,
                treeCount, blobCount, annotatedTagCount);
    Repository repository = generatedRepository();
    std::size_t listElements = 0;
    for (const auto& [id, tree] : repository.trees) listElements += tree.trees.size() + tree.blobs.size();
    std::printf("  refs %zu, tree entries %zu; %d runs per phase, median time\n\n", repository.refs.size(),
                listElements, runs);

    Bytes json, compressed;
    // The result of the last run stays in the captured variable and feeds the later phases: the
    // JSON is compressed, then decompressed, then decoded. The phases therefore cannot be
    // reordered freely.
    Phase encode = measure(
        runs, [&] { json = RepositoryMetaV2::encode(repository); }, [&] { json = Bytes(); });
    Phase compress = measure(
        runs, [&] { compressed = lzfseCompressed(json); }, [&] { compressed = Bytes(); });

    rapidjson::Document parsed;
    // Parsed outside the timing, because this floor measures writing only.
    parsed.Parse(reinterpret_cast<const char*>(json.data()), json.size());
    Phase domWrite = measure(runs, [&] {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        parsed.Accept(writer);
        // An equal length shows that both writers produce the same amount of JSON, so their times
        // can be compared.
        if (buffer.GetSize() != json.size()) std::abort();
    });
    // Frees the document, which is not needed for reading.
    parsed = rapidjson::Document();

    Bytes decompressed;
    Phase decompress = measure(
        runs, [&] { decompressed = lzfseDecompressed(compressed); }, [&] { decompressed = Bytes(); });
    // Checked before the decoding phases, which all start from these bytes or from the compressed
    // ones.
    if (decompressed != json) {
        std::fprintf(stderr, "decompressed JSON differs from the encoded JSON\n");
        return 1;
    }
    rapidjson::Document document;
    Phase domParse = measure(
        runs,
        [&] {
            document.Parse(reinterpret_cast<const char*>(decompressed.data()), decompressed.size());
            if (document.HasParseError() || !document.IsObject()) std::abort();
        },
        [&] { document = rapidjson::Document(); });
    document = rapidjson::Document();
    Bytes insitu;
    Phase domParseInPlace = measure(
        runs,
        [&] {
            // Parsing in place overwrites the buffer and leaves the document's strings pointing
            // into it, so each run needs a fresh copy. It also needs the terminating zero that the
            // setup step appends.
            document.ParseInsitu(reinterpret_cast<char*>(insitu.data()));
            if (document.HasParseError() || !document.IsObject()) std::abort();
        },
        [&] {
            // The document goes first because its strings point into the buffer that is replaced
            // next.
            document = rapidjson::Document();
            insitu = decompressed;
            insitu.push_back(0);
        });
    document = rapidjson::Document();
    insitu = Bytes();
    RepositoryMetaV2 decoded;
    Phase decodeView = measure(
        runs, [&] { decoded = RepositoryMetaV2::decode(ByteView(decompressed)); },
        [&] { decoded = RepositoryMetaV2(); });
    // Decoding in place; the copy it parses is made untimed.
    Bytes scratch;
    // The copy is handed over and may be used up, so the setup step makes a new one for each run.
    Phase decode = measure(
        runs, [&] { decoded = RepositoryMetaV2::decode(std::move(scratch)); },
        [&] {
            decoded = RepositoryMetaV2();
            scratch = decompressed;
        });
    // Loading decompresses and decodes at once, the parse following the decode.
    Repository loaded;
    Phase load = measure(
        runs, [&] { readMetadataAsset(loaded, compressed, 2); }, [&] { loaded = Repository(); });
    // Compared here so that the loaded outline can be freed before the decoded one is checked.
    if (loaded.trees != repository.trees) {
        std::fprintf(stderr, "loaded outline differs from the generated one\n");
        return 1;
    }
    loaded = Repository();
    // By now this holds the result of the in-place decode, which ran after the one from a view.
    if (decoded.commits != repository.commits || decoded.trees != repository.trees ||
        decoded.blobs != repository.blobs || decoded.refs != repository.refs || decoded.tags != repository.tags) {
        std::fprintf(stderr, "decoded outline differs from the generated one\n");
        return 1;
    }

    std::printf("sizes: JSON %.1f MB, LZFSE %.1f MB (%.1f%%)\n\n", json.size() / 1e6, compressed.size() / 1e6,
                100.0 * compressed.size() / json.size());
    std::printf("writing\n");
    print("encode (model -> JSON)", encode);
    print("LZFSE compress (floor)", compress);
    print("RapidJSON document -> JSON (floor)", domWrite);
    // The ratios compare times, so lower is better: 1.50x means that encoding takes half as long
    // again as writing the document.
    std::printf("  encode + compress %.3f s; encode / document write %.2fx\n\n", encode.seconds + compress.seconds,
                encode.seconds / domWrite.seconds);
    std::printf("reading\n");
    print("LZFSE decompress (floor)", decompress);
    print("RapidJSON document parse (floor)", domParse);
    print("RapidJSON document parse in place", domParseInPlace);
    print("decode from a read-only view (JSON -> model)", decodeView);
    print("decode in place", decode);
    print("load: decompress and decode at once", load);
    // With 0.2 s to decompress, 0.6 s to decode and 0.8 s to parse, this prints 0.800 s against
    // floor 1.000 s: 0.80x, and decode / document parse 0.75x.
    std::printf("  decompress + decode %.3f s against floor %.3f s: %.2fx; decode / document parse %.2fx "
                "(from a view %.2fx; in place / document parse in place %.2fx)\n",
                decompress.seconds + decode.seconds, decompress.seconds + domParse.seconds,
                (decompress.seconds + decode.seconds) / (decompress.seconds + domParse.seconds),
                decode.seconds / domParse.seconds, decodeView.seconds / domParse.seconds,
                decode.seconds / domParseInPlace.seconds);
    std::printf("  load %.3f s against decompress + decode in place %.3f s\n", load.seconds,
                decompress.seconds + decode.seconds);
    return 0;
}
