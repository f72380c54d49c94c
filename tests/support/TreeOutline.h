#pragma once

#include "cloud/Repository.h"
#include "support/InternedIDs.h"

#include <initializer_list>
#include <string_view>

/// The outline of a tree with these sub-tree and blob ids.
inline PartialTree treeOutline(std::initializer_list<std::string_view> trees,
                               std::initializer_list<std::string_view> blobs) {
    return {interned(trees), interned(blobs)};
}
