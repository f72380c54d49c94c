#pragma once

#include "Core/UnfairLock.h"

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

/// A dictionary guarded by its own lock; each access holds the lock for its own duration.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class SyncDict {
public:
    using Dictionary = std::unordered_map<Key, Value, Hash>;

    /// The value stored under the key, or none.
    std::optional<Value> operator[](const Key& key) const {
        std::lock_guard hold(lock);
        auto found = dict.find(key);
        if (found == dict.end()) return std::nullopt;
        return found->second;
    }

    /// Stores the value under the key, replacing any earlier one.
    void set(const Key& key, Value value) {
        std::lock_guard hold(lock);
        dict.insert_or_assign(key, std::move(value));
    }

    bool contains(const Key& key) const {
        std::lock_guard hold(lock);
        return dict.contains(key);
    }

    std::size_t count() const {
        std::lock_guard hold(lock);
        return dict.size();
    }

    /// A copy of the keys, in no particular order.
    std::vector<Key> keys() const {
        std::lock_guard hold(lock);
        std::vector<Key> result;
        result.reserve(dict.size());
        for (const auto& entry : dict) result.push_back(entry.first);
        return result;
    }

    /// A copy of the whole dictionary.
    Dictionary copy() const {
        std::lock_guard hold(lock);
        return dict;
    }

private:
    mutable UnfairLock lock;
    Dictionary dict;
};
