/*
 * Parses arbitrary bytes as a tree and checks that accepted entries have valid ids and could fit
 * in the input.
 */
#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "Core/Tree.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Tree tree("4b825dc642cb6eb9a060e54bf8d69288fbee4904", ByteView(data, size));
        std::size_t stored = 0;
        for (const auto& entry : tree.entries) {
            if (!isSHA1(entry.id)) std::abort();
            stored += entry.name.size() + 23; // at least a mode digit, a space, the zero byte and the id
        }
        // Two entries with one-letter names count 48, so a smaller input cannot have held them.
        if (stored > size) std::abort();
        auto [trees, blobs] = splitTreeEntries(tree.entries);
        // Only a surplus aborts; entries that land in neither list are tolerated.
        if (trees.size() + blobs.size() > tree.entries.size()) std::abort();
    } catch (const TextError&) {}
    return 0;
}
