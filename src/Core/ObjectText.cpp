/*
 * Validates UTF-8 and cuts commit or tag text into header and body. splitHeaderAndBody checks the
 * whole content before it searches, so a bad byte in the body also refuses it.
 */
#include "Core/ObjectText.h"

#include <cstdint>
#include <cstring>

bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Plain ASCII, eight bytes at a time.
        std::uint64_t word;
        // A clear top bit in all eight bytes means ASCII, whatever the byte order; shorter tails
        // go byte by byte.
        if (n - i >= sizeof word) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if (!(word & 0x8080808080808080ULL)) {
                i += sizeof word;
                continue;
            }
        }
        auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t value;
        // The smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        std::uint32_t minimum;
        if ((byte & 0xe0) == 0xc0) {
            length = 2, value = byte & 0x1f, minimum = 0x80;
        } else if ((byte & 0xf0) == 0xe0) {
            length = 3, value = byte & 0x0f, minimum = 0x800;
        } else if ((byte & 0xf8) == 0xf0) {
            length = 4, value = byte & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            value = (value << 6) | (next & 0x3f);
        }
        if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

// The offset must be below the text's size. Only the lead byte is examined, and the result is
// capped at the bytes left, so a caller can step past a cut character without leaving the text.
std::size_t utf8CharacterLength(std::string_view text, std::size_t offset) {
    auto byte = static_cast<std::uint8_t>(text[offset]);
    std::size_t length = byte < 0x80 ? 1 : (byte & 0xe0) == 0xc0 ? 2 : (byte & 0xf0) == 0xe0 ? 3 : (byte & 0xf8) == 0xf0 ? 4 : 1;
    std::size_t available = text.size() - offset;
    return length < available ? length : available;
}

std::optional<HeaderAndBody> splitHeaderAndBody(std::string_view content) {
    if (!isValidUTF8(content)) return std::nullopt;
    std::size_t blank = content.find("\n\n");
    if (blank == std::string_view::npos) return std::nullopt;
    // Both views point into the content, which must outlive them. The two line feeds belong to
    // neither part.
    return HeaderAndBody{content.substr(0, blank), content.substr(blank + 2)};
}
