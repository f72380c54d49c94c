#pragma once

#include "Core/Bytes.h"
#include "Core/Object.h"

#include <cstdint>
#include <string>
#include <unordered_map>

class CKRecord;

/// A version-1 pack record in memory, read only: an index of its objects and their contents.
struct PackV1 {
    /// Where one object's content lies in the pack's data. The numbers are as stored: whoever
    /// cuts the data checks that the range lies within it.
    struct ObjectIndex {
        ObjectType type = ObjectType::error;
        std::int64_t size = 0;
        std::int64_t offset = 0;

        bool operator==(const ObjectIndex&) const = default;
    };
    /// Object id to its entry; the ids are as stored, not checked to be object ids.
    using Index = std::unordered_map<std::string, ObjectIndex>;

    /// The record name, the pack key.
    std::string id;
    Index index;
    /// The decompressed contents.
    Bytes data;

    /// Decodes the JSON of an index (already decompressed) under the rules of the repository
    /// metadata: every entry needs "type", "size" and "offset"; throws TextError.
    static Index decodeIndex(ByteView json);

    /// The pack of a version-1 record: its "index" and "data" assets decompressed, every id an
    /// object id and every range within the data; otherwise throws "Corrupted pack " and the key,
    /// or the error of reading, decompressing or decoding.
    static PackV1 fromRecord(const CKRecord& record);
};
