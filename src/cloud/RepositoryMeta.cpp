/*
 * Converts between the JSON text of repository metadata and the repository in memory. For reading,
 * each JSONRecord pairs the keys of a record with the members they fill, decode builds a metadata
 * value from a view, an owned buffer or pieces, and moveInto hands its maps to a repository,
 * converting version 1 on the way. For writing, which is done in version 2 alone, encode runs a
 * MetaWriter that sends RapidJSON output into a byte buffer and, given a sink, passes it on in
 * pieces. Pack sizes are asked for last, so a caller may supply them late.
 */
#include "cloud/RepositoryMeta.h"

#include "Core/TextError.h"
#include "cloud/JSONDecoding.h"

#include <rapidjson/writer.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

// In this and the following records, field receives the position of a key in keys. Reordering one
// without the other would put values into the wrong members.
template <>
struct JSONRecord<PartialTag> {
    static constexpr std::string_view name = "PartialTag";
    static constexpr std::string_view keys[] = {"target", "type"};
    static JSONTarget field(PartialTag& tag, std::size_t index) {
        return index == 0 ? jsonTarget(tag.target) : jsonTarget(tag.type);
    }
};

template <>
struct JSONRecord<PartialCommit> {
    static constexpr std::string_view name = "PartialCommit";
    static constexpr std::string_view keys[] = {"tree", "parents"};
    static JSONTarget field(PartialCommit& commit, std::size_t index) {
        return index == 0 ? jsonTarget(commit.tree) : jsonTarget(commit.parents);
    }
};

template <>
struct JSONRecord<PartialTree> {
    static constexpr std::string_view name = "PartialTree";
    static constexpr std::string_view keys[] = {"trees", "blobs"};
    static JSONTarget field(PartialTree& tree, std::size_t index) {
        return index == 0 ? jsonTarget(tree.trees) : jsonTarget(tree.blobs);
    }
};

template <>
struct JSONRecord<RepositoryMetaV2> {
    static constexpr std::string_view name = "RepositoryMetaV2";
    // The last key is served by the default case, so a key added here needs a case of its own or
    // it would land in packs.
    static constexpr std::string_view keys[] = {"refs", "tags", "commits", "trees", "blobs", "packs"};
    static JSONTarget field(RepositoryMetaV2& meta, std::size_t index) {
        switch (index) {
        case 0:
            return jsonTarget(meta.refs);
        case 1:
            return jsonTarget(meta.tags);
        case 2:
            return jsonTarget(meta.commits);
        case 3:
            return jsonTarget(meta.trees);
        case 4:
            return jsonTarget(meta.blobs);
        default:
            return jsonTarget(meta.packs);
        }
    }
};

template <>
struct JSONRecord<RepositoryMetaV1::MetaTag> {
    static constexpr std::string_view name = "RepositoryMetaV1.MetaTag";
    // Entries of version 1 carry an id besides their map key; the conversion in moveInto goes by
    // the map key.
    static constexpr std::string_view keys[] = {"id", "target", "type"};
    static JSONTarget field(RepositoryMetaV1::MetaTag& tag, std::size_t index) {
        switch (index) {
        case 0:
            return jsonTarget(tag.id);
        case 1:
            return jsonTarget(tag.target);
        default:
            return jsonTarget(tag.type);
        }
    }
};

template <>
struct JSONRecord<RepositoryMetaV1::MetaCommit> {
    static constexpr std::string_view name = "RepositoryMetaV1.MetaCommit";
    // A version-1 commit has a list of trees, where version 2 has a single one; the conversion
    // takes the first.
    static constexpr std::string_view keys[] = {"id", "trees", "parents"};
    static JSONTarget field(RepositoryMetaV1::MetaCommit& commit, std::size_t index) {
        switch (index) {
        case 0:
            return jsonTarget(commit.id);
        case 1:
            return jsonTarget(commit.trees);
        default:
            return jsonTarget(commit.parents);
        }
    }
};

