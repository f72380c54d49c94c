#pragma once

#include "Core/UnfairLock.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

/// An array guarded by its own lock; removing from and inserting at the front cost no shifting.
template <typename Element>
class SyncArray {
public:
    std::size_t count() const {
        std::lock_guard hold(lock);
        return array.size();
    }

    /// A copy of the element at the index, which must be below count().
    Element at(std::size_t index) const {
        std::lock_guard hold(lock);
        return array.at(index);
    }

    /// Inserts the elements at the index, keeping their order.
    void insert(const std::vector<Element>& elements, std::size_t index) {
        std::lock_guard hold(lock);
        array.insert(array.begin() + static_cast<std::ptrdiff_t>(index), elements.begin(), elements.end());
    }

    void remove(std::size_t index) {
        std::lock_guard hold(lock);
        array.erase(array.begin() + static_cast<std::ptrdiff_t>(index));
    }

    /// Runs the body with the elements inside one hold of the lock, so that looking and
    /// removing happen without another thread coming in between. The body must be short.
    template <typename Body>
    auto withLock(Body&& body) {
        std::lock_guard hold(lock);
        return body(array);
    }

private:
    mutable UnfairLock lock;
    std::deque<Element> array;
};
