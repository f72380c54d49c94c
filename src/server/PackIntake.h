#pragma once

#include "Core/Object.h"
#include "cloud/Repository.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CacheWriter;
class GitSocket;
struct ServerEnvironment;

/// Reads the objects of a pack into the cache and the outline. The cache files are written on
/// the writer's threads while reading goes on. A ref delta against an object whose write has
/// not ended is applied to that object in memory at once, but its result is written and
/// recorded only once the base is in the cache; the objects behind it go on meanwhile.
/// Failures count in pack order: the one thrown is the one that taking the objects one at a
/// time would meet first, and nothing placed after it is written that had not started.
class PackIntake {
public:
    PackIntake(GitSocket& socket, const ServerEnvironment& environment, Repository& repository, CacheWriter& writer)
        : socket(socket),
          environment(environment),
          repository(repository),
          writer(writer) {}

    /// Reads the count entries that follow the pack header; the ids the outline lacked before.
    std::set<std::string> run(std::uint32_t count);

private:
    /// A tree's outline entry, made on the writing thread.
    struct SplitTree {
        PartialTree tree;
        std::atomic<bool> ready{false};
    };

    /// An object of the pack made from a ref delta, waiting until its base is in the cache.
    struct DeferredObject {
        std::shared_ptr<const Object> object;
        std::string base;
        /// The place of the base when it was deferred itself.
        std::optional<std::uint64_t> basePlace;
    };

    void readEntry(std::uint64_t place);
    /// The id of the entry that begins the distance before the offset.
    const std::string& entryAt(std::uint64_t offset, std::uint64_t distance) const;
    /// Applies a delta to its base; the id of the result.
    std::string takeDelta(std::string base, const Bytes& delta, std::uint64_t place);
    /// The object of the id that came earlier in the pack and is not in the cache yet, with
    /// its place when it is deferred.
    std::shared_ptr<const Object> earlierObject(const std::string& id, std::optional<std::uint64_t>& place);
    void defer(std::uint64_t place, DeferredObject entry);
    void take(std::shared_ptr<const Object> object, std::uint64_t place);
    /// Records the trees whose split has ended, from the oldest on.
    void recordSplitTrees();
    bool inOutline(const std::string& id) const;
    /// Removes the deferred object of the place; the objects made from it wait for its write then.
    void drop(std::uint64_t place);
    /// Takes in, in pack order, the deferred objects whose bases are in the cache now; false
    /// when none is.
    bool takeReady();
    /// Takes in what is ready when a write has ended since the last look; only an ended write
    /// makes a deferred object ready.
    void takeReadyAfterWrites();
    void takeOrWait();
    void fail(std::uint64_t place, std::exception_ptr error);
    /// Takes in the failure of a write, when one has failed.
    void takeInWriteFailure();
    /// Whether a failure has ended the reading.
    bool stopped() const { return failedAt.has_value(); }

    static constexpr std::size_t maxDeferredObjects = 256;
    /// The most ids room is made for ahead: the count is the client's word.
    static constexpr std::uint32_t maxReservedIDs = 1u << 20;
    static constexpr std::size_t maxDeferredBytes = std::size_t{64} << 20;

    GitSocket& socket;
    const ServerEnvironment& environment;
    Repository& repository;
    CacheWriter& writer;
    /// The ids met so far: looked up once per object, so hashed.
    std::unordered_set<std::string> received;
    std::set<std::string> newIDs;
    /// By place, so in pack order.
    std::map<std::uint64_t, DeferredObject> deferred;
    /// The places of the deferred objects whose base is no deferred object: those wait only
    /// for the base's write to end, and only they need a look when a write ends.
    std::set<std::uint64_t> waitingForWrites;
    /// The places of the deferred objects made from each deferred base, by the base's place.
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> dependents;
    /// Where each entry read began in the pack, and its object's id, in pack order.
    std::vector<std::pair<std::uint64_t, std::string>> entries;
    std::deque<std::pair<std::string, std::shared_ptr<SplitTree>>> splitTrees;
    /// The places of the deferred objects of each id, ascending.
    std::unordered_map<std::string, std::vector<std::uint64_t>> deferredIDs;
    /// How many writes had ended at the last look for ready objects.
    std::optional<std::uint64_t> endedAtLastLook;
    std::size_t deferredBytes = 0;
    std::optional<std::uint64_t> failedAt;
    std::exception_ptr failure;
};
