/*
 * Turns the entries of a pack into stored objects and outline entries, on one reading thread
 * beside the writer's threads. An entry is read, a delta is applied to its base, and the result
 * either goes to the writer at once or is deferred until the base's write has ended. Between
 * entries the reading thread takes in deferred objects that have become ready, split trees and
 * write failures. An entry's place, its index in the pack, orders deferral and failures alike.
 */
#include "server/PackIntake.h"

#include "Core/RefDelta.h"
#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "Core/Tree.h"
#include "Store.h"
#include "cloud/Backend.h"
#include "server/CacheWriter.h"
#include "server/GitSocket.h"
#include "server/OutlineEntry.h"
#include "server/ServerCommand.h"

#include <algorithm>

namespace {

constexpr std::size_t baseIDSize = 20;

} // namespace

std::set<std::string> PackIntake::run(std::uint32_t count) {
    received.reserve(std::min<std::uint32_t>(count, maxReservedIDs));
    for (std::uint64_t place = 0; place < count && !stopped(); ++place) {
        try {
            readEntry(place);
        } catch (...) {
            fail(place, std::current_exception());
            break;
        }
        takeReadyAfterWrites();
        takeInWriteFailure();
        while ((deferred.size() > maxDeferredObjects || deferredBytes > maxDeferredBytes) && !stopped()) {
            takeOrWait();
            takeInWriteFailure();
        }
    }
    // What came before a failure is finished; what came after it is dropped.
    for (;;) {
        // Each round may bring in an earlier failure, so the dropping is done again. It goes from
        // the last place down, so a dependent is dropped before its base.
        takeInWriteFailure();
        while (!deferred.empty() && failedAt && deferred.rbegin()->first > *failedAt) drop(deferred.rbegin()->first);
        if (deferred.empty()) break;
        takeOrWait();
    }
    // A write still running may fail at an earlier place than the failure on record. At equal
    // places the write's error wins, as take starts an object's write before it parses the object
    // for the outline.
    writer.drain();
    if (auto written = writer.failure(); written && (!failedAt || written->place <= *failedAt)) {
        std::rethrow_exception(written->error);
    }
    if (failure) std::rethrow_exception(failure);
    recordSplitTrees();
    return std::move(newIDs);
}

void PackIntake::readEntry(std::uint64_t place) {
    // Taken before the header is read, since an offset delta counts back from its entry's first
    // byte.
    std::uint64_t offset = socket.inputPosition();
    PackObjectHeader header = socket.readObjectHeader();
    std::string id;
    switch (header.type) {
    case ObjectType::ofsDelta: {
        // The distance is read in its own statement because it precedes the delta in the stream,
        // and C++ does not fix the order in which a call's arguments are evaluated.
        std::string base = entryAt(offset, socket.readBaseDistance());
        id = takeDelta(std::move(base), socket.readObject(header.size), place);
        break;
    }
    case ObjectType::refDelta: {
        std::string base = hexString(socket.readBytes(baseIDSize));
        id = takeDelta(std::move(base), socket.readObject(header.size), place);
        break;
    }
    default: {
        auto object = std::make_shared<const Object>(header.type, socket.readObject(header.size));
        id = object->id;
        take(std::move(object), place);
    }
    }
    entries.push_back({offset, std::move(id)});
}

const std::string& PackIntake::entryAt(std::uint64_t offset, std::uint64_t distance) const {
    // A distance of 0 would mean the entry itself, and one above the offset would wrap around. At
    // offset 500 a distance of 380 looks for 120; lower_bound may land on an entry at 130, so the
    // match is checked below.
    auto found = distance == 0 || distance > offset
                     ? entries.end()
                     : std::lower_bound(entries.begin(), entries.end(), offset - distance,
                                        [](const auto& entry, std::uint64_t at) { return entry.first < at; });
    if (found == entries.end() || found->first != offset - distance) {
        throw TextError("Invalid ofs_delta base offset: " + std::to_string(offset) + " - " + std::to_string(distance));
    }
    return found->second;
}

std::string PackIntake::takeDelta(std::string base, const Bytes& delta, std::uint64_t place) {
    std::optional<std::uint64_t> basePlace;
    if (auto early = earlierObject(base, basePlace)) {
        auto object = std::make_shared<const Object>(applyRefDelta(delta, *early));
        std::string id = object->id;
        defer(place, {std::move(object), std::move(base), basePlace});
        return id;
    }
    // A base that came earlier is in the cache already; one that only the cloud holds is
    // downloaded first.
    if (!environment.store->hasObject(base)) environment.backend->fetchObjects({base}, repository);
    auto object = std::make_shared<const Object>(applyRefDelta(delta, environment.store->readObject(base)));
    std::string id = object->id;
    take(std::move(object), place);
    return id;
}

