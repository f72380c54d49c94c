#pragma once

#include "Core/Bytes.h"
#include "Core/CompactTree.h"
#include "Core/InternedID.h"
#include "Core/Tree.h"
#include "Core/UnfairLock.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

/// Parsed trees by id, held compact and expanded on each lookup; trees are added, never removed.
/// Each access holds the index's lock for its own duration.
class TreeIndex {
public:
    /// Parses and adds the tree unless the index holds it already; throws as Tree(id, data) does.
    void add(const std::string& id, ByteView data);

    /// The tree of the id, or none.
    std::optional<Tree> operator[](const std::string& id) const;
    bool contains(const std::string& id) const;
    std::size_t count() const;
    /// A copy of the ids, in no particular order.
    std::vector<std::string> keys() const;

private:
    mutable UnfairLock lock;
    std::unordered_map<InternedID, CompactTree> trees;
};
