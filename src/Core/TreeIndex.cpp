/*
 * Keeps compact trees in a map keyed by interned id, behind one lock. Lookups resolve the text id
 * to a key before locking and report a miss when there is none.
 */
#include "Core/TreeIndex.h"

#include "Core/TextError.h"

#include <mutex>

void TreeIndex::add(const std::string& id, ByteView data) {
    // Spares parsing a tree already held. contains takes the lock itself, so it must not be held
    // here.
    if (contains(id)) return;
    auto key = InternedID::ofHex(id);
    if (!key) throw TextError("Corrupted tree object " + id);
    CompactTree tree(id, data);
    std::lock_guard hold(lock);
    // Another thread may have added the id during the parse; try_emplace then keeps that tree.
    trees.try_emplace(*key, std::move(tree));
}

std::optional<Tree> TreeIndex::operator[](const std::string& id) const {
    auto key = InternedID::find(id);
    if (!key) return std::nullopt;
    std::lock_guard hold(lock);
    auto found = trees.find(*key);
    if (found == trees.end()) return std::nullopt;
    return found->second.expanded(id);
}

bool TreeIndex::contains(const std::string& id) const {
    auto key = InternedID::find(id);
    if (!key) return false;
    std::lock_guard hold(lock);
    return trees.contains(*key);
}

std::size_t TreeIndex::count() const {
    std::lock_guard hold(lock);
    return trees.size();
}

std::vector<std::string> TreeIndex::keys() const {
    std::lock_guard hold(lock);
    std::vector<std::string> ids;
    ids.reserve(trees.size());
    for (const auto& [key, tree] : trees) ids.push_back(key.hex());
    return ids;
}
