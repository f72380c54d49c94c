#pragma once

#include "Core/InternedID.h"

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// The interned id of 40 lower-case hexadecimal digits; any other text throws, failing the test.
inline InternedID interned(std::string_view hex) {
    auto id = InternedID::ofHex(hex);
    if (!id) throw std::runtime_error("not an object id: " + std::string(hex));
    return *id;
}

inline std::vector<InternedID> interned(std::initializer_list<std::string_view> hexes) {
    std::vector<InternedID> ids;
    for (std::string_view hex : hexes) ids.push_back(interned(hex));
    return ids;
}
