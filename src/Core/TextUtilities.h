#pragma once

#include "Core/Bytes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The text encodings the system decodes.
enum class TextEncoding { utf8, ascii };

/// The platform's display name of the encoding: "Unicode (UTF-8)", "Western (ASCII)".
std::string_view encodingDisplayName(TextEncoding encoding);

/// The text between the current locale's quotation delimiters ("'" for any the locale lacks).
std::string quoted(std::string_view text);

/// The text of the bytes; throws TextError "<display name> encoding error" when invalid.
std::string decodeText(ByteView bytes, TextEncoding encoding);

/// The list without repeats: first occurrences stay, in order.
std::vector<std::string> uniqued(const std::vector<std::string>& texts);

/// The 4 bytes at the offset as a number in machine (little-endian) order, no conversion.
std::uint32_t uint32(ByteView bytes, std::size_t offset);

/// The byte at the offset.
std::uint8_t uint8(ByteView bytes, std::size_t offset);

/// The uniform type identifier of a file name, by its extension; never fails.
std::string utiForFileName(std::string_view name);
