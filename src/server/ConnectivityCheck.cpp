#include "server/ConnectivityCheck.h"

#include "Core/SHA1.h"
#include "Store.h"
#include "cloud/Repository.h"
#include "server/OutlineEntry.h"

ConnectivityCheck::ConnectivityCheck(Repository& repository, std::set<std::string>& newIDs, Store& store)
    : repository(repository),
      newIDs(newIDs),
      store(store),
      unfollowed(newIDs.begin(), newIDs.end()) {}

bool ConnectivityCheck::isComplete(const std::string& start) {
    taken.clear();
    pending.clear();
    bool complete = reach(start, Kind::any);
    // The digits of the tree entry being reached, one buffer for them all.
    std::string digits;
    // Every id queued is a new object, whose outline entry the pack or the cache gave; one of
    // another type than its place names is as good as missing.
    while (complete && !pending.empty()) {
        auto [view, kind] = pending.back();
        pending.pop_back();
        std::string id(view);
        auto commit =
            kind == Kind::commit || kind == Kind::any ? repository.commits.find(id) : repository.commits.end();
        auto tree = kind == Kind::tree || kind == Kind::any ? repository.trees.find(id) : repository.trees.end();
        if (commit != repository.commits.end()) {
            complete = reach(commit->second.tree, Kind::tree);
            for (const std::string& parent : commit->second.parents) complete = complete && reach(parent, Kind::commit);
        } else if (tree != repository.trees.end()) {
            auto reachAll = [&](const std::vector<InternedID>& ids, Kind entryKind) {
                for (std::size_t i = 0; complete && i < ids.size(); ++i) {
                    ids[i].hex(digits);
                    complete = reach(digits, entryKind);
                }
            };
            reachAll(tree->second.trees, Kind::tree);
            reachAll(tree->second.blobs, Kind::blob);
        } else if (kind != Kind::any) {
            complete = false;
        } else if (auto tag = repository.tags.find(id); tag != repository.tags.end()) {
            complete = reach(tag->second.target, Kind::any);
        }
    }
    // What this call followed may have been left half way: the next call follows it again.
    if (!complete) unfollowed.insert(taken.begin(), taken.end());
    return complete;
}

bool ConnectivityCheck::reach(const std::string& id, Kind kind) {
    // Blobs link to nothing: one that the outline holds, new or not, is all there is to see.
    // Most ids are blob entries of trees, so this is the one lookup they cost.
    if (kind == Kind::blob && repository.blobs.contains(id)) return true;
    auto found = unfollowed.find(id);
    if (found == unfollowed.end()) {
        // Known before the push, or new and followed already; else only the cache may have it.
        if (inOutline(id, kind)) return true;
        if (!takeFromCache(id)) return false;
        if (kind == Kind::blob) return repository.blobs.contains(id);
        found = unfollowed.find(id);
    } else if (kind == Kind::blob) {
        // A new object, but no blob.
        return false;
    }
    taken.push_back(*found);
    unfollowed.erase(found);
    pending.emplace_back(taken.back(), kind);
    return true;
}

bool ConnectivityCheck::inOutline(const std::string& id, Kind kind) const {
    switch (kind) {
    case Kind::commit:
        return repository.commits.contains(id);
    case Kind::tree:
        return repository.trees.contains(id);
    case Kind::blob:
        return repository.blobs.contains(id);
    case Kind::any:
        break;
    }
    return repository.commits.contains(id) || repository.trees.contains(id) || repository.blobs.contains(id) ||
           repository.tags.contains(id);
}

bool ConnectivityCheck::takeFromCache(const std::string& id) {
    if (!isSHA1(id) || !store.hasObject(id)) return false;
    try {
        recordInOutline(repository, store.readObject(id));
    } catch (const std::exception&) {
        // An object that does not read or parse is as good as missing.
        return false;
    }
    unfollowed.insert(*newIDs.insert(id).first);
    return true;
}
