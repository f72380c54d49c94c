#include "Core/Tree.h"

#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "Core/TreeEntries.h"

namespace {

// Sub-trees first, blobs second; submodule links in neither.
void addSplit(TreeSplit& split, unsigned mode, InternedID id) {
    unsigned fileType = mode & treeEntries::fileTypeMask;
    if (fileType == treeEntries::directoryMode) {
        split.first.push_back(id);
    } else if (fileType != treeEntries::submoduleMode) {
        split.second.push_back(id);
    }
}

// Lists that outlive the split hold what they need, not what growing them left spare.
TreeSplit fitted(TreeSplit split) {
    return {std::vector<InternedID>(split.first.begin(), split.first.end()),
            std::vector<InternedID>(split.second.begin(), split.second.end())};
}

} // namespace

Tree::Tree(std::string id, ByteView data) : id(std::move(id)) {
    treeEntries::forEach(this->id, data, [this](std::uint16_t mode, std::string_view name, ByteView rawID) {
        entries.push_back({hexString(rawID), std::string(name), mode});
    });
}

TreeSplit splitTreeEntries(const std::string& id, ByteView data) {
    TreeSplit split;
    treeEntries::forEach(id, data, [&split](std::uint16_t mode, std::string_view, ByteView rawID) {
        addSplit(split, mode, InternedID::of(rawID));
    });
    return fitted(std::move(split));
}

TreeSplit splitTreeEntries(const std::vector<TreeEntry>& entries) {
    TreeSplit split;
    for (const auto& entry : entries) {
        auto id = InternedID::ofHex(entry.id);
        if (!id) throw TextError("Invalid object id " + entry.id + " in a tree entry");
        addSplit(split, entry.mode, *id);
    }
    return fitted(std::move(split));
}
