#pragma once

#include "Core/Bytes.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// The text encodings the system decodes.
enum class TextEncoding { utf8, ascii };

/// The platform's display name of the encoding: "Unicode (UTF-8)", "Western (ASCII)".
std::string_view encodingDisplayName(TextEncoding encoding);

/// A locale's quotation delimiters; either may be missing.
struct QuotationDelimiters {
    std::optional<std::string> begin;
    std::optional<std::string> end;
};

/// The quotation delimiters of a locale named as setlocale names it ("de_DE.UTF-8");
/// none for the C and POSIX locales and for languages the table lacks.
QuotationDelimiters quotationDelimiters(std::string_view localeName);

/// The text between the delimiters, an apostrophe standing in for each one that is missing.
std::string quoted(std::string_view text, const QuotationDelimiters& delimiters);

/// The text between the quotation delimiters of the process's message locale.
std::string quoted(std::string_view text);

/// The text of the bytes; throws TextError "<display name> encoding error" when invalid.
std::string decodeText(ByteView bytes, TextEncoding encoding);

/// The list without repeats: first occurrences stay, in order.
std::vector<std::string> uniqued(const std::vector<std::string>& texts);

/// The 4 bytes at the offset as a number in machine (little-endian) order, no conversion.
/// A read past the end is a programming error and throws std::out_of_range.
std::uint32_t uint32(ByteView bytes, std::size_t offset);

/// The byte at the offset; std::out_of_range past the end.
std::uint8_t uint8(ByteView bytes, std::size_t offset);

/// Extension -> type identifier, filled from a lookup on first use of each extension.
class FileTypeTable {
public:
    using Lookup = std::function<std::optional<std::string>(std::string_view extension)>;

    explicit FileTypeTable(Lookup lookup);

    /// The identifier of the file name by its extension (the text after the last ".").
    std::string identifier(std::string_view fileName);

private:
    Lookup lookup_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> table_;
};

/// The uniform type identifier of a file name, by its extension; never fails. Extensions that
/// the type table does not know are treated as plain text.
std::string utiForFileName(std::string_view name);
