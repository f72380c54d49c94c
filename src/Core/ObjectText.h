#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

/// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view text);

/// The length in bytes of the UTF-8 character that starts at the offset (1 for a stray byte).
std::size_t utf8CharacterLength(std::string_view text, std::size_t offset);

/// Header and body of a commit or tag: the text before and after the first "\n\n".
struct HeaderAndBody {
    std::string_view header;
    std::string_view body;
};

/// Splits UTF-8 content at its first blank line; none when it is not UTF-8 or has no blank line.
std::optional<HeaderAndBody> splitHeaderAndBody(std::string_view content);

/// Calls visit(line) for each line of the header, split at every line feed (none for an empty header).
template <typename Visit>
void forEachHeaderLine(std::string_view header, Visit&& visit) {
    if (header.empty()) return;
    std::size_t start = 0;
    while (true) {
        std::size_t end = header.find('\n', start);
        std::string_view line =
            header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        visit(line);
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}
