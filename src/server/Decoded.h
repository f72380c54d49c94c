#pragma once

#include <cstddef>
#include <optional>

/// What a decoder found at the front of some bytes: the value and how many bytes it took, or,
/// when the bytes end before the value does, no value and how many bytes the front must hold
/// before decoding again can get further.
template <typename Value>
struct Decoded {
    std::optional<Value> value;
    std::size_t size = 0;

    static Decoded taken(Value value, std::size_t size) { return {std::move(value), size}; }
    static Decoded needs(std::size_t size) { return {std::nullopt, size}; }
};
