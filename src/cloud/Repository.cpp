/*
 * Answers questions about a repository held in memory: ref names by prefix, stored size, the
 * commit under the head and its first-parent history. headCommit resolves the head text through
 * refs and tags; revList walks on from there and keeps the list together with the head text it
 * came from. A change of refs or commits under the same head text does not refresh a filled list;
 * setHead does, even when given the same head again.
 */
#include "cloud/Repository.h"

#include "Core/HashCombine.h"
#include "cloud/FirstParentWalk.h"
#include "cloud/GitURL.h"

#include <string_view>

namespace {

constexpr std::string_view branchPrefix = "refs/heads/";
constexpr std::string_view tagPrefix = "refs/tags/";
constexpr std::string_view symbolicRefPrefix = "ref: ";

std::vector<std::string> namesUnder(const RefMap& refs, std::string_view prefix) {
    std::vector<std::string> names;
    for (const auto& [ref, id] : refs) {
        if (ref.starts_with(prefix)) names.emplace_back(ref.substr(prefix.size()));
    }
    return names;
}

} // namespace

std::optional<Repository::View> Repository::viewFromRaw(int value) {
    // The bounds repeat the first and last value of View, so a new tab has to raise the upper one.
    if (value < 0 || value > 4) return std::nullopt;
    return static_cast<View>(value);
}

Repository::Repository() : url(gitBaseURL()) {}

std::vector<std::string> Repository::branches() const { return namesUnder(refs, branchPrefix); }

std::vector<std::string> Repository::tagNames() const { return namesUnder(refs, tagPrefix); }

std::int64_t Repository::size() const {
    std::int64_t total = metaSize;
    for (const auto& [key, bytes] : packs) total += bytes;
    return total;
}

void Repository::selectBranch(const std::string& branch) {
    setHead(std::string(symbolicRefPrefix) + std::string(branchPrefix) + branch);
}

void Repository::setHead(std::string head) {
    state.head = std::move(head);
    _revList.clear();
}

std::string Repository::headCommit() const {
    const std::string& head = state.head;
    if (!head.starts_with(symbolicRefPrefix)) return head;
    auto ref = refs.find(head.substr(symbolicRefPrefix.size()));
    if (ref == refs.end()) return {};
    const std::string* id = &ref->second;
    // A chain of distinct tags is at most tags.size() long; one step more means a circle.
    for (std::size_t steps = 0;; ++steps) {
        auto tag = tags.find(*id);
        if (tag == tags.end()) return *id;
        // With two tags, A to B to a commit finds no tag at step 2 and returns the commit; A to B
        // to A still finds one at step 2 and gives an empty id.
        if (steps == tags.size()) return {};
        id = &tag->second.target;
    }
}

const std::vector<std::string>& Repository::revList() {
    // An empty list never counts as cached, so a head without history is walked again on each
    // call.
    if (!_revList.empty() && _revListHead == state.head) return _revList;
    _revList.clear();
    _revListHead = state.head;
    FirstParentWalk(commits, headCommit()).next(_revList, _revList.max_size());
    return _revList;
}

std::size_t std::hash<PartialTag>::operator()(const PartialTag& tag) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, tag.target);
    hashCombine(seed, tag.type);
    return seed;
}

std::size_t std::hash<PartialCommit>::operator()(const PartialCommit& commit) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, commit.tree);
    hashCombine(seed, hashList(commit.parents));
    return seed;
}

std::size_t std::hash<PartialTree>::operator()(const PartialTree& tree) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, hashList(tree.trees));
    hashCombine(seed, hashList(tree.blobs));
    return seed;
}
