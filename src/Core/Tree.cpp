#include "Core/Tree.h"

#include "Core/ObjectText.h"
#include "Core/SHA1.h"
#include "Core/TextError.h"

#include <optional>
#include <string_view>

namespace {

constexpr std::size_t rawIDSize = 20;
constexpr unsigned fileTypeMask = 0170000;
constexpr unsigned directoryMode = 0040000;
constexpr unsigned submoduleMode = 0160000;

// Octal digits only, at most 0177777.
std::optional<std::uint16_t> readMode(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '7') return std::nullopt;
        value = value * 8 + static_cast<unsigned>(c - '0');
        if (value > 0177777) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Entries "<octal mode> <name>\0<20-byte id>", back to back up to the end; each goes to the
// visitor as mode, name and raw id.
template <typename Visitor>
void forEachEntry(const std::string& id, ByteView data, Visitor&& visit) {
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

// Sub-trees first, blobs second; submodule links in neither.
template <typename Entries>
void addSplit(std::pair<Entries, Entries>& split, unsigned mode, std::string id) {
    unsigned fileType = mode & fileTypeMask;
    if (fileType == directoryMode) {
        split.first.push_back(std::move(id));
    } else if (fileType != submoduleMode) {
        split.second.push_back(std::move(id));
    }
}

} // namespace

Tree::Tree(std::string id, ByteView data) : id(std::move(id)) {
    forEachEntry(this->id, data, [this](std::uint16_t mode, std::string_view name, ByteView rawID) {
        entries.push_back({hexString(rawID), std::string(name), mode});
    });
}

std::pair<std::vector<std::string>, std::vector<std::string>> splitTreeEntries(const std::string& id, ByteView data) {
    std::pair<std::vector<std::string>, std::vector<std::string>> split;
    forEachEntry(id, data, [&split](std::uint16_t mode, std::string_view, ByteView rawID) {
        addSplit(split, mode, hexString(rawID));
    });
    return split;
}

std::pair<std::vector<std::string>, std::vector<std::string>> splitTreeEntries(const std::vector<TreeEntry>& entries) {
    std::pair<std::vector<std::string>, std::vector<std::string>> split;
    for (const auto& entry : entries) addSplit(split, entry.mode, entry.id);
    return split;
}
