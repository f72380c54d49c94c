#pragma once

#include "Core/Bytes.h"
#include "Core/Object.h"
#include "server/Capability.h"
#include "server/ServerCommand.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class PreparedMetadata;

/// One update command of a push.
struct RefUpdate {
    /// The full ref name as the client sent it.
    std::string ref;
    /// The id the client believes the ref holds; none when the ref must not exist.
    std::optional<std::string> oldID;
    /// The id to set; none when the ref is deleted.
    std::optional<std::string> newID;

    bool operator==(const RefUpdate&) const = default;
};

/// What a push asks for before its pack.
struct PushCommands {
    std::vector<RefUpdate> updates;
    /// The known capabilities of the first command line.
    std::set<Capability> capabilities;
    /// Whether "shallow" lines came before the commands: the client's history is cut off.
    bool shallow = false;
};

/// The service "git-receive-pack": a push. The pack goes into the cache; its checksum, the ref
/// names and the objects the new values reach are checked, then the new objects go up to the
/// cloud before the old ids are checked. All commands are applied, or none, onto the refs as
/// the last save left them.
class ReceivePack : public ServerCommand {
public:
    ReceivePack(GitSocket& socket, std::shared_ptr<Repository> repository, ServerEnvironment environment);

    /// The capabilities advertised, before the agent.
    std::vector<Capability> capabilities;

    void run() override;

    /// The refs sorted by name, the first with the capabilities, then a flush-pkt.
    void advertiseRefs();
    /// Command lines up to a flush-pkt; throws "Invalid receive-pack command".
    PushCommands readCommands();
    /// Checks every command against the refs, applies them all and saves the repository when
    /// the refs change, then writes the report (when asked for) and the closing flush-pkt.
    /// When any old id does not match, nothing is applied and the push is refused. The save
    /// takes `meta` when it was made for the refs and packs saved.
    void updateRefs(const std::vector<RefUpdate>& commands, PreparedMetadata* meta = nullptr);

    /// Refuses the whole push: each command with its reason, or "atomic push failure" where it
    /// has none. With report-status the client gets the report and the exchange ends with a
    /// ReportedError; without, the refusal is thrown for the band-3 line.
    [[noreturn]] void refuse(const std::vector<RefUpdate>& commands, std::vector<std::string> reasons,
                             std::string_view unpackStatus = unpackOK);

    /// The upload's progress callback: one band-2 line whenever the percentage text changes.
    /// Never throws.
    void reportUploadProgress(const std::set<std::string>& ids);

    /// The status of the pack in the report when it was taken in.
    static constexpr std::string_view unpackOK = "ok";

private:
    /// The report (when asked for) with an empty reason for "ok", then the closing flush-pkt.
    void writeReport(const std::vector<RefUpdate>& commands, const std::vector<std::string>& reasons,
                     std::string_view unpackStatus);
    /// The commands whose new value reaches an object that is nowhere, or none. Objects found
    /// only in the cache join the outline and the new ids.
    std::optional<std::vector<std::string>> missingObjects(const std::vector<RefUpdate>& commands,
                                                           std::set<std::string>& newIDs);
    /// Reads the pack's objects into the cache and the outline; the ids read.
    std::set<std::string> receiveObjects(std::uint32_t count);
    /// Saves the pack records of the new objects; the metadata asset for the commands' refs is
    /// written meanwhile, for the save that follows.
    std::unique_ptr<PreparedMetadata> uploadObjects(const std::vector<std::string>& ids,
                                                    const std::vector<RefUpdate>& commands);
    void sendProgressIgnoringFailure(const std::string& text);

    /// Takes this push into the repository as another push left it; throws MovedRefs when a
    /// ref this push changes has moved meanwhile.
    void rebase(Repository& current, const std::vector<RefUpdate>& commands) const;

    GitSocket& socket;
    std::shared_ptr<Repository> repository;
    ServerEnvironment environment;
    /// The objects this push adds to the outline and the sizes of the pack records it saved,
    /// for a rebase.
    std::set<std::string> pushedIDs;
    std::unordered_map<std::string, std::int64_t> savedPacks;

    // Upload progress; written by the upload's callbacks, one at a time, while the worker waits.
    std::size_t uploadTotal = 0;
    std::size_t uploadedCount = 0;
    std::string lastProgress;
};

/// Why a command is refused, as its "ng" line in the report says it.
namespace RefusalReason {
inline constexpr std::string_view invalidName = "funny refname";
inline constexpr std::string_view missingObjects = "missing necessary objects";
inline constexpr std::string_view refMoved = "fetch first";
inline constexpr std::string_view otherCommandRefused = "atomic push failure";
inline constexpr std::string_view packRefused = "unpacker error";
} // namespace RefusalReason

/// The refusal of a push from a shallow clone.
inline constexpr std::string_view shallowPushRefusal = "pushing from a shallow repository is not supported";
