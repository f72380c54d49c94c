#pragma once

#include "Core/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

/// The bytes of a pkt-line's length field.
inline constexpr std::size_t pktLengthSize = 4;

/// The payload size that a pkt-line's 4-byte length field announces, none for a flush-pkt.
/// Throws the field's ASCII error, "Invalid pkt-len: " with the field, and "Read size of "
/// with the size and " exceeds maximum of 4096" for a payload longer than a reader takes.
std::optional<std::size_t> decodePktLength(ByteView field);

/// A pkt-line's payload as read: UTF-8 text without line breaks at its ends; throws the UTF-8 error.
std::string decodePktPayload(ByteView payload);

/// Appends one pkt-line (or "0000" for flushPkt) to the buffer; throws "PktLine size exceeds limit".
void appendPktLine(std::string_view text, Bytes& buffer);

/// The side-band channels: pack data, progress text, an error text for the client.
enum class SideBand : std::uint8_t { data = 1, progress = 2, error = 3 };

/// The bytes of a side-band packet's header: the 4 length digits and the band.
inline constexpr std::size_t sideBandHeaderSize = 5;

/// The header of a side-band packet that carries size bytes on the band.
std::array<std::uint8_t, sideBandHeaderSize> sideBandHeader(SideBand band, std::size_t size);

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
