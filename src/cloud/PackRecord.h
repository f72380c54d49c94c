#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A pack record holds every object of a repository whose id begins with its pack key; it lives
// in the repository's zone with the repository record as parent.

inline const std::string packRecordType = "pack";

/// Keys of a pack record.
namespace PackKey {
inline const std::string version = "version";
inline const std::string ids = "ids";
inline const std::string objects = "objects";
inline const std::string size = "size";
inline const std::string index = "index";
inline const std::string data = "data";
} // namespace PackKey

/// The pack record version written.
inline constexpr std::int64_t packVersion = 2;

/// The first 3 characters of an object id, or the whole id when it is shorter.
inline std::string packKey(std::string_view id) { return std::string(id.substr(0, 3)); }
