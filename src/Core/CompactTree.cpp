#include "Core/CompactTree.h"

#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "Core/TreeEntries.h"

#include <deque>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace {

/// Entry modes and names, each pair once: two bytes of mode, then the name.
class LabelTable {
public:
    std::uint32_t add(std::uint16_t mode, std::string_view name) {
        std::string key;
        key.reserve(2 + name.size());
        key.push_back(static_cast<char>(mode >> 8));
        key.push_back(static_cast<char>(mode & 0xff));
        key.append(name);
        std::lock_guard hold(lock);
        if (auto found = numbers.find(key); found != numbers.end()) return found->second;
        if (labels.size() >= std::numeric_limits<std::uint32_t>::max()) throw TextError("Too many tree entry names");
        const std::string& stored = labels.emplace_back(std::move(key));
        auto number = static_cast<std::uint32_t>(labels.size() - 1);
        numbers.emplace(stored, number);
        return number;
    }

    /// Fills the entry's mode and name from the label.
    void expand(std::uint32_t number, TreeEntry& entry) const {
        std::lock_guard hold(lock);
        const std::string& label = labels[number];
        entry.mode = static_cast<std::uint16_t>(static_cast<unsigned char>(label[0]) << 8 |
                                                static_cast<unsigned char>(label[1]));
        entry.name.assign(label, 2);
    }

private:
    mutable std::mutex lock;
    /// A deque, so that the keys of the map stay where they are.
    std::deque<std::string> labels;
    std::unordered_map<std::string_view, std::uint32_t> numbers;
};

// Never destroyed: trees in other statics may be expanded while the process ends.
LabelTable& labelTable() {
    static LabelTable* const instance = new LabelTable;
    return *instance;
}

} // namespace

CompactTree::CompactTree(const std::string& id, ByteView data) {
    // Gathered in a list of the thread's own, so that the tree keeps exactly its entries' room.
    thread_local std::vector<Entry> gathered;
    gathered.clear();
    LabelTable& labels = labelTable();
    treeEntries::forEach(id, data, [&](std::uint16_t mode, std::string_view name, ByteView rawID) {
        gathered.push_back({InternedID::of(rawID), labels.add(mode, name)});
    });
    entries.assign(gathered.begin(), gathered.end());
}

Tree CompactTree::expanded(std::string id) const {
    Tree tree;
    tree.id = std::move(id);
    tree.entries.resize(entries.size());
    const LabelTable& labels = labelTable();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].object.hex(tree.entries[i].id);
        labels.expand(entries[i].label, tree.entries[i]);
    }
    return tree;
}
