#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

/// Owned bytes.
using Bytes = std::vector<std::uint8_t>;
/// A read-only view of bytes owned elsewhere.
using ByteView = std::span<const std::uint8_t>;

/// The bytes of a text, without copying.
inline ByteView byteView(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// The bytes of a view as text, without copying.
inline std::string_view textView(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

inline Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
