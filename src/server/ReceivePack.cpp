#include "server/ReceivePack.h"

#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "Store.h"
#include "cloud/Backend.h"
#include "cloud/PreparedMetadata.h"
#include "cloud/Repository.h"
#include "server/CacheWriter.h"
#include "server/ConnectivityCheck.h"
#include "server/Constants.h"
#include "server/GitSocket.h"
#include "server/OutlineEntry.h"
#include "server/PackIntake.h"
#include "server/PktLine.h"
#include "server/RefName.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <thread>
#include <unordered_map>

namespace {

constexpr std::string_view invalidCommand = "Invalid receive-pack command";
constexpr std::string_view shallowLinePrefix = "shallow ";
constexpr std::string_view packChecksumMismatch = "pack checksum mismatch";
constexpr std::size_t packTrailerSize = 20;
// Cache writes of one push: threads, and what may be queued or in writing at once.
constexpr std::size_t maxCacheWriteThreads = 8;
constexpr std::size_t cacheWriteObjectsPerThread = 4;
constexpr std::size_t cacheWriteBytes = std::size_t{64} << 20;

std::optional<std::string> unlessZero(std::string_view id) {
    if (id == zeroObjectID) return std::nullopt;
    return std::string(id);
}

RefUpdate parseCommand(std::string_view command) {
    std::vector<std::string_view> words = splitAtSpaces(command);
    if (words.size() != 3 || !isSHA1(words[0]) || !isSHA1(words[1])) throw TextError(std::string(invalidCommand));
    return {std::string(words[2]), unlessZero(words[0]), unlessZero(words[1])};
}

std::string uploadText(std::size_t total, std::string_view rest) {
    return "Uploading " + std::to_string(total) + " objects to iCloud" + std::string(rest);
}

/// A rebase found refs that other pushes moved: the reasons by command.
struct MovedRefs {
    std::vector<std::string> reasons;
};

/// The reason for each command that fails the check (empty for the others), or none when
/// every command passes.
template <typename Check>
std::optional<std::vector<std::string>> refusals(const std::vector<RefUpdate>& commands, std::string_view reason,
                                                 Check&& passes) {
    std::vector<std::string> reasons(commands.size());
    bool refused = false;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (passes(commands[i])) continue;
        reasons[i] = reason;
        refused = true;
    }
    if (!refused) return std::nullopt;
    return reasons;
}

/// The commands whose old id is not the ref's value.
std::optional<std::vector<std::string>> movedRefs(const RefMap& refs, const std::vector<RefUpdate>& commands) {
    return refusals(commands, RefusalReason::refMoved, [&](const RefUpdate& command) {
        auto current = refs.find(command.ref);
        return current == refs.end() ? !command.oldID : command.oldID && *command.oldID == current->second;
    });
}

/// The commands whose ref name git cannot use.
std::optional<std::vector<std::string>> refusedNames(const std::vector<RefUpdate>& commands) {
    return refusals(commands, RefusalReason::invalidName,
                    [](const RefUpdate& command) { return isValidRefName(command.ref); });
}

/// The refs with every command applied in order: the later of two on one ref wins.
RefMap appliedTo(RefMap refs, const std::vector<RefUpdate>& commands) {
    for (const RefUpdate& command : commands) {
        if (command.newID)
            refs[command.ref] = *command.newID;
        else
            refs.erase(command.ref);
    }
    return refs;
}

} // namespace

ReceivePack::ReceivePack(GitSocket& socket, std::shared_ptr<Repository> repository, ServerEnvironment environment)
    : capabilities{Capability::reportStatus, Capability::deleteRefs, Capability::sideBand64k,
                   Capability::quiet,        Capability::atomic,     Capability::ofsDelta},
      socket(socket),
      repository(std::move(repository)),
      environment(std::move(environment)) {}

void ReceivePack::advertiseRefs() {
    std::string capabilityText;
    for (Capability capability : capabilities) {
        capabilityText += capabilityName(capability);
        capabilityText += ' ';
    }
    capabilityText += agentCapability();

    if (repository->refs.empty()) {
        socket.writePktLine(std::string(zeroObjectID) + " capabilities^{}" + '\0' + capabilityText + "\n");
    } else {
        std::map<std::string, std::string> sorted(repository->refs.begin(), repository->refs.end());
        bool first = true;
        for (const auto& [name, id] : sorted) {
            std::string line = id + " " + name;
            if (first) line += '\0' + capabilityText;
            first = false;
            socket.writePktLine(line + "\n");
        }
    }
    socket.writePktLine(flushPkt);
}

