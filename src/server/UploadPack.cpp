#include "server/UploadPack.h"

#include "Core/Compression.h"
#include "Core/ErrorDescription.h"
#include "Core/TextError.h"
#include "Store.h"
#include "cloud/Backend.h"
#include "cloud/Repository.h"
#include "platform/dispatch/Thread.h"
#include "platform/text/EscapedText.h"
#include "server/Constants.h"
#include "server/GitSocket.h"
#include "server/PktLine.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unordered_set>

namespace {

// Writes the highest byte first whatever the host's byte order: 258 becomes 0, 0, 1, 2.
Bytes bigEndian32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

/// Ids in the order first added, each once.
template <typename ID>
class IDList {
public:
    bool add(const ID& id) {
        if (!members.insert(id).second) return false;
        order.push_back(id);
        return true;
    }
    const std::vector<ID>& ids() const { return order; }

private:
    std::unordered_set<ID> members;
    std::vector<ID> order;
};

/// Most threads one exchange reads and deflates its objects on.
constexpr std::size_t maxCompletionThreads = 8;

} // namespace

/// The threads of one exchange that run its fetch completions: objects are read and deflated
/// side by side, and only their writes to the connection take turns (under completionLock).
/// Threads of its own, so that a client that stops reading holds up no other exchange.
class UploadPack::CompletionWorkers {
public:
    CompletionWorkers(UploadPack& pack, std::size_t count) : pack(pack) {
        auto body = [this] { work(); };
        threads = startThreads(count, body);
        // Out of threads, fewer workers send the same; with none, one more try throws the error.
        if (threads.empty() && count > 0) threads.emplace_back(body);
    }
    ~CompletionWorkers() { finish(); }

    // A null error means that the fetch succeeded. Nothing may be added after finish, because no
    // thread is left to run it.
    void add(const std::string& id, std::exception_ptr error) {
        {
            std::lock_guard hold(lock);
            queue.push_back({id, std::move(error)});
        }
        wake.notify_one();
    }

    /// Runs what is queued to its end and stops the threads.
    void finish() {
        {
            // Set under the lock, so that a worker about to fall asleep cannot miss the change and
            // wait forever.
            std::lock_guard hold(lock);
            closed = true;
        }
        wake.notify_all();
        for (auto& thread : threads) {
            // finish runs twice, from run and from the destructor; joinable makes the second pass
            // harmless.
            if (thread.joinable()) thread.join();
        }
    }

private:
    struct Completion {
        std::string id;
        std::exception_ptr error;
    };

    void work() {
        for (;;) {
            Completion next;
            {
                std::unique_lock hold(lock);
                wake.wait(hold, [this] { return closed || !queue.empty(); });
                // Only an empty queue ends a worker. With closed set and five completions queued,
                // the condition still holds and all five are run first.
                if (queue.empty()) return;
                next = std::move(queue.front());
                queue.pop_front();
            }
            // Called without the queue's lock, so other workers can take completions meanwhile. An
            // exception leaving a thread would terminate the process, so the handler records read
            // and write failures instead of throwing them.
            pack.handleFetchedObject(next.id, std::move(next.error));
        }
    }

    UploadPack& pack;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Completion> queue;
    bool closed = false;
    std::vector<std::thread> threads;
};

const std::vector<Capability>& uploadPackCapabilities() {
    static const std::vector<Capability> capabilities = {Capability::sideBand, Capability::sideBand64k,
                                                         Capability::noProgress, Capability::multiAckDetailed};
    return capabilities;
}

// Without master or main, the least branch name wins, whatever order the map yields: of
// refs/heads/dev and refs/heads/trunk it is dev. A repository without branches has no head.
std::optional<std::string> headBranch(const Repository& repository) {
    for (const char* preferred : {"refs/heads/master", "refs/heads/main"}) {
        if (repository.refs.contains(preferred)) return preferred;
    }
    std::optional<std::string> first;
    for (const auto& [name, id] : repository.refs) {
        if (name.starts_with("refs/heads/") && (!first || name < *first)) first = name;
    }
    return first;
}

std::string peeledID(const Repository& repository, const std::string& id) {
    std::string peeled = id;
    // Each step passes one tag of the outline; more steps than tags would mean a cycle.
    for (std::size_t steps = 0; steps <= repository.tags.size(); ++steps) {
        // A chain of two tags needs three rounds, two to follow them and one to find that the last
        // target is no tag; hence the <= in the bound.
        auto tag = repository.tags.find(peeled);
        if (tag == repository.tags.end()) return peeled;
        peeled = tag->second.target;
    }
    return peeled;
}

