/*
 * Converts between pkt-line framing and text, in both directions. For reading, the length field is
 * parsed and bounded first, which tells the caller how many payload bytes to fetch and decode; for
 * writing, the payload is measured and prefixed with four hexadecimal digits. Lengths on the wire
 * include the header, while the sizes passed in and returned count the payload alone. The
 * functions share no state, and those returning string views point into the caller's text.
 */
#include "server/PktLine.h"

#include "Core/TextError.h"
#include "Core/TextUtilities.h"
#include "platform/text/EscapedText.h"
#include "server/Constants.h"

int parsePktLength(std::string_view field) {
    // Quotes the field as received, because digits may have lost its sign by then.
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
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            throw invalid();
        // Four digits reach at most ffff, 65535, which fits an int; 001f gives 1 * 16 + 15 = 31.
        value = value * 16 + digit;
    }
    if (negative) value = -value;
    if (value == 0) return 0;
    // The length counts its own 4 digits, so 1 to 4 announce no payload; negative values are
    // refused here too.
    if (value <= 4) throw invalid();
    return value;
}

std::optional<std::size_t> decodePktLength(ByteView field) {
    int length = parsePktLength(decodeText(field, TextEncoding::ascii));
    if (length == 0) return std::nullopt;
    // The parser leaves only lengths of 5 or more, so this cannot wrap: 0005 gives 1, and 1004
    // (4100) gives 4096, the largest size accepted.
    std::size_t payloadSize = static_cast<std::size_t>(length) - pktLengthSize;
    if (payloadSize > maxPktLineReadPayload) {
        throw TextError("Read size of " + std::to_string(payloadSize) + " exceeds maximum of " +
                        std::to_string(maxPktLineReadPayload));
    }
    return payloadSize;
}

std::string decodePktPayload(ByteView payload) {
    std::string text = decodeText(payload, TextEncoding::utf8);
    std::string_view trimmed = trimmedLineBreaks(text);
    if (trimmed.size() == text.size()) return text;
    // The trimmed view points into the local text, so it has to be copied before returning.
    return std::string(trimmed);
}

void appendPktLine(std::string_view text, Bytes& buffer) {
    // Compared before framing, so a text equal to the marker is never sent as an ordinary payload.
    if (text == flushPkt) {
        buffer.insert(buffer.end(), {'0', '0', '0', '0'});
        return;
    }
    if (text.size() > maxPktLineWritePayload) throw TextError("PktLine size exceeds limit");
    std::string length = pktLength(text.size() + pktLengthSize);
    buffer.insert(buffer.end(), length.begin(), length.end());
    buffer.insert(buffer.end(), text.begin(), text.end());
}

std::string pktLength(std::size_t length) {
    static constexpr char hex[] = "0123456789abcdef";
    // Each shift picks one hexadecimal digit, highest first: 65524 becomes fff4. Bits above the
    // sixteenth are dropped, so callers keep the length below 65536.
    return {hex[(length >> 12) & 15], hex[(length >> 8) & 15], hex[(length >> 4) & 15], hex[length & 15]};
}

std::array<std::uint8_t, sideBandHeaderSize> sideBandHeader(SideBand band, std::size_t size) {
    // The size excludes the header: 65515 + 5 = 65520 is written as fff0.
    std::string length = pktLength(size + sideBandHeaderSize);
    return {static_cast<std::uint8_t>(length[0]), static_cast<std::uint8_t>(length[1]),
            static_cast<std::uint8_t>(length[2]), static_cast<std::uint8_t>(length[3]),
            static_cast<std::uint8_t>(band)};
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

// Matches whole UTF-8 sequences, since removing only the last byte of a multi-byte break would
// leave broken text.
std::size_t trailingBreak(std::string_view text) {
    if (text.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(text.back());
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (text.ends_with("\xC2\x85")) return 2;
    if (text.ends_with("\xE2\x80\xA8") || text.ends_with("\xE2\x80\xA9")) return 3;
    return 0;
}

} // namespace

// Each round removes one break, so a closing CR LF takes two. Text made only of breaks is emptied
// by the first loop, and the second then stops at once.
std::string_view trimmedLineBreaks(std::string_view text) {
    while (std::size_t n = leadingBreak(text)) text.remove_prefix(n);
    while (std::size_t n = trailingBreak(text)) text.remove_suffix(n);
    return text;
}

std::string debugDescription(std::string_view text) {
    return "\"" + escapedText(text, escapeBackslash | escapeQuotes) + "\"";
}

// "a  b" gives "a", "" and "b"; an empty text gives one empty word, so the result is never empty.
// The words are valid only while the caller's text lives.
std::vector<std::string_view> splitAtSpaces(std::string_view text) {
    std::vector<std::string_view> words;
    for (;;) {
        std::size_t space = text.find(' ');
        words.push_back(text.substr(0, space));
        if (space == std::string_view::npos) return words;
        text.remove_prefix(space + 1);
    }
}