PushCommands ReceivePack::readCommands() {
    PushCommands commands;
    for (;;) {
        std::string line = socket.readPktLine();
        if (line == flushPkt) return commands;
        std::string_view command = line;
        if (commands.updates.empty()) {
            // A shallow clone names its cut-off commits before the first command.
            if (command.starts_with(shallowLinePrefix)) {
                commands.shallow = true;
                continue;
            }
            if (std::size_t nul = command.find('\0'); nul != std::string_view::npos) {
                for (std::string_view word : splitAtSpaces(command.substr(nul + 1))) {
                    if (auto capability = capabilityFromName(word)) commands.capabilities.insert(*capability);
                }
                command = command.substr(0, nul);
            }
        }
        commands.updates.push_back(parseCommand(command));
    }
}

void ReceivePack::run() {
    advertiseRefs();
    PushCommands commands = readCommands();
    socket.capabilities = commands.capabilities;
    socket.enableSideBand();
    // Refused after the side-band mode is set, so that the client is told why.
    if (commands.shallow) throw TextError(std::string(shallowPushRefusal));

    // A name git cannot use or delete would stay in the repository for good.
    std::optional<std::vector<std::string>> invalidNames = refusedNames(commands.updates);

    // The client sends no pack when it only deletes.
    bool writesRefs = std::any_of(commands.updates.begin(), commands.updates.end(),
                                  [](const RefUpdate& update) { return update.newID.has_value(); });
    if (!writesRefs) {
        if (invalidNames) refuse(commands.updates, std::move(*invalidNames));
        updateRefs(commands.updates);
        return;
    }

    socket.startInputHash();
    std::uint32_t count = socket.readPackHeader();
    std::set<std::string> newIDs = receiveObjects(count);
    // Read also after no objects at all: a pack that creates a ref at a known commit has it too.
    SHA1Digest digest = socket.finishInputHash();
    Bytes trailer = socket.readBytes(packTrailerSize);
    if (!std::equal(digest.begin(), digest.end(), trailer.begin(), trailer.end())) {
        refuse(commands.updates,
               std::vector<std::string>(commands.updates.size(), std::string(RefusalReason::packRefused)),
               packChecksumMismatch);
    }
    // The pack is read whole before refusing, so that the client reads the report.
    if (invalidNames) refuse(commands.updates, std::move(*invalidNames));
    // A ref to an object that is nowhere would make every later clone fail.
    if (auto missing = missingObjects(commands.updates, newIDs)) refuse(commands.updates, std::move(*missing));

    std::unique_ptr<PreparedMetadata> meta;
    if (!newIDs.empty()) meta = uploadObjects(std::vector<std::string>(newIDs.begin(), newIDs.end()), commands.updates);
    pushedIDs = std::move(newIDs);
    updateRefs(commands.updates, meta.get());
}

std::optional<std::vector<std::string>> ReceivePack::missingObjects(const std::vector<RefUpdate>& commands,
                                                                    std::set<std::string>& newIDs) {
    ConnectivityCheck connectivity(*repository, newIDs, *environment.store);
    return refusals(commands, RefusalReason::missingObjects, [&](const RefUpdate& command) {
        return !command.newID || connectivity.isComplete(*command.newID);
    });
}

std::set<std::string> ReceivePack::receiveObjects(std::uint32_t count) {
    if (count == 0) return {};
    std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, maxCacheWriteThreads);
    threads = std::min<std::size_t>(threads, count);
    CacheWriter writer(*environment.store, {threads, threads * cacheWriteObjectsPerThread, cacheWriteBytes});
    return PackIntake(socket, environment, *repository, writer).run(count);
}

