#pragma once

#include "Core/Bytes.h"
#include "Core/CommitSignature.h"

#include <string>
#include <vector>

/// A parsed commit object.
struct Commit {
    std::string id;
    /// Empty when the commit has no "tree" line.
    std::string treeId;
    std::vector<std::string> parentIds;
    CommitSignature author;
    CommitSignature committer;
    /// Everything after the first blank line.
    std::string body;

    Commit() = default;
    /// Parses the content (without header) of the commit with this id; throws TextError.
    Commit(std::string id, ByteView data);

    /// The first line of the body.
    std::string title() const;

    bool operator==(const Commit&) const = default;
};

template <>
struct std::hash<Commit> {
    std::size_t operator()(const Commit& commit) const {
        std::size_t seed = 0;
        hashCombine(seed, commit.id);
        hashCombine(seed, commit.treeId);
        hashCombine(seed, hashList(commit.parentIds));
        hashCombine(seed, commit.author);
        hashCombine(seed, commit.committer);
        hashCombine(seed, commit.body);
        return seed;
    }
};
