#include "ui/SafeFileName.h"

#include <algorithm>

namespace {

constexpr std::string_view unknownName = "Unknown";
/// Extensions up to this length (the dot included) survive a cut, so that the file keeps its type.
constexpr std::size_t longestKeptExtension = 16;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

/// The first bytes of the text, at most `length`, ending before a character's continuation.
std::string_view prefixAtCharacterBoundary(std::string_view text, std::size_t length) {
    if (text.size() <= length) return text;
    while (length > 0 && isContinuationByte(text[length])) --length;
    return text.substr(0, length);
}

} // namespace

std::string safeFileName(std::string_view name) {
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string cleaned(name);
    std::erase(cleaned, '\0');
    if (cleaned.size() > maximumFileNameLength) {
        const auto dot = cleaned.rfind('.');
        const bool keepsExtension = dot != std::string::npos && dot > 0 && cleaned.size() - dot <= longestKeptExtension;
        const std::string extension = keepsExtension ? cleaned.substr(dot) : std::string();
        const std::string_view stem = std::string_view(cleaned).substr(0, keepsExtension ? dot : cleaned.size());
        cleaned = std::string(prefixAtCharacterBoundary(stem, maximumFileNameLength - extension.size())) + extension;
    }
    if (cleaned.empty() || cleaned == "." || cleaned == "..") return std::string(unknownName);
    return cleaned;
}
