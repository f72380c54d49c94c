#pragma once

#include "Core/SHA1.h"
#include "Core/Tree.h"
#include "PackBytes.h"
#include "PktLineClient.h"
#include "SocketTestSupport.h"
#include "cloud/CloudTestSupport.h"
#include "server/Constants.h"
#include "server/GitSocket.h"
#include "server/PktLine.h"
#include "server/ReceivePack.h"
#include "support/GitRepository.h"
#include "support/Hex.h"
#include "support/PktLines.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <sys/socket.h>
#include <thread>

/// Pushes as a client makes them, and what the client gets back: for the receive-pack tests.

inline const std::string capabilityText =
    "report-status delete-refs side-band-64k quiet atomic ofs-delta " + agentCapability();

inline std::string oid(unsigned n) {
    char text[41];
    std::snprintf(text, sizeof text, "%040x", n);
    return text;
}

/// Command lines as a client sends them, then the flush-pkt.
inline Bytes commandInput(const std::vector<std::string>& lines) {
    std::string input;
    for (const auto& line : lines) input += pktLine(line);
    return toBytes(input + "0000");
}

inline std::string command(const std::optional<std::string>& oldID, const std::optional<std::string>& newID,
                           const std::string& ref) {
    return oldID.value_or(std::string(zeroObjectID)) + " " + newID.value_or(std::string(zeroObjectID)) + " " + ref;
}

/// The pkt-line payloads of a stream, "0000" for each flush-pkt.
inline std::vector<std::string> pktLines(ByteView stream) {
    std::vector<std::string> lines;
    for (auto& payload : pktLinePayloads(stream)) lines.push_back(payload ? std::move(*payload) : "0000");
    return lines;
}

/// A tree of one entry.
inline Object treeOf(std::string_view mode, std::string_view name, const std::string& id) {
    Bytes entry = toBytes(std::string(mode) + " " + std::string(name));
    entry.push_back(0);
    return Object(ObjectType::tree, concat({entry, bytesFromHex(id)}));
}

/// A pack of whole objects and ref deltas, with its trailer.
struct PackBuilder {
    std::vector<Bytes> entries;

    PackBuilder& add(const Object& object) {
        entries.push_back(packEntry(object.type, object.data));
        return *this;
    }
    PackBuilder& addRefDelta(const std::string& base, ByteView delta) {
        entries.push_back(
            concat({packObjectHeader(ObjectType::refDelta, delta.size()), bytesFromHex(base), zlibStream(delta)}));
        return *this;
    }
    /// An offset delta against the entry of that index, earlier in this pack.
    PackBuilder& addOfsDelta(std::size_t baseEntry, ByteView delta) {
        std::uint64_t distance = offsetOf(entries.size()) - offsetOf(baseEntry);
        Bytes encoded = {static_cast<std::uint8_t>(distance & 0x7F)};
        while (distance >>= 7) encoded.insert(encoded.begin(), static_cast<std::uint8_t>(0x80 | (--distance & 0x7F)));
        entries.push_back(concat({packObjectHeader(ObjectType::ofsDelta, delta.size()), encoded, zlibStream(delta)}));
        return *this;
    }
    /// Where the entry of that index begins in the pack.
    std::uint64_t offsetOf(std::size_t entry) const {
        std::uint64_t offset = 12;
        for (std::size_t i = 0; i < entry; ++i) offset += entries[i].size();
        return offset;
    }
    Bytes bytes() const {
        Bytes pack = packHeader(static_cast<std::uint32_t>(entries.size()));
        for (const auto& entry : entries) pack.insert(pack.end(), entry.begin(), entry.end());
        SHA1Digest digest = sha1Digest(pack);
        pack.insert(pack.end(), digest.begin(), digest.end());
        return pack;
    }
};

inline void appendDeltaSize(Bytes& delta, std::size_t size) {
    do {
        std::uint8_t byte = size & 0x7F;
        size >>= 7;
        delta.push_back(size ? byte | 0x80 : byte);
    } while (size);
}

/// A delta that copies the base's first `keep` bytes and then inserts the text.
inline Bytes copyThenInsert(const Object& base, std::size_t keep, std::string_view text) {
    Bytes delta;
    appendDeltaSize(delta, base.data.size());
    appendDeltaSize(delta, keep + text.size());
    // Copy: offset 0 (no offset bytes), size in two bytes.
    delta.push_back(0x80 | 0x10 | 0x20);
    delta.push_back(static_cast<std::uint8_t>(keep & 0xFF));
    delta.push_back(static_cast<std::uint8_t>(keep >> 8));
    for (std::size_t at = 0; at < text.size(); at += 127) {
        std::string_view part = text.substr(at, 127);
        delta.push_back(static_cast<std::uint8_t>(part.size()));
        delta.insert(delta.end(), part.begin(), part.end());
    }
    return delta;
}

inline Object blob(std::string_view text) { return Object(ObjectType::blob, toBytes(text)); }

/// What the client received: the advertisement, then the rest taken apart by band.
struct Reply {
    std::vector<std::string> advertisement;
    /// Pkt-lines after the advertisement (without side-band), or the band-1 stream's pkt-lines.
    std::vector<std::string> report;
    std::vector<std::string> progress;
    /// Flush-pkts that closed the side-band stream.
    int closingFlushes = 0;
};