std::vector<AdvertisedRef> advertisedRefs(const Repository& repository) {
    std::vector<AdvertisedRef> sorted;
    for (const auto& [name, id] : repository.refs) sorted.push_back({id, name});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // Inserted after sorting, so that HEAD comes first whatever the other names are.
    if (auto head = headBranch(repository)) sorted.insert(sorted.begin(), {repository.refs.at(*head), "HEAD"});

    std::vector<AdvertisedRef> lines;
    for (AdvertisedRef& ref : sorted) {
        bool annotated = repository.tags.contains(ref.id);
        lines.push_back(ref);
        // The extra line tells the client what an annotated tag finally names: refs/tags/v1 is
        // followed by refs/tags/v1^{} with the id of the tagged object.
        if (annotated) lines.push_back({peeledID(repository, ref.id), ref.name + "^{}"});
    }
    return lines;
}

UploadPack::UploadPack(GitSocket& socket, std::shared_ptr<const Repository> repository, ServerEnvironment environment)
    : socket(socket),
      repository(std::move(repository)),
      environment(std::move(environment)) {}

UploadPack::~UploadPack() = default;

void UploadPack::run() {
    advertiseRefs();
    Wants wants = readWants();
    if (wants.ids.empty()) return;
    socket.capabilities = std::set<Capability>(wants.capabilities.begin(), wants.capabilities.end());
    socket.enableSideBand();
    std::vector<std::string> haves = readHaves(wants.ids);
    std::vector<std::string> objects = collectObjects(wants.ids, haves);
    // In id order, the objects that one pack record holds are asked for together, so that each
    // record the cloud delivers completes all of its share at once instead of most of it after
    // the walk comes back to them.
    std::sort(objects.begin(), objects.end());
    if (objects.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw TextError("Too many objects for one pack: " + std::to_string(objects.size()));
    }

    socket.writePackData(byteView(packSignature));
    socket.writePackData(bigEndian32(2));
    socket.writePackData(bigEndian32(static_cast<std::uint32_t>(objects.size())));
    std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, maxCompletionThreads);
    CompletionWorkers workers(*this, std::min(threads, objects.size()));
    environment.backend->fetchObjects(
        objects, *repository,
        [&workers](const std::string& id, std::exception_ptr error) { workers.add(id, std::move(error)); });
    // Every object is written before the trailer.
    workers.finish();
    {
        std::lock_guard lock(completionLock);
        if (failure) throw ReportedError(errorDescription(failure));
    }
    socket.finishPack();
    if (hasSideBand()) socket.writePktLine(flushPkt);
}

void UploadPack::advertiseRefs() {
    std::vector<AdvertisedRef> refs = advertisedRefs(*repository);
    if (refs.empty()) {
        socket.writePktLine(flushPkt);
        return;
    }
    std::string capabilities;
    for (Capability capability : uploadPackCapabilities()) {
        capabilities += capabilityName(capability);
        capabilities += ' ';
    }
    if (auto head = headBranch(*repository)) capabilities += "symref=HEAD:" + *head + " ";
    capabilities += agentCapability();

    bool first = true;
    for (const AdvertisedRef& ref : refs) {
        std::string line = ref.id + " " + ref.name;
        // Adding a char keeps the NUL; a "\0" literal would count as an empty string and lose the
        // separator between ref name and capabilities.
        if (first) line += '\0' + capabilities;
        line += '\n';
        socket.writePktLine(line);
        first = false;
    }
    socket.writePktLine(flushPkt);
}

UploadPack::Wants UploadPack::readWants() {
    Wants wants;
    for (;;) {
        std::string line = socket.readPktLine();
        if (line == flushPkt) return wants;
        std::vector<std::string_view> words = splitAtSpaces(line);
        if (words.size() < 2 || words[0] != "want") throw TextError("Invalid upload-pack want");
        // Capabilities count only on the first want line, which is why the id is appended after
        // this test. Unknown names are skipped.
        if (wants.ids.empty()) {
            for (std::size_t i = 2; i < words.size(); ++i) {
                if (auto capability = capabilityFromName(words[i])) wants.capabilities.push_back(*capability);
            }
        }
        wants.ids.emplace_back(words[1]);
    }
}

