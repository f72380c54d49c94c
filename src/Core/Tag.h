#pragma once

#include "Core/Bytes.h"
#include "Core/CommitSignature.h"
#include "Core/Object.h"

#include <string>

/// A parsed annotated tag object.
struct Tag {
    std::string id;
    /// The id of the tagged object.
    std::string target;
    /// The type of the tagged object.
    ObjectType type = ObjectType::error;
    CommitSignature tagger;
    /// Everything after the first blank line.
    std::string body;

    Tag() = default;
    /// Parses the content (without header) of the tag object with this id; throws TextError.
    Tag(std::string id, ByteView data);

    bool operator==(const Tag&) const = default;
};

template <>
struct std::hash<Tag> {
    std::size_t operator()(const Tag& tag) const {
        std::size_t seed = 0;
        hashCombine(seed, tag.id);
        hashCombine(seed, tag.target);
        hashCombine(seed, static_cast<unsigned>(tag.type));
        hashCombine(seed, tag.tagger);
        hashCombine(seed, tag.body);
        return seed;
    }
};