std::shared_ptr<const Object> PackIntake::earlierObject(const std::string& id, std::optional<std::uint64_t>& place) {
    // An id can be both in writing and deferred, when the pack repeats it. The one in writing is
    // preferred, as the deferred one's write has not begun; place then stays empty.
    if (auto writing = writer.writing(id)) return writing;
    auto found = deferredIDs.find(id);
    if (found == deferredIDs.end()) return nullptr;
    place = found->second.back();
    return deferred.at(*place).object;
}

// With object 3 waiting on a write and 4 made from 3, waitingForWrites holds 3 and dependents[3]
// holds 4; dropping 3 moves 4 into waitingForWrites. The indexes are filled first because the
// entry is moved away at the end.
void PackIntake::defer(std::uint64_t place, DeferredObject entry) {
    deferredBytes += entry.object->data.size();
    deferredIDs[entry.object->id].push_back(place);
    if (entry.basePlace)
        dependents[*entry.basePlace].push_back(place);
    else
        waitingForWrites.insert(place);
    deferred.emplace(place, std::move(entry));
}

void PackIntake::take(std::shared_ptr<const Object> object, std::uint64_t place) {
    // An object is new when the outline lacked it before this pack. Only this pack adds
    // to the outline, so an object met for the first time is new exactly when the
    // outline lacks it now (a tree waiting for its entry has been met before).
    bool repeated = !received.insert(object->id).second;
    if (!repeated && !inOutline(object->id)) newIDs.insert(object->id);
    if (object->type != ObjectType::tree) {
        writer.write(object, place);
        recordInOutline(repository, *object);
        return;
    }
    // Trees are split on the writing thread after the write, where the cache's index
    // parses them too; a tree that does not parse fails there with the same text.
    auto entry = std::make_shared<SplitTree>();
    // The callback shares ownership of the entry and leaves the repository's maps to the reading
    // thread; the release store makes the tree visible to the acquire load in recordSplitTrees.
    writer.write(object, place, [entry](const Object& tree) {
        auto [trees, blobs] = splitTreeEntries(tree.id, tree.data);
        entry->tree = PartialTree{std::move(trees), std::move(blobs)};
        entry->ready.store(true, std::memory_order_release);
    });
    splitTrees.push_back({object->id, std::move(entry)});
}

void PackIntake::recordSplitTrees() {
    while (!splitTrees.empty() && splitTrees.front().second->ready.load(std::memory_order_acquire)) {
        auto& [id, entry] = splitTrees.front();
        repository.trees[id] = std::move(entry->tree);
        splitTrees.pop_front();
    }
}

bool PackIntake::inOutline(const std::string& id) const {
    return repository.tags.contains(id) || repository.commits.contains(id) || repository.trees.contains(id) ||
           repository.blobs.contains(id);
}

void PackIntake::drop(std::uint64_t place) {
    auto entry = deferred.find(place);
    deferredBytes -= entry->second.object->data.size();
    auto id = deferredIDs.find(entry->second.object->id);
    std::erase(id->second, place);
    if (id->second.empty()) deferredIDs.erase(id);
    waitingForWrites.erase(place);
    if (auto made = dependents.find(place); made != dependents.end()) {
        // Those dropped before their base are gone already.
        for (std::uint64_t dependent : made->second) {
            if (deferred.contains(dependent)) waitingForWrites.insert(dependent);
        }
        dependents.erase(made);
    }
    deferred.erase(entry);
}

bool PackIntake::takeReady() {
    recordSplitTrees();
    // Counted before the pass, so a write that ends during it leads to another look.
    endedAtLastLook = writer.ended();
    bool taken = false;
    for (auto next = waitingForWrites.begin(); next != waitingForWrites.end();) {
        const std::uint64_t place = *next;
        if (failedAt && place > *failedAt) break;
        const DeferredObject& entry = deferred.at(place);
        // Advanced first, because drop erases this place from the set and would invalidate the
        // iterator.
        ++next;
        if (writer.writing(entry.base)) continue;
        // drop destroys what entry refers to, so the object gets its own owner here.
        std::shared_ptr<const Object> object = entry.object;
        // The objects made from this one join the waiting, after it in pack order: this pass
        // still comes to them, and finds this one being written.
        drop(place);
        try {
            take(std::move(object), place);
        } catch (...) {
            fail(place, std::current_exception());
        }
        taken = true;
    }
    return taken;
}

void PackIntake::takeReadyAfterWrites() {
    if (endedAtLastLook == writer.ended()) {
        recordSplitTrees();
        return;
    }
    takeReady();
}

void PackIntake::takeOrWait() {
    // Read before the look, so that waitForEnd can tell when a write ended during it.
    std::uint64_t seen = writer.ended();
    if (!takeReady()) writer.waitForEnd(seen);
}

void PackIntake::fail(std::uint64_t place, std::exception_ptr error) {
    // Only an earlier place replaces the recorded failure: after one at 9, one at 5 takes over and
    // one at 7 is then ignored.
    if (failedAt && *failedAt <= place) return;
    failedAt = place;
    failure = std::move(error);
    writer.cancelAfter(place);
}

void PackIntake::takeInWriteFailure() {
    if (auto written = writer.failure()) fail(written->place, written->error);
}
