#pragma once

#include "Core/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// A git object type; the raw value is the pack type number.
enum class ObjectType : std::uint8_t {
    error = 0,
    commit = 1,
    tree = 2,
    blob = 3,
    tag = 4,
    ofsDelta = 6,
    refDelta = 7,
};

/// "commit", "tree", "blob", "tag", "ofs_delta", "ref_delta" or "error".
std::string_view objectTypeName(ObjectType type);

/// The type of exactly one of the six names; "error" and all else give none.
std::optional<ObjectType> objectTypeFromName(std::string_view name);

/// The type of a raw value; 5 and 8 or more give none.
std::optional<ObjectType> objectTypeFromRaw(unsigned value);

/// One git object: its id, type and content without header.
struct Object {
    std::string id;
    ObjectType type = ObjectType::error;
    Bytes data;

    Object() = default;
    /// Computes the id from the type and the content.
    Object(ObjectType type, Bytes data);
    /// Takes the id as it is, computing nothing.
    Object(std::string id, ObjectType type, Bytes data);

    bool operator==(const Object&) const = default;
};

/// The id of an object of this type and content: SHA-1 of "type size\0" and the content.
std::string objectID(ObjectType type, ByteView data);

/// The loose-object header: "type size" and one zero byte.
std::string objectHeader(ObjectType type, std::size_t size);
