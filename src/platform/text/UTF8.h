#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

/// One UTF-8 sequence: its code point and its length in bytes.
struct UTF8Sequence {
    char32_t point = 0;
    /// 0 when the bytes are no well-formed sequence: a stray or cut one, an overlong form, a
    /// surrogate or a value beyond U+10FFFF.
    std::size_t length = 0;
};

/// The sequence at the front of a text that is not empty. Inline: validation of object texts
/// calls it for every character beyond ASCII.
inline UTF8Sequence decodeUTF8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    char32_t point, minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, minimum = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        point = point << 6 | (byte(i) & 0x3F);
    }
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {};
    return {point, length};
}
