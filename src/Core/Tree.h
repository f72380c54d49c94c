#pragma once

#include "Core/Bytes.h"
#include "Core/HashCombine.h"
#include "Core/InternedID.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// One entry of a tree: the object it names, its file name and its mode.
struct TreeEntry {
    std::string id;
    std::string name;
    /// The octal mode as a number, e.g. 0100644, 040000, 0160000.
    std::uint16_t mode = 0;

    bool operator==(const TreeEntry&) const = default;
};

/// A parsed tree object.
struct Tree {
    std::string id;
    /// In stored order.
    std::vector<TreeEntry> entries;

    Tree() = default;
    /// Parses the content (without header) of the tree with this id;
    /// throws TextError "Corrupted tree object <id>".
    Tree(std::string id, ByteView data);

    bool operator==(const Tree&) const = default;
};

/// The ids of the sub-trees, then those of the blobs, each in entry order; submodule links are in neither.
using TreeSplit = std::pair<std::vector<InternedID>, std::vector<InternedID>>;

/// The split of parsed entries; throws TextError for an id that is not 40 lower-case hex digits.
TreeSplit splitTreeEntries(const std::vector<TreeEntry>& entries);

/// The same split straight from the content of the tree with this id, keeping no names;
/// throws as Tree(id, data) does.
TreeSplit splitTreeEntries(const std::string& id, ByteView data);

template <>
struct std::hash<TreeEntry> {
    std::size_t operator()(const TreeEntry& entry) const {
        std::size_t seed = 0;
        hashCombine(seed, entry.id);
        hashCombine(seed, entry.name);
        hashCombine(seed, entry.mode);
        return seed;
    }
};

template <>
struct std::hash<Tree> {
    std::size_t operator()(const Tree& tree) const {
        std::size_t seed = 0;
        hashCombine(seed, tree.id);
        hashCombine(seed, hashList(tree.entries));
        return seed;
    }
};
