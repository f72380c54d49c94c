#include "server/ConnectivityCheck.h"

#include "Core/SHA1.h"
#include "Store.h"
#include "cloud/Repository.h"
#include "server/OutlineEntry.h"

ConnectivityCheck::ConnectivityCheck(Repository& repository, std::set<std::string>& newIDs, Store& store)
    : repository(repository), newIDs(newIDs), store(store) {}

bool ConnectivityCheck::isComplete(const std::string& start) {
    std::vector<std::string> pending{start};
    std::unordered_set<std::string> reached;
    while (!pending.empty()) {
        std::string id = std::move(pending.back());
        pending.pop_back();
        if (walked.contains(id) || !reached.insert(id).second) continue;
        if (!newIDs.contains(id) && inOutline(id)) continue;
        if (!links(id, pending)) return false;
    }
    walked.merge(reached);
    return true;
}

bool ConnectivityCheck::links(const std::string& id, std::vector<std::string>& next) {
    if (!newIDs.contains(id) && !takeFromCache(id)) return false;
    if (auto commit = repository.commits.find(id); commit != repository.commits.end()) {
        next.push_back(commit->second.tree);
        next.insert(next.end(), commit->second.parents.begin(), commit->second.parents.end());
    } else if (auto tree = repository.trees.find(id); tree != repository.trees.end()) {
        next.insert(next.end(), tree->second.trees.begin(), tree->second.trees.end());
        next.insert(next.end(), tree->second.blobs.begin(), tree->second.blobs.end());
    } else if (auto tag = repository.tags.find(id); tag != repository.tags.end()) {
        next.push_back(tag->second.target);
    }
    return true;
}

bool ConnectivityCheck::takeFromCache(const std::string& id) {
    if (!isSHA1(id) || !store.hasObject(id)) return false;
    try {
        recordInOutline(repository, store.readObject(id));
    } catch (const std::exception&) {
        // An object that does not read or parse is as good as missing.
        return false;
    }
    newIDs.insert(id);
    return true;
}

bool ConnectivityCheck::inOutline(const std::string& id) const {
    return repository.commits.contains(id) || repository.trees.contains(id) || repository.blobs.contains(id) ||
           repository.tags.contains(id);
}
