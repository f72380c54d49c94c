/*
 * Turns the content of a tree object into entries, or into two lists of interned ids split by
 * mode. Both byte-reading paths walk the data through treeEntries::forEach, whose exception leaves
 * the caller with no partial result.
 */
#include "Core/Tree.h"

#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "Core/TreeEntries.h"

namespace {

// Sub-trees first, blobs second; submodule links in neither.
template <typename ID>
void addSplit(std::vector<ID>& trees, std::vector<ID>& blobs, unsigned mode, ID id) {
    // Only the type bits decide: 0100644 masks to 0100000 and goes to the blobs, as does 0120000.
    unsigned fileType = mode & treeEntries::fileTypeMask;
    if (fileType == treeEntries::directoryMode) {
        trees.push_back(id);
    } else if (fileType != treeEntries::submoduleMode) {
        blobs.push_back(id);
    }
}

} // namespace

Tree::Tree(std::string id, ByteView data) : id(std::move(id)) {
    // Uses this->id because the parameter of the same name has been moved from.
    treeEntries::forEach(this->id, data, [this](std::uint16_t mode, std::string_view name, ByteView rawID) {
        entries.push_back({hexString(rawID), std::string(name), mode});
    });
}

TreeSplit splitTreeEntries(const std::string& id, ByteView data) {
    // Gathered in lists of the thread's own and interned in one step each; the split keeps
    // exactly its entries' room.
    thread_local std::vector<const std::uint8_t*> trees, blobs;
    // The lists outlive the call, so this drops what an earlier one left, even if it threw midway.
    trees.clear();
    blobs.clear();
    treeEntries::forEach(id, data, [](std::uint16_t mode, std::string_view, ByteView rawID) {
        // These pointers refer into data and must not be used once the call has returned.
        addSplit(trees, blobs, mode, rawID.data());
    });
    TreeSplit split;
    split.first.reserve(trees.size());
    split.second.reserve(blobs.size());
    InternedID::of(trees, split.first);
    InternedID::of(blobs, split.second);
    return split;
}

TreeSplit splitTreeEntries(const std::vector<TreeEntry>& entries) {
    TreeSplit split;
    for (const auto& entry : entries) {
        auto id = InternedID::ofHex(entry.id);
        if (!id) throw TextError("Invalid object id " + entry.id + " in a tree entry");
        addSplit(split.first, split.second, entry.mode, *id);
    }
    return split;
}
