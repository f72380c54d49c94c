#pragma once

#include <set>
#include <vector>
#include <string>
#include <unordered_set>

class Repository;
class Store;

/// Follows what a push brings in, from each new ref value down to the objects the repository
/// had before, and says whether anything is missing. It walks only the new objects: what the
/// outline held before the push is complete already. An object that neither the pack nor the
/// outline has but the cache does is taken into the outline and the new ids, so that it is
/// uploaded with the push.
class ConnectivityCheck {
public:
    /// The outline holds the pack's objects already; newIDs are those it lacked before.
    ConnectivityCheck(Repository& repository, std::set<std::string>& newIDs, Store& store);

    /// Whether everything the id reaches is in the pack, the outline or the cache.
    bool isComplete(const std::string& id);

private:
    /// The ids an outline entry links to; false when no entry and no cached object has the id.
    bool links(const std::string& id, std::vector<std::string>& next);
    bool takeFromCache(const std::string& id);
    bool inOutline(const std::string& id) const;

    Repository& repository;
    std::set<std::string>& newIDs;
    Store& store;
    /// New objects already followed, complete ones.
    std::unordered_set<std::string> walked;
};
