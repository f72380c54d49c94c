#include "Core/CompactTree.h"

#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "Core/TreeEntries.h"

#include <deque>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <utility>
#include <string_view>
#include <unordered_map>

namespace {

/// Entry modes and names, each pair once: two bytes of mode, then the name.
class LabelTable {
public:
    /// The numbers of the labels, each added when new; looked up together under the shared
    /// lock first, as most labels of a tree were met in its earlier versions.
    void add(std::span<const std::pair<std::uint16_t, std::string_view>> wanted, std::vector<std::uint32_t>& out) {
        out.resize(wanted.size());
        thread_local std::string key;
        bool missing = false;
        {
            std::shared_lock hold(lock);
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                auto found = numbers.find(labelKey(wanted[i], key));
                out[i] = found == numbers.end() ? absent : found->second;
                missing = missing || out[i] == absent;
            }
        }
        if (!missing) return;
        std::lock_guard hold(lock);
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (out[i] != absent) continue;
            labelKey(wanted[i], key);
            if (auto found = numbers.find(key); found != numbers.end()) {
                out[i] = found->second;
                continue;
            }
            if (labels.size() >= absent) throw TextError("Too many tree entry names");
            const std::string& stored = labels.emplace_back(key);
            out[i] = static_cast<std::uint32_t>(labels.size() - 1);
            numbers.emplace(stored, out[i]);
        }
    }

    /// Fills the entry's mode and name from the label.
    void expand(std::uint32_t number, TreeEntry& entry) const {
        std::shared_lock hold(lock);
        const std::string& label = labels[number];
        entry.mode = static_cast<std::uint16_t>(static_cast<unsigned char>(label[0]) << 8 |
                                                static_cast<unsigned char>(label[1]));
        entry.name.assign(label, 2);
    }

private:
    static constexpr std::uint32_t absent = std::numeric_limits<std::uint32_t>::max();

    static std::string_view labelKey(const std::pair<std::uint16_t, std::string_view>& label, std::string& key) {
        key.clear();
        key.push_back(static_cast<char>(label.first >> 8));
        key.push_back(static_cast<char>(label.first & 0xff));
        key.append(label.second);
        return key;
    }

    mutable std::shared_mutex lock;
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
    // Gathered in lists of the thread's own and interned in one step each, so that the tree
    // keeps exactly its entries' room.
    thread_local std::vector<const std::uint8_t*> rawIDs;
    thread_local std::vector<std::pair<std::uint16_t, std::string_view>> names;
    thread_local std::vector<InternedID> ids;
    thread_local std::vector<std::uint32_t> labels;
    rawIDs.clear();
    names.clear();
    ids.clear();
    treeEntries::forEach(id, data, [](std::uint16_t mode, std::string_view name, ByteView rawID) {
        rawIDs.push_back(rawID.data());
        names.emplace_back(mode, name);
    });
    InternedID::of(rawIDs, ids);
    labelTable().add(names, labels);
    entries.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) entries.push_back({ids[i], labels[i]});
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