std::unique_ptr<PreparedMetadata> ReceivePack::uploadObjects(const std::vector<std::string>& ids,
                                                             const std::vector<RefUpdate>& commands) {
    uploadTotal = ids.size();
    uploadedCount = 0;
    lastProgress.clear();
    sendProgressIgnoringFailure(uploadText(uploadTotal, " \r"));
    // The outline is complete and stays as it is until the save; only the refs and the pack
    // sizes are still to change, most likely to what the commands and the records make them.
    std::unique_ptr<PreparedMetadata> meta =
        environment.backend->prepareMetadata(repository, appliedTo(repository->refs, commands));
    auto sizes = environment.backend->savePacks(
        ids, *repository, [this](const std::set<std::string>& saved) { reportUploadProgress(saved); },
        [&](const std::unordered_map<std::string, std::int64_t>& made) {
            SizeMap packs = repository->packs;
            for (const auto& [key, size] : made) packs[key] = size;
            meta->setPacks(std::move(packs));
        });
    for (const auto& [key, size] : sizes) repository->packs[key] = size;
    savedPacks = std::move(sizes);
    sendProgressIgnoringFailure(uploadText(uploadTotal, ": done\n"));
    return meta;
}

void ReceivePack::reportUploadProgress(const std::set<std::string>& ids) {
    uploadedCount += ids.size();
    // A saved record also holds objects it had before, so the count can pass the total.
    double fraction =
        uploadTotal == 0 ? 1.0 : std::min(static_cast<double>(uploadedCount) / static_cast<double>(uploadTotal), 1.0);
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.0f%%", fraction * 100);
    std::string text = uploadText(uploadTotal, ": " + std::string(percent) + "  \r");
    if (text == lastProgress) return;
    sendProgressIgnoringFailure(text);
    lastProgress = std::move(text);
}

void ReceivePack::sendProgressIgnoringFailure(const std::string& text) {
    try {
        socket.sendProgress(text);
    } catch (const std::exception&) {
        // Progress is a courtesy: a client that stopped reading it does not fail the upload.
    }
}

void ReceivePack::updateRefs(const std::vector<RefUpdate>& commands, PreparedMetadata* meta) {
    // Every command is checked before any ref changes: all or nothing.
    if (auto reasons = movedRefs(repository->refs, commands)) refuse(commands, std::move(*reasons));
    RefMap refs = appliedTo(repository->refs, commands);
    if (refs != repository->refs) {
        repository->refs = std::move(refs);
        try {
            repository = environment.backend->saveRepository(
                repository, [&](Repository& current) { rebase(current, commands); }, meta);
        } catch (const MovedRefs& moved) {
            refuse(commands, moved.reasons);
        }
    }
    writeReport(commands, std::vector<std::string>(commands.size()), unpackOK);
}

void ReceivePack::rebase(Repository& current, const std::vector<RefUpdate>& commands) const {
    if (auto reasons = movedRefs(current.refs, commands)) throw MovedRefs{std::move(*reasons)};
    current.refs = appliedTo(current.refs, commands);
    for (const std::string& id : pushedIDs) copyOutlineEntry(*repository, current, id);
    // A pack record only grows, so the larger size is the one saved last.
    for (const auto& [key, size] : savedPacks) {
        std::int64_t& kept = current.packs[key];
        kept = std::max(kept, size);
    }
}

void ReceivePack::refuse(const std::vector<RefUpdate>& commands, std::vector<std::string> reasons,
                         std::string_view unpackStatus) {
    // The log names the first command refused for a reason of its own.
    std::string summary = "Push refused";
    bool named = false;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (reasons[i].empty()) {
            reasons[i] = RefusalReason::otherCommandRefused;
        } else if (!named) {
            summary += ": " + debugDescription(commands[i].ref) + " " + reasons[i];
            named = true;
        }
    }
    if (unpackStatus != unpackOK) summary += " (unpack " + std::string(unpackStatus) + ")";
    if (!socket.capabilities.contains(Capability::reportStatus)) throw TextError(summary);
    writeReport(commands, reasons, unpackStatus);
    throw ReportedError(summary);
}

void ReceivePack::writeReport(const std::vector<RefUpdate>& commands, const std::vector<std::string>& reasons,
                              std::string_view unpackStatus) {
    if (socket.capabilities.contains(Capability::reportStatus)) {
        Bytes report;
        appendPktLine("unpack " + std::string(unpackStatus) + "\n", report);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (reasons[i].empty())
                appendPktLine("ok " + commands[i].ref + "\n", report);
            else
                appendPktLine("ng " + commands[i].ref + " " + reasons[i] + "\n", report);
        }
        appendPktLine(flushPkt, report);
        socket.writePackData(report);
        if (auto limit = socket.sideBandLimit()) socket.sendSideBandChunk(*limit);
    }
    socket.writePktLine(flushPkt);
}