inline Reply parseReply(ByteView output, bool sideBand) {
    Reply reply;
    std::vector<std::string> lines = pktLines(output);
    auto line = lines.begin();
    while (line != lines.end()) {
        std::string text = *line++;
        reply.advertisement.push_back(text);
        if (text == "0000") break;
    }
    Bytes band1;
    for (; line != lines.end(); ++line) {
        if (!sideBand) {
            reply.report.push_back(*line);
        } else if (*line == "0000") {
            ++reply.closingFlushes;
        } else if ((*line)[0] == '\x01') {
            band1.insert(band1.end(), line->begin() + 1, line->end());
        } else if ((*line)[0] == '\x02') {
            reply.progress.push_back(line->substr(1));
        } else {
            ADD_FAILURE() << "unexpected band in " << debugDescription(*line);
        }
    }
    if (sideBand) reply.report = pktLines(band1);
    return reply;
}

/// Writes everything to the descriptor, then ends the writing side; stops quietly when the
/// reader has gone.
inline void writeThenEnd(int fd, ByteView bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
}

struct PushResult {
    /// The text of run()'s failure; empty when it returned.
    std::string error;
    Bytes output;
};

class ReceivePackTest : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        backend = backendFor(alice);
        backend->createRepositorySync("demo");
        repository = load();
    }

    /// The repository as a new back end with an empty cache loads it from the cloud.
    std::shared_ptr<Repository> reloaded() {
        return backendFor(alice)->fetchRepositorySync("demo", CKCurrentUserDefaultName);
    }

    std::shared_ptr<Repository> load() { return backend->fetchRepositorySync("demo", CKCurrentUserDefaultName); }

    ServerEnvironment environment() const { return {backend, backend->store()}; }

    /// Runs a whole push of the input against a fresh load of the repository.
    PushResult push(ByteView input) {
        SocketPair pair;
        PushResult result;
        std::thread writer([&] { writeThenEnd(pair.client, input); });
        {
            GitSocket socket(pair.server);
            ReceivePack pack(socket, load(), environment());
            result.error = failureText([&] { pack.run(); });
        }
        ::shutdown(pair.server, SHUT_RDWR);
        writer.join();
        result.output = readAll(pair.client);
        return result;
    }

    /// Puts the git repository's history for the refs into the cloud repository by a push.
    void pushHistory(const GitRepository& git, const std::map<std::string, std::string>& refs) {
        std::vector<std::string> lines;
        std::string revs;
        for (const auto& [ref, id] : refs) {
            lines.push_back(command(std::nullopt, id, ref) + (lines.empty() ? std::string("\0report-status", 14) : ""));
            revs += id + "\n";
        }
        PushResult result = push(concat({commandInput(lines), gitPack(git, revs)}));
        ASSERT_EQ(result.error, "");
    }

    static Bytes gitPack(const GitRepository& git, const std::string& revs, const std::string& options = "") {
        git.write(".git/pack-input", revs);
        return toBytes(git.git("pack-objects --stdout -q --revs " + options + " < .git/pack-input"));
    }

    std::shared_ptr<Backend> backend;
    std::shared_ptr<Repository> repository;
};

/// A git repository with history on two branches, a merge and both kinds of tags.
struct History {
    GitRepository git;
    std::map<std::string, std::string> refs;

    History() {
        git.write("a.txt", "one\n");
        git.write("dir/b.txt", "two\n");
        git.git("add -A");
        git.git("commit -q -m first");
        git.git("checkout -q -b side");
        git.write("dir/c.txt", "three\n");
        git.git("add -A");
        git.git("commit -q -m side");
        git.git("checkout -q main");
        git.write("a.txt", "one more\n");
        git.git("commit -q -am second");
        git.git("merge -q --no-edit side");
        git.git("tag -a -m release v1");
        git.git("tag light HEAD~1");
        for (const char* ref : {"refs/heads/main", "refs/heads/side", "refs/tags/v1", "refs/tags/light"}) {
            refs[ref] = GitRepository::trimmed(git.git(std::string("rev-parse ") + ref));
        }
    }

    /// Every object reachable from the refs, annotated tags included.
    std::vector<std::string> objectIDs() const {
        std::string listed = git.git("rev-list --objects --all");
        std::set<std::string> ids;
        for (std::size_t at = 0; at < listed.size(); at = listed.find('\n', at) + 1) ids.insert(listed.substr(at, 40));
        return {ids.begin(), ids.end()};
    }
};

inline const std::string nulReport = std::string(1, '\0') + "report-status";
inline const std::string nulSideBand = std::string(1, '\0') + "report-status side-band-64k";

inline std::vector<std::string> progressLines(const PushResult& result) {
    return parseReply(result.output, true).progress;
}

/// A push over side-band refused after its pack: the report holds "unpack ok" and the lines,
/// and nothing went up to the cloud.
inline void expectRefusedBeforeUpload(const PushResult& result, const std::vector<std::string>& lines) {
    EXPECT_TRUE(result.error.starts_with("Push refused: ")) << result.error;
    std::vector<std::string> expected = {"unpack ok\n"};
    expected.insert(expected.end(), lines.begin(), lines.end());
    expected.push_back("0000");
    Reply reply = parseReply(result.output, true);
    EXPECT_EQ(reply.report, expected);
    EXPECT_TRUE(reply.progress.empty()) << "nothing is uploaded";
}
