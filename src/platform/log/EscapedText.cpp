/*
 * Makes text fit for one log line by walking it one UTF-8 sequence at a time. Each sequence is
 * decoded and checked first, then copied unchanged, replaced by a short escape, or written as its
 * hexadecimal code point. Bytes that do not decode are shown one by one, so no input is refused or
 * lost.
 */
#include "platform/log/EscapedText.h"

#include <cstdint>
#include <cstdio>

namespace {

/// The code point of the UTF-8 sequence at the front of the text and its length, or length 0
/// when the bytes there are no well-formed sequence (overlong, a surrogate, beyond U+10FFFF, cut).
struct Decoded {
    char32_t point = 0;
    std::size_t length = 0;
};

Decoded decodeUTF8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // The text must not be empty, as its first byte is read unchecked.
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
        // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 =
        // 0xE9.
        point = point << 6 | (byte(i) & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80 and belongs in
    // one byte.
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {};
    return {point, length};
}

/// Characters that end a line, or reorder what follows, on a terminal or in a viewer.
bool disguises(char32_t point) {
    // In order: C0 controls, delete with the C1 controls, the line and paragraph separators, then
    // the bidirectional embeddings, overrides and isolates.
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

void appendHex(std::string& out, const char* format, unsigned value) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

} // namespace

std::string escapedText(std::string_view text, unsigned extras) {
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        Decoded decoded = decodeUTF8(text);
        if (decoded.length == 0) {
            appendHex(result, "\\x{%x}", static_cast<std::uint8_t>(text.front()));
            // Skips a single byte, so a valid sequence right after a stray one is still
            // recognised.
            text.remove_prefix(1);
            continue;
        }
        const char32_t point = decoded.point;
        // Without this flag a backslash is copied as it stands, and a typed \n then looks the same
        // as an escaped line break.
        if (point == '\\' && (extras & escapeBackslash)) {
            result += "\\\\";
        } else if ((point == '"' || point == '\'') && (extras & escapeQuotes)) {
            result += '\\';
            result += static_cast<char>(point);
        } else if (point == 0) {
            result += "\\0";
        } else if (point == '\t') {
            result += "\\t";
        } else if (point == '\n') {
            result += "\\n";
        } else if (point == '\r') {
            result += "\\r";
        } else if (disguises(point)) {
            appendHex(result, "\\u{%x}", static_cast<unsigned>(point));
        } else {
            result.append(text.substr(0, decoded.length));
        }
        text.remove_prefix(decoded.length);
    }
    return result;
}
