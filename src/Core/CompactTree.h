#pragma once

#include "Core/Bytes.h"
#include "Core/InternedID.h"
#include "Core/Tree.h"

#include <cstdint>
#include <string>
#include <vector>

/// A parsed tree in 8 bytes per entry: the entry's id and its mode and name, each interned for
/// the process (names repeat across the versions of a tree). Expanded into a Tree on demand.
class CompactTree {
public:
    /// Parses the content (without header) of the tree with this id; throws as Tree(id, data) does.
    CompactTree(const std::string& id, ByteView data);

    /// The tree with its entries in stored order.
    Tree expanded(std::string id) const;
    std::size_t size() const { return entries.size(); }

private:
    struct Entry {
        InternedID object;
        /// The mode and name in the process's table of entry labels.
        std::uint32_t label;
    };
    // The point of the class: there is a record per tree entry, so every byte counts.
    static_assert(sizeof(Entry) == 8);
    std::vector<Entry> entries;
};
