#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

class Repository;
class Store;

/// Follows what a push brings in, from each new ref value down to the objects the repository
/// had before, and says whether anything is missing. It follows only the new objects: what the
/// outline held before the push is complete already. An object that neither the pack nor the
/// outline has but the cache does is taken into the outline and the new ids, so that it is
/// uploaded with the push.
class ConnectivityCheck {
public:
    /// The outline holds the pack's objects already; newIDs are those it lacked before. Both
    /// must outlive the check.
    ConnectivityCheck(Repository& repository, std::set<std::string>& newIDs, Store& store);

    /// Whether everything the id reaches is in the pack, the outline or the cache.
    bool isComplete(const std::string& id);

private:
    /// What an id must be, by where it was named: a parent is a commit, a tree entry a tree or
    /// a blob, a ref or a tag's target anything.
    enum class Kind { commit, tree, blob, any };

    /// Whether the object is there; a new one not followed yet is queued to be followed.
    bool reach(const std::string& id, Kind kind);
    bool inOutline(const std::string& id, Kind kind) const;
    bool takeFromCache(const std::string& id);

    Repository& repository;
    std::set<std::string>& newIDs;
    Store& store;
    /// New objects not followed yet (views of newIDs), and those taken from it by the current
    /// call, which go back when it finds something missing.
    std::unordered_set<std::string_view> unfollowed;
    std::vector<std::string_view> taken;
    std::vector<std::pair<std::string_view, Kind>> pending;
};
