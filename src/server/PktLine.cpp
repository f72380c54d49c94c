#include "server/PktLine.h"

#include "Core/TextError.h"
#include "platform/text/EscapedText.h"

int parsePktLength(std::string_view field) {
    auto invalid = [&] { return TextError("Invalid pkt-len: " + escapedText(field)); };
    std::string_view digits = field;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) throw invalid();
    int value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else throw invalid();
        value = value * 16 + digit;
    }
    if (negative) value = -value;
    if (value == 0) return 0;
    if (value <= 4) throw invalid();
    return value;
}

std::string pktLength(std::size_t length) {
    static constexpr char hex[] = "0123456789abcdef";
    return {hex[(length >> 12) & 15], hex[(length >> 8) & 15], hex[(length >> 4) & 15], hex[length & 15]};
}

namespace {

// Byte length of a line-break character starting at the front of the text, or 0.
std::size_t leadingBreak(std::string_view text) {
    if (text.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(text[0]);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (text.starts_with("\xC2\x85")) return 2;
    if (text.starts_with("\xE2\x80\xA8") || text.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

std::size_t trailingBreak(std::string_view text) {
    if (text.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(text.back());
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (text.ends_with("\xC2\x85")) return 2;
    if (text.ends_with("\xE2\x80\xA8") || text.ends_with("\xE2\x80\xA9")) return 3;
    return 0;
}

} // namespace

std::string_view trimmedLineBreaks(std::string_view text) {
    while (std::size_t n = leadingBreak(text)) text.remove_prefix(n);
    while (std::size_t n = trailingBreak(text)) text.remove_suffix(n);
    return text;
}

std::string debugDescription(std::string_view text) {
    return "\"" + escapedText(text, escapeBackslash | escapeQuotes) + "\"";
}

std::vector<std::string_view> splitAtSpaces(std::string_view text) {
    std::vector<std::string_view> words;
    for (;;) {
        std::size_t space = text.find(' ');
        words.push_back(text.substr(0, space));
        if (space == std::string_view::npos) return words;
        text.remove_prefix(space + 1);
    }
}