std::vector<std::string> UploadPack::readHaves(const std::vector<std::string>& wants) {
    const bool detailed = socket.capabilities.contains(Capability::multiAckDetailed);
    std::vector<std::string> haves;
    std::unordered_set<std::string> common;
    std::optional<std::string> lastCommon;
    // Of the current round: a known commit among the haves, an unknown have.
    bool commonInRound = false, otherInRound = false;
    // Once true it stays, as more haves only add common commits; worked out again only when
    // they have.
    bool ready = false;
    std::size_t commonChecked = 0;
    auto isReady = [&] {
        if (ready || common.size() == commonChecked) return ready;
        commonChecked = common.size();
        return ready = reachesCommon(wants, common);
    };
    for (;;) {
        std::string line = socket.readPktLine();
        if (line == flushPkt) {
            if (detailed && commonInRound && !otherInRound && isReady()) {
                socket.writePktLine("ACK " + *lastCommon + " ready\n");
            }
            if (detailed || !lastCommon) sendAcknowledgement(std::nullopt);
            commonInRound = otherInRound = false;
            continue;
        }
        if (line == "done") {
            if (detailed)
                sendAcknowledgement(lastCommon);
            else if (!lastCommon)
                sendAcknowledgement(std::nullopt);
            return haves;
        }
        std::vector<std::string_view> words = splitAtSpaces(line);
        if (words.size() != 2 || words[0] != "have") throw TextError("Invalid upload-pack have");
        const std::string& have = haves.emplace_back(words[1]);
        if (!repository->commits.contains(have)) {
            otherInRound = true;
            if (detailed && isReady()) socket.writePktLine("ACK " + have + " ready\n");
            continue;
        }
        commonInRound = true;
        bool first = !lastCommon;
        lastCommon = have;
        common.insert(have);
        if (detailed)
            socket.writePktLine("ACK " + have + " common\n");
        else if (first)
            sendAcknowledgement(have);
    }
}

bool UploadPack::reachesCommon(const std::vector<std::string>& wants,
                               const std::unordered_set<std::string>& common) const {
    for (const std::string& want : wants) {
        std::string start = peeledID(*repository, want);
        if (!repository->commits.contains(start)) continue;
        std::vector<std::string> pending{start};
        std::unordered_set<std::string> visited;
        bool found = false;
        while (!pending.empty() && !found) {
            std::string id = std::move(pending.back());
            pending.pop_back();
            if (!visited.insert(id).second) continue;
            if (common.contains(id)) {
                found = true;
                break;
            }
            auto commit = repository->commits.find(id);
            if (commit != repository->commits.end()) {
                pending.insert(pending.end(), commit->second.parents.begin(), commit->second.parents.end());
            }
        }
        if (!found) return false;
    }
    return true;
}

void UploadPack::sendAcknowledgement(const std::optional<std::string>& common) {
    socket.writePktLine(common ? "ACK " + *common + "\n" : std::string("NAK\n"));
}

std::vector<std::string> UploadPack::collectObjects(const std::vector<std::string>& wants,
                                                    const std::vector<std::string>& haves) const {
    const Repository& outline = *repository;
    std::unordered_set<std::string> seen(haves.begin(), haves.end());
    IDList<std::string> tags;
    // Trees and blobs are walked by interned id: one per tree entry, so a number is cheaper
    // than a text to hash, compare and keep.
    IDList<InternedID> blobs;
    std::vector<std::string> commitQueue, result;
    std::vector<InternedID> treeQueue;
    auto interned = [](const std::string& id, const char* kind) {
        auto found = InternedID::ofHex(id);
        if (!found) throw TextError(kind + (" " + escapedText(id)) + " not found on server");
        return *found;
    };

    // Puts an id into the set its kind belongs to: tags (followed to what they name), commits,
    // trees or blobs of the outline, else by the type a tag declared for it. An id found
    // nowhere goes to the commits, where it fails as a missing commit.
    auto take = [&](std::string id, ObjectType declared) {
        for (;;) {
            auto tag = outline.tags.find(id);
            if (tag == outline.tags.end()) break;
            if (!tags.add(id)) return;
            id = tag->second.target;
            declared = tag->second.type;
        }
        if (outline.commits.contains(id))
            commitQueue.push_back(id);
        else if (outline.trees.contains(id) || declared == ObjectType::tree)
            treeQueue.push_back(interned(id, "Tree"));
        else if (outline.blobs.contains(id) || declared == ObjectType::blob)
            blobs.add(interned(id, "Blob"));
        else
            commitQueue.push_back(id);
    };
    IDList<std::string> distinctWants;
    for (const std::string& want : wants) distinctWants.add(want);
    for (const std::string& want : distinctWants.ids()) take(want, ObjectType::error);
    result = tags.ids();

    // Haves that the commit walk runs into: the client holds their trees and blobs, and what
    // the new commits share with them is left out, as it is most of what they hold.
    const std::unordered_set<std::string> clientCommits(haves.begin(), haves.end());
    std::unordered_set<std::string> boundary;
    while (!commitQueue.empty()) {
        std::string id = std::move(commitQueue.back());
        commitQueue.pop_back();
        if (!seen.insert(id).second) {
            if (clientCommits.contains(id)) boundary.insert(std::move(id));
            continue;
        }
        auto commit = outline.commits.find(id);
        if (commit == outline.commits.end()) throw TextError("Commit " + escapedText(id) + " not found on server");
        commitQueue.insert(commitQueue.end(), commit->second.parents.begin(), commit->second.parents.end());
        treeQueue.push_back(interned(commit->second.tree, "Tree"));
        result.push_back(id);
    }
    // A tree among the haves is not sent. One that no list or walk has interned by now is no
    // tree this walk can meet, so it need not be added to the table.
    std::unordered_set<InternedID> seenTrees;
    for (const std::string& have : haves) {
        if (auto id = InternedID::find(have)) seenTrees.insert(*id);
    }
    const std::unordered_set<InternedID> clientBlobs = markClientTrees(boundary, seenTrees);
    std::string digits;
    while (!treeQueue.empty()) {
        InternedID id = treeQueue.back();
        treeQueue.pop_back();
        if (!seenTrees.insert(id).second) continue;
        id.hex(digits);
        auto tree = outline.trees.find(digits);
        if (tree == outline.trees.end()) throw TextError("Tree " + digits + " not found on server");
        treeQueue.insert(treeQueue.end(), tree->second.trees.begin(), tree->second.trees.end());
        for (InternedID blob : tree->second.blobs) {
            if (!clientBlobs.contains(blob)) blobs.add(blob);
        }
        result.push_back(digits);
    }
    result.reserve(result.size() + blobs.ids().size());
    for (InternedID blob : blobs.ids()) result.push_back(blob.hex());
    return result;
}

