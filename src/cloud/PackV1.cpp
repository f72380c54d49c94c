/*
 * Decodes a version-1 pack index from JSON by telling the shared decoder which keys an entry has
 * and which member each one fills.
 */
#include "cloud/PackV1.h"

#include "cloud/JSONDecoding.h"

template <>
struct JSONRecord<PackV1::ObjectIndex> {
    static constexpr std::string_view name = "PackV1.ObjectIndex";
    static constexpr std::string_view keys[] = {"type", "size", "offset"};
    // The index is a position in keys, so both must keep the same order.
    static JSONTarget field(PackV1::ObjectIndex& entry, std::size_t index) {
        switch (index) {
        case 0:
            return jsonTarget(entry.type);
        case 1:
            return jsonTarget(entry.size);
        default:
            return jsonTarget(entry.offset);
        }
    }
};

PackV1::Index PackV1::decodeIndex(ByteView json) {
    Index index;
    decodeJSON(json, jsonTarget(index));
    return index;
}
