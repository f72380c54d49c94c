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
#include <iterator>

namespace {

constexpr std::size_t baseIDSize = 20;

} // namespace

std::set<std::string> PackIntake::run(std::uint32_t count) {
    for (std::uint64_t place = 0; place < count && !stopped(); ++place) {
        try {
            readEntry(place);
        } catch (...) {
            fail(place, std::current_exception());
            break;
        }
        takeReady();
        takeInWriteFailure();
        while ((deferred.size() > maxDeferredObjects || deferredBytes > maxDeferredBytes) && !stopped()) {
            takeOrWait();
            takeInWriteFailure();
        }
    }
    // What came before a failure is finished; what came after it is dropped.
    for (;;) {
        takeInWriteFailure();
        while (!deferred.empty() && failedAt && deferred.back().place > *failedAt) drop(std::prev(deferred.end()));
        if (deferred.empty()) break;
        takeOrWait();
    }
    writer.drain();
    if (auto written = writer.failure(); written && (!failedAt || written->place <= *failedAt)) {
        std::rethrow_exception(written->error);
    }
    if (failure) std::rethrow_exception(failure);
    recordSplitTrees();
    return std::move(newIDs);
}

void PackIntake::readEntry(std::uint64_t place) {
    std::uint64_t offset = socket.inputPosition();
    PackObjectHeader header = socket.readObjectHeader();
    std::string id;
    switch (header.type) {
    case ObjectType::ofsDelta: {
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
        deferredBytes += object->data.size();
        ++deferredIDs[id];
        deferred.push_back({place, std::move(object), std::move(base), basePlace});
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
    if (auto writing = writer.writing(id)) return writing;
    if (!deferredIDs.contains(id)) return nullptr;
    for (auto entry = deferred.rbegin(); entry != deferred.rend(); ++entry) {
        if (entry->object->id != id) continue;
        place = entry->place;
        return entry->object;
    }
    return nullptr;
}

bool PackIntake::isDeferred(std::uint64_t place) const {
    auto found = std::lower_bound(deferred.begin(), deferred.end(), place,
                                  [](const DeferredObject& entry, std::uint64_t at) { return entry.place < at; });
    return found != deferred.end() && found->place == place;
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

std::deque<PackIntake::DeferredObject>::iterator PackIntake::drop(std::deque<DeferredObject>::iterator entry) {
    deferredBytes -= entry->object->data.size();
    auto id = deferredIDs.find(entry->object->id);
    if (--id->second == 0) deferredIDs.erase(id);
    return deferred.erase(entry);
}

bool PackIntake::takeReady() {
    recordSplitTrees();
    bool taken = false;
    for (auto entry = deferred.begin(); entry != deferred.end();) {
        if (failedAt && entry->place > *failedAt) break;
        if ((entry->basePlace && isDeferred(*entry->basePlace)) || writer.writing(entry->base)) {
            ++entry;
            continue;
        }
        std::shared_ptr<const Object> object = entry->object;
        std::uint64_t place = entry->place;
        entry = drop(entry);
        try {
            take(std::move(object), place);
        } catch (...) {
            fail(place, std::current_exception());
        }
        taken = true;
    }
    return taken;
}

void PackIntake::takeOrWait() {
    std::uint64_t seen = writer.ended();
    if (!takeReady()) writer.waitForEnd(seen);
}

void PackIntake::fail(std::uint64_t place, std::exception_ptr error) {
    if (failedAt && *failedAt <= place) return;
    failedAt = place;
    failure = std::move(error);
    writer.cancelAfter(place);
}

void PackIntake::takeInWriteFailure() {
    if (auto written = writer.failure()) fail(written->place, written->error);
}