template <>
struct JSONRecord<RepositoryMetaV1::MetaTree> {
    static constexpr std::string_view name = "RepositoryMetaV1.MetaTree";
    static constexpr std::string_view keys[] = {"id", "trees", "blobs"};
    static JSONTarget field(RepositoryMetaV1::MetaTree& tree, std::size_t index) {
        switch (index) {
        case 0:
            return jsonTarget(tree.id);
        case 1:
            return jsonTarget(tree.trees);
        default:
            return jsonTarget(tree.blobs);
        }
    }
};

template <>
struct JSONRecord<RepositoryMetaV1> {
    static constexpr std::string_view name = "RepositoryMetaV1";
    // HEAD is decoded but not carried over by moveInto, which leaves the repository's head as it
    // is.
    static constexpr std::string_view keys[] = {"HEAD", "refs", "tags", "commits", "trees"};
    static JSONTarget field(RepositoryMetaV1& meta, std::size_t index) {
        switch (index) {
        case 0:
            return jsonTarget(meta.HEAD);
        case 1:
            return jsonTarget(meta.refs);
        case 2:
            return jsonTarget(meta.tags);
        case 3:
            return jsonTarget(meta.commits);
        default:
            return jsonTarget(meta.trees);
        }
    }
};

namespace {

/// RapidJSON output straight into bytes, grown ahead so that most writes are a plain store.
struct BytesStream {
    using Ch = char;
    // While writing, the size of bytes is the room available and used is the length of the text;
    // what lies beyond used is not text.
    Bytes& bytes;
    std::size_t used = 0;

    void Put(char c) {
        if (used == bytes.size()) reserve(1);
        bytes[used++] = static_cast<std::uint8_t>(c);
    }
    // Nothing is held back, as each character is already stored in bytes.
    void Flush() {}
    void reserve(std::size_t count) {
        // Growing at least doubles the room, which keeps the number of reallocations low. With a
        // size of 100, 90 used and 50 wanted, the larger of 200 and 90 + 50 + 4096 gives 4236.
        if (bytes.size() - used < count) bytes.resize(std::max(bytes.size() * 2, used + count + 4096));
    }
    /// A quoted text that needs no escaping.
    void write(std::string_view text) {
        reserve(text.size() + 2);
        // Taken only after reserve, since growing may move the storage.
        std::uint8_t* out = bytes.data() + used;
        *out++ = '"';
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '"';
        used += text.size() + 2;
    }
    // Cuts off the unused room, so it has to come after the last write.
    void finish() { bytes.resize(used); }
};

} // namespace

namespace rapidjson {
// RapidJSON's writer announces the room for a token here and then stores its characters through
// PutUnsafe. Both specializations have to be declared before a writer is first instantiated with
// this stream.
template <>
inline void PutReserve(BytesStream& stream, size_t count) {
    stream.reserve(count);
}
template <>
inline void PutUnsafe(BytesStream& stream, char c) {
    // There is no bounds check: the reserve made beforehand must cover each character stored this
    // way.
    stream.bytes[stream.used++] = static_cast<std::uint8_t>(c);
}
} // namespace rapidjson

