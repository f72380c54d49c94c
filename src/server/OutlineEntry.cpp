/*
 * Keeps the outline, a set of maps from object id to a short summary with one map per object type.
 * One function makes a summary by parsing a whole object; the other carries finished summaries
 * between repositories, with no object data needed.
 */
#include "server/OutlineEntry.h"

#include "Core/Commit.h"
#include "Core/Object.h"
#include "Core/Tag.h"
#include "Core/Tree.h"
#include "cloud/Repository.h"

void recordInOutline(Repository& repository, const Object& object) {
    switch (object.type) {
    case ObjectType::commit: {
        // Parsing comes before the map is touched, here and for trees and tags, so a throw leaves
        // the outline as it was.
        Commit commit(object.id, object.data);
        repository.commits[object.id] = PartialCommit{commit.treeId, commit.parentIds};
        break;
    }
    case ObjectType::tree: {
        auto [trees, blobs] = splitTreeEntries(object.id, object.data);
        repository.trees[object.id] = PartialTree{std::move(trees), std::move(blobs)};
        break;
    }
    case ObjectType::blob:
        repository.blobs[object.id] = static_cast<std::int64_t>(object.data.size());
        break;
    case ObjectType::tag: {
        Tag tag(object.id, object.data);
        repository.tags[object.id] = PartialTag{tag.target, tag.type};
        break;
    }
    default:
        // Pack type 0 is stored and uploaded, but has no place in the outline.
        break;
    }
}

namespace {

template <typename Map>
void copyEntry(const Map& from, Map& to, const std::string& id) {
    // An id the source lacks leaves the target's entry as it is.
    if (auto found = from.find(id); found != from.end()) to[id] = found->second;
}

} // namespace

void copyOutlineEntry(const Repository& from, Repository& to, const std::string& id) {
    copyEntry(from.commits, to.commits, id);
    copyEntry(from.trees, to.trees, id);
    copyEntry(from.blobs, to.blobs, id);
    copyEntry(from.tags, to.tags, id);
}
