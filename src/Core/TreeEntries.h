#pragma once

#include "Core/Bytes.h"
#include "Core/ObjectText.h"
#include "Core/TextError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace treeEntries {

constexpr std::size_t rawIDSize = 20;
constexpr unsigned fileTypeMask = 0170000;
constexpr unsigned directoryMode = 0040000;
constexpr unsigned submoduleMode = 0160000;

/// Octal digits only, at most 0177777.
inline std::optional<std::uint16_t> readMode(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '7') return std::nullopt;
        value = value * 8 + static_cast<unsigned>(c - '0');
        if (value > 0177777) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

/// Entries "<octal mode> <name>\0<20-byte id>", back to back up to the end; each goes to the
/// visitor as mode, name and raw id. Throws TextError "Corrupted tree object <id>".
template <typename Visitor>
void forEach(const std::string& id, ByteView data, Visitor&& visit) {
    std::string_view content = textView(data);
    auto corrupted = [&id] { return TextError("Corrupted tree object " + id); };
    std::size_t offset = 0;
    while (offset < content.size()) {
        std::size_t zero = content.find('\0', offset);
        if (zero == std::string_view::npos) throw corrupted();
        std::string_view text = content.substr(offset, zero - offset);
        std::size_t space = text.find(' ');
        if (space == std::string_view::npos || !isValidUTF8(text)) throw corrupted();
        auto mode = readMode(text.substr(0, space));
        if (!mode) throw corrupted();
        if (content.size() - (zero + 1) < rawIDSize) throw corrupted();
        visit(*mode, text.substr(space + 1), data.subspan(zero + 1, rawIDSize));
        offset = zero + 1 + rawIDSize;
    }
}

} // namespace treeEntries
