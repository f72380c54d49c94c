#pragma once

#include "Core/Bytes.h"

#include <stdexcept>
#include <string>
#include <string_view>

/// The bytes that the hexadecimal digits spell, two digits a byte (the raw form of an object id).
inline Bytes bytesFromHex(std::string_view hex) {
    auto digit = [&](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::runtime_error("not hexadecimal: " + std::string(hex));
    };
    if (hex.size() % 2 != 0) throw std::runtime_error("odd number of hexadecimal digits: " + std::string(hex));
    Bytes bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
    }
    return bytes;
}
