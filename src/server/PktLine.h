#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// The largest pkt-line payload read: the receive buffer's size.
inline constexpr std::size_t maxPktLineReadPayload = 4096;
/// The largest pkt-line payload written (65524 bytes less the 4 length digits).
inline constexpr std::size_t maxPktLineWritePayload = 65520;
/// Largest band-1 payloads: the protocol's packet limits less 4 length digits and the band byte.
inline constexpr std::size_t sideBand64kDataLimit = 65515;
inline constexpr std::size_t sideBandDataLimit = 995;

/// The number of a 4-character length field, 0 for a flush-pkt; refuses 1 to 4, negatives and non-numbers.
int parsePktLength(std::string_view field);

/// The 4 lower-case hexadecimal digits of a length below 65536.
std::string pktLength(std::size_t length);

/// The text without line-break characters (U+000A to U+000D, U+0085, U+2028, U+2029) at either end.
std::string_view trimmedLineBreaks(std::string_view text);

/// The text in double quotes with quotes, backslashes and control characters escaped, as logs show it.
std::string debugDescription(std::string_view text);

/// The words of a protocol line split at every single space; empty words count, so that
/// doubled spaces stay visible to the parsers.
std::vector<std::string_view> splitAtSpaces(std::string_view text);
