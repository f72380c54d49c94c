/*
 * Walks a text one UTF-8 sequence at a time and copies or escapes each, so that control characters
 * and the other points disguises covers never come out raw. Bytes that decode to nothing are
 * escaped singly.
 */
#include "platform/text/EscapedText.h"

#include "platform/text/UTF8.h"

#include <cstdint>
#include <cstdio>

namespace {

/// Characters that end a line, or reorder what follows, on a terminal or in a viewer.
bool disguises(char32_t point) {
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
        UTF8Sequence decoded = decodeUTF8(text);
        if (decoded.length == 0) {
            // The cast keeps a signed char from widening: byte E2 gives \x{e2}, not \x{ffffffe2}.
            // Only one byte is dropped, so E2 41 becomes \x{e2}A and the letter survives.
            appendHex(result, "\\x{%x}", static_cast<std::uint8_t>(text.front()));
            text.remove_prefix(1);
            continue;
        }
        const char32_t point = decoded.point;
        if (point == '\\' && (extras & escapeBackslash)) {
            result += "\\\\";
        } else if ((point == '"' || point == '\'') && (extras & escapeQuotes)) {
            result += '\\';
            result += static_cast<char>(point);
        } else if (point == 0) {
            // The named escapes must come before disguises, which covers these four points too and
            // would write them as hex.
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