std::unordered_set<InternedID> UploadPack::markClientTrees(const std::unordered_set<std::string>& commits,
                                                           std::unordered_set<InternedID>& seen) const {
    const Repository& outline = *repository;
    std::vector<InternedID> queue;
    for (const std::string& id : commits) {
        auto commit = outline.commits.find(id);
        if (commit == outline.commits.end()) continue;
        if (auto tree = InternedID::ofHex(commit->second.tree)) queue.push_back(*tree);
    }
    std::unordered_set<InternedID> blobs;
    std::string digits;
    while (!queue.empty()) {
        InternedID id = queue.back();
        queue.pop_back();
        if (!seen.insert(id).second) continue;
        // A tree the outline lacks is the client's own business: it only ends this walk.
        id.hex(digits);
        auto tree = outline.trees.find(digits);
        if (tree == outline.trees.end()) continue;
        queue.insert(queue.end(), tree->second.trees.begin(), tree->second.trees.end());
        blobs.insert(tree->second.blobs.begin(), tree->second.blobs.end());
    }
    return blobs;
}

UploadPack::PackObject UploadPack::packObject(const Object& object) {
    // The header carries the size before deflation, as the pack format requires, not the length of
    // the deflated data.
    return {packObjectHeader(object.type, object.data.size()), deflated(object.data)};
}

void UploadPack::writePackObject(const Object& object) { writePackObject(packObject(object)); }

// The two writes must stay together, or another object's bytes would land between header and data;
// no lock is taken here, so concurrent callers must hold completionLock.
void UploadPack::writePackObject(const PackObject& object) {
    socket.writePackData(object.header);
    socket.writePackData(object.data);
}

void UploadPack::handleFetchedObject(const std::string& id, std::exception_ptr error) {
    {
        std::lock_guard lock(completionLock);
        if (failure) return;
    }
    // Read and deflated outside the lock, so that completions of one exchange overlap there.
    std::optional<PackObject> ready;
    std::exception_ptr readFailure;
    try {
        ready = packObject(environment.store->readObject(id));
    } catch (...) {
        readFailure = std::current_exception();
    }
    std::lock_guard lock(completionLock);
    if (failure) return;
    try {
        // A failed fetch is only a warning while the cache still has the object.
        if (error && hasSideBand()) {
            socket.writePktLine("\x02"
                                "Failed to fetch object " +
                                id + ": " + errorDescription(error) + "\n");
        }
        if (readFailure) std::rethrow_exception(readFailure);
        writePackObject(*ready);
    } catch (...) {
        failExchange(std::current_exception());
    }
}

void UploadPack::failExchange(std::exception_ptr error) {
    failure = error;
    if (hasSideBand()) {
        try {
            socket.writePktLine("\x03" + errorDescription(error));
        } catch (const std::exception&) {
            // The client may be gone already; the failure is recorded either way.
        }
    }
    ::shutdown(socket.descriptor(), SHUT_WR);
}

bool UploadPack::hasSideBand() const { return socket.sideBandLimit().has_value(); }
