/*
 * Names git object types and derives object ids: the type's name goes into the header, and header
 * and content are hashed as one message, so changing a name here would change ids.
 */
#include "Core/Object.h"

#include "Core/SHA1.h"

std::string_view objectTypeName(ObjectType type) {
    switch (type) {
    case ObjectType::error:
        return "error";
    case ObjectType::commit:
        return "commit";
    case ObjectType::tree:
        return "tree";
    case ObjectType::blob:
        return "blob";
    case ObjectType::tag:
        return "tag";
    case ObjectType::ofsDelta:
        return "ofs_delta";
    case ObjectType::refDelta:
        return "ref_delta";
    }
    // Reached only by a value outside the enum, such as a cast 5.
    return "error";
}

std::optional<ObjectType> objectTypeFromName(std::string_view name) {
    for (auto type : {ObjectType::commit, ObjectType::tree, ObjectType::blob, ObjectType::tag, ObjectType::ofsDelta,
                      ObjectType::refDelta}) {
        if (objectTypeName(type) == name) return type;
    }
    return std::nullopt;
}

std::optional<ObjectType> objectTypeFromRaw(unsigned value) {
    // 0 passes and gives ObjectType::error, so a result alone does not mean a real object type.
    if (value == 5 || value > 7) return std::nullopt;
    return static_cast<ObjectType>(value);
}

std::string objectHeader(ObjectType type, std::size_t size) {
    std::string header(objectTypeName(type));
    header += ' ';
    header += std::to_string(size);
    header += '\0';
    return header;
}

std::string objectID(ObjectType type, ByteView data) {
    std::string header = objectHeader(type, data.size());
    return hexString(sha1Digest({byteView(header), data}));
}

// Object declares id before data, so the id is hashed from the parameter before its bytes are
// moved out.
Object::Object(ObjectType type, Bytes data) : id(objectID(type, data)), type(type), data(std::move(data)) {}

Object::Object(std::string id, ObjectType type, Bytes data) : id(std::move(id)), type(type), data(std::move(data)) {}
