#pragma once

#include "Core/InternedID.h"
#include "Core/Object.h"
#include "cloud/Participant.h"
#include "platform/cloudkit/CKRecord.h"
#include "platform/cloudkit/CKShare.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

/// The outline of an annotated tag: the object it names and that object's type.
struct PartialTag {
    std::string target;
    ObjectType type = ObjectType::error;

    bool operator==(const PartialTag&) const = default;
};

/// The outline of a commit: its root tree and its parents in order.
struct PartialCommit {
    std::string tree;
    std::vector<std::string> parents;

    bool operator==(const PartialCommit&) const = default;
};

/// The outline of a tree: its sub-trees and its blobs in entry order (submodules in neither).
/// Interned, as there is one id per tree entry: 4 bytes each.
struct PartialTree {
    std::vector<InternedID> trees;
    std::vector<InternedID> blobs;

    bool operator==(const PartialTree&) const = default;
};

/// Ref name to object id.
using RefMap = std::unordered_map<std::string, std::string>;
using TagMap = std::unordered_map<std::string, PartialTag>;
using CommitMap = std::unordered_map<std::string, PartialCommit>;
using TreeMap = std::unordered_map<std::string, PartialTree>;
/// Blob id or pack key to a size in bytes.
using SizeMap = std::unordered_map<std::string, std::int64_t>;

/// One repository kept in the cloud: identity, cloud records, contributors, refs and the outline
/// of its object graph. Shared by reference (std::shared_ptr); it has no lock.
///
/// The ids in the outline come from stored documents. Those listed in trees are object ids (the
/// metadata is refused otherwise); the others are kept as data: they are not checked, and
/// whoever turns one into a file name checks it first (isSHA1).
class Repository {
public:
    /// The tabs of the repository view, in their order.
    enum class View : int { files = 0, commits = 1, branches = 2, tags = 3, contributors = 4 };

    /// The view of a raw value; values outside 0 to 4 name none.
    static std::optional<View> viewFromRaw(int value);

    /// What the window shows of the repository.
    struct State {
        /// "ref: " and a branch or tag ref, or a bare commit id.
        std::string head = "ref: refs/heads/master";
        View selectedView = View::files;

        bool operator==(const State&) const = default;
    };

    /// The empty repository that stands for no selection.
    Repository();
    /// A placeholder of the user's own repository of that name, without records, while cloud work runs.
    explicit Repository(const std::string& name);
    /// The repository of its record and share; throws TextError, or the error of reading its metadata.
    static std::shared_ptr<Repository> fromRecord(std::shared_ptr<CKRecord> record, std::shared_ptr<CKShare> share);

    std::string id;
    std::string owner;
    std::string name;
    std::string url;
    std::optional<std::chrono::system_clock::time_point> modificationDate;
    std::optional<std::string> shareURL;
    std::vector<Participant> participants;
    RefMap refs;
    TagMap tags;
    CommitMap commits;
    TreeMap trees;
    SizeMap blobs;
    SizeMap packs;
    std::int64_t metaSize = 0;
    std::shared_ptr<CKRecord> record;
    std::shared_ptr<CKShare> share;
    State state;

    /// Branch names: the refs under "refs/heads/" without that prefix, in no defined order.
    std::vector<std::string> branches() const;
    /// Tag names: the refs under "refs/tags/" without that prefix, in no defined order.
    std::vector<std::string> tagNames() const;
    /// Storage in the cloud: metaSize plus the sizes of all packs.
    std::int64_t size() const;

    /// Points the head at the branch (which need not exist) and empties the first-parent cache.
    void selectBranch(const std::string& branch);
    /// Sets state.head and empties the first-parent cache in one step.
    void setHead(std::string head);

    /// The commit the head names, tags peeled; a bare id in the head is given back unchanged.
    /// Empty when the head names no ref, or the tag chain runs in a circle.
    std::string headCommit() const;

    /// The first-parent history from headCommit(), newest first; cached until the head changes.
    /// Ends at the first commit the outline lacks, at a root commit, or where the walk would
    /// come back to a commit it has listed (a corrupted outline). The list stays valid until the
    /// next call or change of the head.
    const std::vector<std::string>& revList();

private:
    std::vector<std::string> _revList;
    /// The head that _revList was walked from, so that a head written directly also refreshes it.
    std::string _revListHead;
};

template <>
struct std::hash<PartialTag> {
    std::size_t operator()(const PartialTag& tag) const noexcept;
};
template <>
struct std::hash<PartialCommit> {
    std::size_t operator()(const PartialCommit& commit) const noexcept;
};
template <>
struct std::hash<PartialTree> {
    std::size_t operator()(const PartialTree& tree) const noexcept;
};
