/*
 * Checks and cuts object text without copying: the split validates the whole content first, body
 * included, and returns views that last only as long as the caller's bytes.
 */
#include "Core/ObjectText.h"

#include "platform/text/UTF8.h"

#include <cstdint>
#include <cstring>

bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Plain ASCII, eight bytes at a time.
        std::uint64_t word;
        if (n - i >= sizeof word) {
            std::memcpy(&word, text.data() + i, sizeof word);
            // A set high bit means a non-ASCII byte among the eight, so one character is decoded
            // before the next try.
            if (!(word & 0x8080808080808080ULL)) {
                i += sizeof word;
                continue;
            }
        }
        UTF8Sequence sequence = decodeUTF8(text.substr(i));
        if (sequence.length == 0) return false;
        i += sequence.length;
    }
    return true;
}

std::size_t utf8CharacterLength(std::string_view text, std::size_t offset) {
    auto byte = static_cast<std::uint8_t>(text[offset]);
    std::size_t length = byte < 0x80             ? 1
                         : (byte & 0xe0) == 0xc0 ? 2
                         : (byte & 0xf0) == 0xe0 ? 3
                         : (byte & 0xf8) == 0xf0 ? 4
                                                 : 1;
    // The offset must lie inside the text; 0xe2 as the last byte gives 1, not 3.
    std::size_t available = text.size() - offset;
    return length < available ? length : available;
}

std::optional<HeaderAndBody> splitHeaderAndBody(std::string_view content) {
    if (!isValidUTF8(content)) return std::nullopt;
    std::size_t blank = content.find("\n\n");
    if (blank == std::string_view::npos) return std::nullopt;
    // Later blank lines stay in the body: "a\n\nb\n\nc" gives "a" and "b\n\nc".
    return HeaderAndBody{content.substr(0, blank), content.substr(blank + 2)};
}
