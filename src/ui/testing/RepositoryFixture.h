#pragma once

#include "Core/Bytes.h"
#include "Core/Object.h"
#include "Store.h"
#include "cloud/Repository.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

/// The text of one commit of a fixture history.
struct CommitSpec {
    std::string message = "Title\n\nBody\n";
    /// "name <email> seconds zone", as git writes it.
    std::string author = "Ann Lee <ann@example.com> 1704369600 +0000";
    std::string committer = "Ann Lee <ann@example.com> 1704369600 +0000";
    std::vector<std::string> parents;
    /// The empty tree by default: the lists never look into it.
    std::string tree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
};

inline Object commitObject(const CommitSpec& spec) {
    std::string text = "tree " + spec.tree + "\n";
    for (const auto& parent : spec.parents) text += "parent " + parent + "\n";
    text += "author " + spec.author + "\ncommitter " + spec.committer + "\n\n" + spec.message;
    return Object(ObjectType::commit, toBytes(text));
}

/// An annotated tag of the commit; the tagger as git writes it ("name <email> seconds zone").
inline Object tagObject(const std::string& target, const std::string& name, const std::string& tagger) {
    std::string text = "object " + target + "\ntype commit\ntag " + name + "\n";
    text += "tagger " + tagger + "\n\nRelease " + name + "\n";
    return Object(ObjectType::tag, toBytes(text));
}

/// One entry of a fixture tree: a file (its content), a sub-tree, or any other mode.
struct FixtureEntry {
    std::string name;
    std::uint16_t mode = 0100644;
    /// The blob's content; for a sub-tree, ignored.
    std::string content;
    std::vector<FixtureEntry> children;
};

inline FixtureEntry fixtureFile(std::string name, std::string content) {
    return {std::move(name), 0100644, std::move(content), {}};
}
inline FixtureEntry fixtureDirectory(std::string name, std::vector<FixtureEntry> children) {
    return {std::move(name), 040000, {}, std::move(children)};
}

/// The 20 bytes of a hexadecimal object id.
inline std::string rawObjectID(const std::string& id) {
    std::string raw;
    for (std::size_t i = 0; i + 1 < id.size(); i += 2) raw.push_back(char(std::stoi(id.substr(i, 2), nullptr, 16)));
    return raw;
}

/// Builds a repository's objects into a store and its outline into a Repository, as a push
/// leaves them: blobs, trees and one commit on "master".
class RepositoryFixture {
public:
    RepositoryFixture(Store& store, std::string name) : repository(std::make_shared<Repository>()), store_(store) {
        repository->name = name;
        repository->url = "git://localhost/" + name;
    }

    /// Writes the tree of the entries (and everything below) and a commit of it on master; the
    /// root tree's id. Trees named in `outlineOnly` are known from the outline but not cached.
    std::string commit(const std::vector<FixtureEntry>& entries) {
        const std::string tree = writeTree(entries);
        Object commit = commitObject({.message = "fixture\n",
                                      .author = "A <a@example.com> 1700000000 +0000",
                                      .committer = "A <a@example.com> 1700000000 +0000",
                                      .tree = tree});
        store_.writeObject(commit);
        repository->commits[commit.id] = {tree, {}};
        repository->refs["refs/heads/master"] = commit.id;
        return tree;
    }

    /// The id of the entry at the path ("docs/a.txt"), from the last commit's trees.
    std::string idOf(const std::string& path) const { return ids_.at(path); }

    /// Trees (by path) left out of the cache: the listing knows them only from the outline.
    std::vector<std::string> outlineOnly;
    std::shared_ptr<Repository> repository;
    /// The objects written, by id, for uploads into the cloud.
    std::map<std::string, Object> objects;

private:
    std::string writeTree(const std::vector<FixtureEntry>& entries, const std::string& prefix = "") {
        std::vector<std::string> lines;
        PartialTree outline;
        // Git's order, which the outline keeps: names compared as bytes, a sub-tree's with a "/".
        std::vector<FixtureEntry> sorted = entries;
        std::sort(sorted.begin(), sorted.end(), [](const FixtureEntry& a, const FixtureEntry& b) {
            return (a.mode == 040000 ? a.name + "/" : a.name) < (b.mode == 040000 ? b.name + "/" : b.name);
        });
        for (const auto& entry : sorted) {
            const bool directory = entry.mode == 040000;
            std::string id;
            if (directory) {
                id = writeTree(entry.children, prefix + entry.name + "/");
                outline.trees.push_back(*InternedID::ofHex(id));
            } else if (entry.mode == 0160000) {
                id = entry.content;
            } else {
                Object blob(ObjectType::blob, toBytes(entry.content));
                store_.writeObject(blob);
                objects[blob.id] = blob;
                repository->blobs[blob.id] = std::int64_t(entry.content.size());
                outline.blobs.push_back(*InternedID::ofHex(blob.id));
                id = blob.id;
            }
            ids_[prefix + entry.name] = id;
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", unsigned(entry.mode));
            lines.push_back(std::string(mode) + " " + entry.name + '\0' + rawObjectID(id));
        }
        std::string content;
        for (const auto& line : lines) content += line;
        Object tree(ObjectType::tree, toBytes(content));
        objects[tree.id] = tree;
        const std::string path = prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1);
        if (std::find(outlineOnly.begin(), outlineOnly.end(), path) == outlineOnly.end()) store_.writeObject(tree);
        repository->trees[tree.id] = outline;
        return tree.id;
    }

    Store& store_;
    std::map<std::string, std::string> ids_;
};