namespace {

/// Whether the text is written as it is: ASCII without quotes, backslashes and control characters.
bool isPlain(std::string_view text) {
    const char* next = text.data();
    const char* end = next + text.size();
#ifdef __SSE2__
    // As signed bytes, everything from 0x80 up is below 0x20 too.
    const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    for (; end - next >= 16; next += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
        // The signed comparison catches control characters and non-ASCII bytes at once: 0xC3 reads
        // as -61, which is below 32, while 0x7F stays 127 and passes.
        __m128i special = _mm_or_si128(_mm_cmplt_epi8(block, space),
                                       _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
        // The mask has one bit per byte, so any set bit means a special character somewhere in the
        // block.
        if (_mm_movemask_epi8(special)) return false;
    }
#endif
    // Checks what is left after the blocks, or the whole text without SSE2. For an id of 40
    // characters, two blocks cover 32 and this loop the last 8. An empty text passes as plain.
    for (; next != end; ++next) {
        auto byte = static_cast<unsigned char>(*next);
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') return false;
    }
    return true;
}

using BaseWriter = rapidjson::Writer<BytesStream, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                                     rapidjson::kWriteValidateEncodingFlag>;

/// The compact writer with a fast way for texts that need no escaping (ids, most ref names):
/// copied whole instead of byte by byte.
class Writer : public BaseWriter {
public:
    explicit Writer(BytesStream& stream) : BaseWriter(stream) {}

    bool Text(std::string_view text) {
        // The ordinary way escapes where needed and validates the encoding; it returns false for a
        // text that is not UTF-8.
        if (!isPlain(text)) return String(text.data(), size(text));
        // Writes the comma or colon due before this text and counts it in the enclosing object or
        // array. Without it, separators here and after later values would be wrong.
        Prefix(rapidjson::kStringType);
        os_->write(text);
        return true;
    }
};

/// Writes the JSON of the repository's refs and outline; false when a text is not UTF-8.
class MetaWriter {
public:
    /// Into `out` whole; or, with a sink, handed to it in pieces of about pieceSize bytes
    /// (`out` then holds one piece at a time).
    explicit MetaWriter(Bytes& out, const std::function<void(ByteView)>* sink = nullptr)
        : stream{out}, sink(sink), writer(stream) {}

    static constexpr std::size_t pieceSize = std::size_t(1) << 20;

    bool write(const Repository& outline, const RefMap& refs, const PackSizes& packs) {
        bool written = writeObject(outline, refs, packs);
        // Sends the rest that never reached a full piece. After a failure it is held back, though
        // earlier pieces may already have gone to the sink.
        if (sink && written) handOver();
        // With a sink, a successful write leaves nothing in the buffer, so it ends up empty;
        // without one, it is cut to the length of the text.
        stream.finish();
        return written;
    }

private:
    // Has to stay declared before writer, which is constructed from it: members are initialized in
    // the order of their declaration.
    BytesStream stream;
    const std::function<void(ByteView)>* sink;
    Writer writer;
    /// The digits of the id being written, one buffer for them all.
    std::string digits;

    bool writeObject(const Repository& outline, const RefMap& refs, const PackSizes& packs) {
        // The chain runs from left to right and stops at the first false. That keeps packs() from
        // being called until all the other sections are encoded; it may block until the sizes are
        // known, or throw, which ends the writing.
        return writer.StartObject() && key("refs") && dictionary(refs) && key("tags") && dictionary(outline.tags) &&
               key("commits") && dictionary(outline.commits) && key("trees") && dictionary(outline.trees) &&
               key("blobs") && dictionary(outline.blobs) && key("packs") && dictionary(packs()) && writer.EndObject();
    }

    // Keys and texts share one call, as RapidJSON tells them apart by their position within the
    // object.
    bool key(std::string_view text) { return writer.Text(text); }
    bool value(const std::string& text) { return writer.Text(text); }
    bool value(std::int64_t number) { return writer.Int64(number); }

    bool value(const std::vector<std::string>& list) {
        if (!writer.StartArray()) return false;
        for (const auto& text : list) {
            if (!value(text)) return false;
        }
        return writer.EndArray();
    }

    bool value(const std::vector<InternedID>& list) {
        if (!writer.StartArray()) return false;
        for (InternedID id : list) {
            // The buffer is overwritten for each id, which works because Text copies the digits
            // into the stream before returning.
            id.hex(digits);
            if (!writer.Text(digits)) return false;
        }
        return writer.EndArray();
    }

    bool value(const PartialTag& tag) {
        // The type is stored as the number of its enumerator, so renumbering ObjectType would
        // change the meaning of metadata already stored.
        return writer.StartObject() && key("target") && value(tag.target) && key("type") &&
               writer.Uint(static_cast<unsigned>(tag.type)) && writer.EndObject();
    }

    bool value(const PartialCommit& commit) {
        return writer.StartObject() && key("tree") && value(commit.tree) && key("parents") && value(commit.parents) &&
               writer.EndObject();
    }

    bool value(const PartialTree& tree) {
        return writer.StartObject() && key("trees") && value(tree.trees) && key("blobs") && value(tree.blobs) &&
               writer.EndObject();
    }

    // The element type of the map selects the value overload: refs become texts, sizes become
    // numbers, and outlines become objects.
    template <typename Map>
    bool dictionary(const Map& map) {
        if (!writer.StartObject()) return false;
        // The maps are unordered, so equal repositories may be encoded with their entries in a
        // different order; the bytes are no basis for comparing them.
        for (const auto& [name, element] : map) {
            if (!key(name) || !value(element)) return false;
            // Checked only between entries, so a piece may exceed pieceSize by the rest of a large
            // entry, such as a tree with many blobs.
            if (sink && stream.used >= pieceSize) handOver();
        }
        return writer.EndObject();
    }

    /// Gives the text written so far to the sink and starts the buffer afresh.
    void handOver() {
        (*sink)(ByteView(stream.bytes.data(), stream.used));
        // The next text overwrites the same storage, so the sink must have used or copied the view
        // by the time it returns.
        stream.used = 0;
    }
};

/// A close guess of the encoded size, so that the output grows once or not at all.
std::size_t estimatedSize(const Repository& repository) {
    constexpr std::size_t entry = 64, listElement = 44;
    std::size_t elements = 0;
    for (const auto& [id, commit] : repository.commits) elements += commit.parents.size();
    for (const auto& [id, tree] : repository.trees) elements += tree.trees.size() + tree.blobs.size();
    std::size_t entries = repository.refs.size() + repository.tags.size() + repository.commits.size() +
                          repository.trees.size() + repository.blobs.size() + repository.packs.size();
    // Ten commits with one parent each and nothing else give 64 + 10 * 64 + 10 * 44 = 1144. A
    // guess too low only costs a reallocation, and one too high is cut off by finish.
    return 64 + entries * entry + elements * listElement;
}

/// The metadata of the text, read from a view or from pieces.
template <typename Meta, typename Text>
Meta decoded(Text& json) {
    Meta meta;
    decodeJSON(json, jsonTarget(meta));
    return meta;
}

/// The metadata of the text, read in the text's own buffer.
template <typename Meta>
Meta decodedInPlace(Bytes&& json) {
    Meta meta;
    // Taking the bytes over ends their life with this function instead of with the caller's
    // variable. The result must therefore own its texts and not point into the buffer.
    Bytes text = std::move(json);
    decodeJSONInPlace(text, jsonTarget(meta));
    return meta;
}

void throwIfNotWritten(bool written) {
    // With a sink, part of the text may have been delivered before this is thrown, so the receiver
    // has to discard it.
    if (!written) throw TextError("Repository metadata holds a text that is not UTF-8");
}

PackSizes ownPacks(const Repository& repository) {
    // The function refers to the repository, which must outlive it. The explicit return type
    // matters: without it the lambda would return a copy of the whole map.
    return [&repository]() -> const SizeMap& { return repository.packs; };
}

} // namespace

RepositoryMetaV2 RepositoryMetaV2::decode(ByteView json) { return decoded<RepositoryMetaV2>(json); }

RepositoryMetaV2 RepositoryMetaV2::decode(Bytes&& json) { return decodedInPlace<RepositoryMetaV2>(std::move(json)); }

RepositoryMetaV2 RepositoryMetaV2::decode(JSONPieces& json) { return decoded<RepositoryMetaV2>(json); }

Bytes RepositoryMetaV2::encode(const Repository& repository) {
    // The estimate becomes the size of the buffer, which the stream treats as room to fill.
    Bytes out(estimatedSize(repository));
    throwIfNotWritten(MetaWriter(out).write(repository, repository.refs, ownPacks(repository)));
    return out;
}

void RepositoryMetaV2::encode(const Repository& repository, const std::function<void(ByteView)>& sink) {
    encode(repository, repository.refs, ownPacks(repository), sink);
}

void RepositoryMetaV2::encode(const Repository& outline, const RefMap& refs, const PackSizes& packs,
                              const std::function<void(ByteView)>& sink) {
    // Twice the piece size, so an entry that starts just below the 1 MiB mark can add about
    // another 1 MiB before the buffer has to grow.
    Bytes piece(2 * MetaWriter::pieceSize);
    // Only tags, commits, trees and blobs are read from the outline; refs and pack sizes come from
    // the arguments.
    throwIfNotWritten(MetaWriter(piece, &sink).write(outline, refs, packs));
}

// Replaces these six maps and nothing else, so the head and an already cached history stay. The
// metadata is used up, hence the call on an rvalue.
void RepositoryMetaV2::moveInto(Repository& repository) && {
    repository.refs = std::move(refs);
    repository.tags = std::move(tags);
    repository.commits = std::move(commits);
    repository.trees = std::move(trees);
    repository.blobs = std::move(blobs);
    repository.packs = std::move(packs);
}

RepositoryMetaV1 RepositoryMetaV1::decode(ByteView json) { return decoded<RepositoryMetaV1>(json); }

RepositoryMetaV1 RepositoryMetaV1::decode(Bytes&& json) { return decodedInPlace<RepositoryMetaV1>(std::move(json)); }

RepositoryMetaV1 RepositoryMetaV1::decode(JSONPieces& json) { return decoded<RepositoryMetaV1>(json); }

void RepositoryMetaV1::moveInto(Repository& repository) && {
    // Entries are taken out whole so that their ids and lists move instead of being copied.
    TagMap convertedTags;
    convertedTags.reserve(tags.size());
    while (!tags.empty()) {
        // A key inside a map is const and could only be copied; the extracted node lets it be
        // moved. The source also shrinks as the new map grows.
        auto entry = tags.extract(tags.begin());
        convertedTags.emplace(std::move(entry.key()), partialTag(entry.mapped()));
    }
    CommitMap convertedCommits;
    convertedCommits.reserve(commits.size());
    while (!commits.empty()) {
        auto entry = commits.extract(commits.begin());
        MetaCommit& commit = entry.mapped();
        // A commit with the trees "a" and "b" keeps "a"; one without trees gets an empty tree id.
        std::string tree = commit.trees.empty() ? std::string() : std::move(commit.trees.front());
        convertedCommits.emplace(std::move(entry.key()), PartialCommit{std::move(tree), std::move(commit.parents)});
    }
    TreeMap convertedTrees;
    convertedTrees.reserve(trees.size());
    while (!trees.empty()) {
        auto entry = trees.extract(trees.begin());
        MetaTree& tree = entry.mapped();
        convertedTrees.emplace(std::move(entry.key()), PartialTree{std::move(tree.trees), std::move(tree.blobs)});
    }
    // Assigned only after all conversions are done, so an exception during them leaves the
    // repository unchanged.
    repository.refs = std::move(refs);
    repository.tags = std::move(convertedTags);
    repository.commits = std::move(convertedCommits);
    repository.trees = std::move(convertedTrees);
    // Version 1 has no blob or pack sizes, and sizes left from before would not belong to the new
    // outline.
    repository.blobs.clear();
    repository.packs.clear();
}

PartialTag partialTag(const RepositoryMetaV1::MetaTag& metaTag) {
    // A type name that is not known becomes ObjectType::error instead of failing the conversion.
    return {metaTag.target, objectTypeFromName(metaTag.type).value_or(ObjectType::error)};
}

PartialCommit partialCommit(const RepositoryMetaV1::MetaCommit& metaCommit) {
    // Follows the same first-tree rule as moveInto, but copies and leaves its argument intact; a
    // change to the rule has to be made in both places.
    return {metaCommit.trees.empty() ? std::string() : metaCommit.trees.front(), metaCommit.parents};
}

PartialTree partialTree(const RepositoryMetaV1::MetaTree& metaTree) { return {metaTree.trees, metaTree.blobs}; }
