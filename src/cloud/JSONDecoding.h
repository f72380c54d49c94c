#pragma once

// Strict decoding of JSON documents of a fixed shape straight from the RapidJSON reader: every
// key of a record is required, extra keys are skipped, a value of another JSON type (null
// included) fails the document, integers must be written as integers.

#include "Core/Bytes.h"
#include "Core/InternedID.h"
#include "Core/Object.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct JSONRecordShape;
struct JSONDictionaryShape;

/// What one JSON value must be, and where its decoded form goes.
struct JSONTarget {
    /// idList: strings that must be object ids (40 lower-case hexadecimal digits), interned.
    enum class Kind : std::uint8_t { ignored, string, integer, objectType, stringList, idList, record, dictionary };
    Kind kind = Kind::ignored;
    void* value = nullptr;
    const JSONRecordShape* record = nullptr;
    const JSONDictionaryShape* dictionary = nullptr;
};

/// A JSON object with a fixed set of required keys.
struct JSONRecordShape {
    std::string_view name;
    std::span<const std::string_view> keys;
    JSONTarget (*field)(void* record, std::size_t index);
};

/// A JSON object whose member names are keys of a dictionary.
struct JSONDictionaryShape {
    /// Makes the element for the key (a repeated key starts afresh: the last one wins).
    JSONTarget (*element)(void* dictionary, std::string&& key);
    /// Empties the dictionary (a repeated key of its record starts it afresh) and sizes it for
    /// about this many members.
    void (*start)(void* dictionary, std::size_t count);
    /// Gives back what the guess of start() left unused.
    void (*finish)(void* dictionary);
    /// The fewest bytes a member keyed by an object id takes: the rest of the text over this
    /// bounds how many members can follow.
    std::size_t memberBytes;
};

/// Decodes one whole JSON text (UTF-8) into the target; throws TextError. What the target holds
/// after a failure is partial and not to be used.
void decodeJSON(ByteView text, JSONTarget root);

/// The same, parsing in place: the texts are unescaped inside the buffer, which holds no JSON
/// afterwards (one zero byte longer).
void decodeJSONInPlace(Bytes& text, JSONTarget root);

/// A text that arrives piece by piece.
class JSONPieces {
public:
    virtual ~JSONPieces() = default;
    /// The next piece, empty at the end of the text; valid until the next call.
    virtual ByteView next() = 0;
    /// The length the whole text is likely to have, 0 when not known; it only sizes the
    /// dictionaries ahead.
    virtual std::size_t expectedSize() const { return 0; }
};

/// The same, reading the pieces as they come; a piece may end anywhere, inside a text too.
void decodeJSON(JSONPieces& pieces, JSONTarget root);

/// Record types say their keys and fields by specialising this.
template <typename T>
struct JSONRecord;

inline JSONTarget jsonTarget(std::string& value) { return {JSONTarget::Kind::string, &value}; }
inline JSONTarget jsonTarget(std::int64_t& value) { return {JSONTarget::Kind::integer, &value}; }
inline JSONTarget jsonTarget(ObjectType& value) { return {JSONTarget::Kind::objectType, &value}; }
inline JSONTarget jsonTarget(std::vector<std::string>& value) { return {JSONTarget::Kind::stringList, &value}; }
inline JSONTarget jsonTarget(std::vector<InternedID>& value) { return {JSONTarget::Kind::idList, &value}; }

template <typename T>
JSONTarget jsonTarget(T& value);
template <typename V>
JSONTarget jsonTarget(std::unordered_map<std::string, V>& value);

template <typename T>
inline const JSONRecordShape jsonRecordShape = {
    JSONRecord<T>::name, JSONRecord<T>::keys,
    [](void* record, std::size_t index) { return JSONRecord<T>::field(*static_cast<T*>(record), index); }};

/// "<40 digits>": and the shortest value, with its comma; a record counts its keys and the
/// shortest value of each ("", [] or a digit).
template <typename V>
constexpr std::size_t jsonMemberBytes() {
    std::size_t bytes = 44;
    if constexpr (requires { JSONRecord<V>::keys; }) {
        bytes += 2;
        for (auto key : JSONRecord<V>::keys) bytes += key.size() + 5;
    } else {
        bytes += 2;
    }
    return bytes;
}

template <typename Map>
inline const JSONDictionaryShape jsonDictionaryShape = {
    [](void* dictionary, std::string&& key) {
        auto [element, inserted] = static_cast<Map*>(dictionary)->try_emplace(std::move(key));
        if (!inserted) element->second = {};
        return jsonTarget(element->second);
    },
    [](void* dictionary, std::size_t count) {
        auto& map = *static_cast<Map*>(dictionary);
        map.clear();
        map.reserve(count);
    },
    [](void* dictionary) {
        auto& map = *static_cast<Map*>(dictionary);
        if (map.bucket_count() > 4 * map.size() + 64) map.rehash(0);
    },
    jsonMemberBytes<typename Map::mapped_type>()};

template <typename T>
JSONTarget jsonTarget(T& value) {
    return {JSONTarget::Kind::record, &value, &jsonRecordShape<T>};
}

template <typename V>
JSONTarget jsonTarget(std::unordered_map<std::string, V>& value) {
    using Map = std::unordered_map<std::string, V>;
    return {JSONTarget::Kind::dictionary, &value, nullptr, &jsonDictionaryShape<Map>};
}
