#pragma once

#include "Core/HashCombine.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

/// A moment as seconds since 1970-01-01 00:00:00 UTC, fractions kept.
using Timestamp = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

/// The identity line of an author, committer or tagger: "name <email> seconds zone".
struct CommitSignature {
    std::string name;
    std::string email;
    /// Absent when the seconds are missing or do not read as a number; the zone is not kept.
    std::optional<Timestamp> timestamp;

    CommitSignature() = default;
    /// Parses the value of the line (the text after the key and its space);
    /// throws TextError "Invalid email in commit object".
    explicit CommitSignature(std::string_view line);

    bool operator==(const CommitSignature&) const = default;
};

template <>
struct std::hash<CommitSignature> {
    std::size_t operator()(const CommitSignature& signature) const {
        std::size_t seed = 0;
        hashCombine(seed, signature.name);
        hashCombine(seed, signature.email);
        hashCombine(seed, signature.timestamp.has_value());
        if (signature.timestamp) hashCombine(seed, signature.timestamp->time_since_epoch().count());
        return seed;
    }
};
