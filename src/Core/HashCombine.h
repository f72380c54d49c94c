#pragma once

#include <cstddef>
#include <functional>

/// Mixes the hash of one more value into a running hash.
template <typename T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

/// The hash of a list, element by element in order.
template <typename List>
std::size_t hashList(const List& list) {
    std::size_t seed = list.size();
    for (const auto& element : list) hashCombine(seed, element);
    return seed;
}
