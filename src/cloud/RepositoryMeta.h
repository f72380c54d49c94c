#pragma once

#include "Core/Bytes.h"
#include "cloud/Repository.h"

class JSONPieces;

/// The pack sizes of a metadata text, asked for once, when the text reaches them: they come
/// last, so the text can be under way before they are known. Throws to give the text up.
using PackSizes = std::function<const SizeMap&()>;

#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

/// Version-2 metadata, written and read: a repository's refs and object outline as one JSON
/// document whose keys are these field names.
struct RepositoryMetaV2 {
    RefMap refs;
    TagMap tags;
    CommitMap commits;
    TreeMap trees;
    SizeMap blobs;
    SizeMap packs;

    /// Decodes a whole document; throws TextError for bad JSON, a missing key, a value of another
    /// type (null included), a non-integer size, a type number that is no ObjectType or an entry
    /// of a tree's lists that is not 40 lower-case hexadecimal digits.
    static RepositoryMetaV2 decode(ByteView json);
    /// The same, faster, parsing inside the buffer, which it uses up.
    static RepositoryMetaV2 decode(Bytes&& json);
    /// The same, reading the text as its pieces come.
    static RepositoryMetaV2 decode(JSONPieces& json);

    /// The compact JSON of the repository's refs, tags, commits, trees, blobs and packs; throws
    /// TextError when a text of them is not UTF-8, which no reader would take back.
    static Bytes encode(const Repository& repository);
    /// The same text handed to the sink in pieces of about a megabyte, never held whole; the
    /// pieces are valid until the sink returns. Throws as encode(repository) does, possibly
    /// after some pieces.
    static void encode(const Repository& repository, const std::function<void(ByteView)>& sink);
    /// The same for the outline's tags, commits, trees and blobs with these refs and packs; the
    /// outline's own refs and packs are not read.
    static void encode(const Repository& outline, const RefMap& refs, const PackSizes& packs,
                       const std::function<void(ByteView)>& sink);

    /// Replaces the repository's six fields with these.
    void moveInto(Repository& repository) &&;

    bool operator==(const RepositoryMetaV2&) const = default;
};

/// Version-1 metadata, read only.
struct RepositoryMetaV1 {
    struct MetaTag {
        std::string id;
        std::string target;
        /// The tagged object's type name.
        std::string type;
    };
    struct MetaCommit {
        std::string id;
        /// The first is the root tree.
        std::vector<std::string> trees;
        std::vector<std::string> parents;
    };
    struct MetaTree {
        std::string id;
        /// Object ids; a document with another text here is refused.
        std::vector<InternedID> trees;
        std::vector<InternedID> blobs;
    };

    /// The head when written; read and not used.
    std::string HEAD;
    RefMap refs;
    std::unordered_map<std::string, MetaTag> tags;
    std::unordered_map<std::string, MetaCommit> commits;
    std::unordered_map<std::string, MetaTree> trees;

    /// Decodes a whole document under the rules of RepositoryMetaV2::decode.
    static RepositoryMetaV1 decode(ByteView json);
    static RepositoryMetaV1 decode(Bytes&& json);
    static RepositoryMetaV1 decode(JSONPieces& json);

    /// Replaces the repository's refs, tags, commits and trees with these, converted, and empties
    /// its blobs and packs; the head and the entries' own ids are not used.
    void moveInto(Repository& repository) &&;
};

/// A version-1 tag: its type name read as ObjectType, error when it names none.
PartialTag partialTag(const RepositoryMetaV1::MetaTag& metaTag);
/// A version-1 commit: the first of its trees (empty text when none) and its parents.
PartialCommit partialCommit(const RepositoryMetaV1::MetaCommit& metaCommit);
PartialTree partialTree(const RepositoryMetaV1::MetaTree& metaTree);

/// The metadata asset of the repository: its version-2 JSON, LZFSE-compressed; throws TextError.
Bytes metadataAsset(const Repository& repository);

/// Writes the metadata asset as the whole content of the file, made or truncated, holding only
/// a part of its text (`partSize` bytes) at a time; the asset's size in bytes. An outline whose
/// text fits in one part gives the bytes of metadataAsset(). Throws TextError, or
/// std::filesystem::filesystem_error for the file.
std::size_t writeMetadataAsset(const Repository& repository, const std::filesystem::path& file,
                               std::size_t partSize = std::size_t(64) << 20);
/// The same for the outline with these refs and packs, which it has not yet, as encode() takes them.
std::size_t writeMetadataAsset(const Repository& outline, const RefMap& refs, const PackSizes& packs,
                               const std::filesystem::path& file, std::size_t partSize = std::size_t(64) << 20);

/// Reads a metadata asset of the version the record names (1 or 2) into the repository's refs
/// and outline; nothing of the repository changes when it fails. Leaves metaSize and the head
/// to the caller. Throws TextError, for another version "Unsupported repository version. Try
/// updating Vorlane."
void readMetadataAsset(Repository& repository, ByteView file, std::int64_t version);
