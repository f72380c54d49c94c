#pragma once

#include "Core/InternedID.h"
#include "Core/Object.h"
#include "server/Capability.h"
#include "server/ServerCommand.h"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

/// The capabilities upload-pack advertises, before the symbolic HEAD and the agent.
const std::vector<Capability>& uploadPackCapabilities();

/// The service "git-upload-pack": clone, fetch and ref listing from the repository's outline,
/// with a pack of whole objects streamed as their fetches complete.
class UploadPack : public ServerCommand {
public:
    UploadPack(GitSocket& socket, std::shared_ptr<const Repository> repository, ServerEnvironment environment);
    ~UploadPack() override;

    void run() override;

    /// The ref lines and their flush-pkt; an empty repository sends the flush-pkt alone.
    void advertiseRefs();

    struct Wants {
        std::vector<std::string> ids;
        /// The capabilities of the first want line.
        std::vector<Capability> capabilities;
    };
    /// Want lines up to a flush-pkt.
    Wants readWants();

    /// Have lines across flush-pkts up to "done". Without multi_ack_detailed: "NAK" at each
    /// flush-pkt until a have is a known commit, one "ACK" for the first that is, and "NAK" at
    /// "done" when none was. With it: "ACK <id> common" for each have that is a known commit,
    /// "ACK <id> ready" once every wanted commit reaches a common one, "NAK" at every flush-pkt,
    /// and after "done" the last common commit's "ACK" (or "NAK" without one).
    std::vector<std::string> readHaves(const std::vector<std::string>& wants = {});
    /// "ACK " and the common commit, or "NAK" without one.
    void sendAcknowledgement(const std::optional<std::string>& common);

    /// The objects to send: wanted tags, then commits, trees and blobs reachable from the wants
    /// and not below the haves; trees and blobs of the haves the commit walk meets are left out.
    /// Reads only the outline.
    std::vector<std::string> collectObjects(const std::vector<std::string>& wants,
                                            const std::vector<std::string>& haves) const;

    /// One whole object as a pack object.
    void writePackObject(const Object& object);

    /// The completion of one object fetch: writes the object, or fails the exchange. Never throws;
    /// completions of one exchange may run at once and take turns only to write.
    void handleFetchedObject(const std::string& id, std::exception_ptr error);

private:
    class CompletionWorkers;

    /// Adds every tree under the commits' root trees to seen; the blobs of those trees.
    std::unordered_set<InternedID> markClientTrees(const std::unordered_set<std::string>& commits,
                                                   std::unordered_set<InternedID>& seen) const;

    /// A pack object's header and deflated content, made before its turn to be written.
    struct PackObject {
        Bytes header;
        Bytes data;
    };
    static PackObject packObject(const Object& object);
    void writePackObject(const PackObject& object);

    bool hasSideBand() const;
    /// Whether every wanted commit has a common commit in its history, so that the pack can be
    /// made without more haves. Wants that are no commits of the outline do not hold it up.
    bool reachesCommon(const std::vector<std::string>& wants, const std::unordered_set<std::string>& common) const;
    /// Records the first failure of a completion and ends the stream for the client.
    void failExchange(std::exception_ptr error);

    GitSocket& socket;
    std::shared_ptr<const Repository> repository;
    ServerEnvironment environment;

    std::mutex completionLock;
    std::exception_ptr failure;
};

/// The refs as upload-pack advertises them, in order: HEAD first when it has a branch to
/// stand for, every ref sorted by name, each annotated tag followed by its peeled line.
struct AdvertisedRef {
    std::string id;
    std::string name;
};
std::vector<AdvertisedRef> advertisedRefs(const Repository& repository);

/// The branch HEAD stands for: "refs/heads/master", else "refs/heads/main", else the first
/// branch by name; none without branches.
std::optional<std::string> headBranch(const Repository& repository);

/// The object an annotated tag finally names, following tags of tags; the id itself when it
/// is no tag of the outline. Ends on a cycle of tags.
std::string peeledID(const Repository& repository, const std::string& id);
