/*
 * Helpers for text and raw bytes: quoting by locale, strict decoding, dropping repeats,
 * bounds-checked reads and mapping file names to type identifiers. Quoting takes the message
 * locale, looks its marks up in a constant table and falls back to apostrophes. Decoding validates
 * the bytes, then copies them unchanged. FileTypeTable keeps a cache behind a mutex and fills it
 * on demand; utiForFileName shares one such table across the process.
 */
#include "Core/TextUtilities.h"

#include "Core/TextError.h"
#include "platform/uti/UTI.h"

#include <clocale>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace {

struct LanguageQuotes {
    std::string_view language; // "de", or "pt_PT" for a territory that differs
    std::string_view begin;
    std::string_view end;
};

// The primary quotation marks of common languages; territories listed before their language.
constexpr LanguageQuotes quotationTable[] = {
    {"de_CH", "«", "»"}, {"fr_CH", "«", "»"}, {"pt_PT", "«", "»"}, {"zh_TW", "「", "」"}, {"zh_HK", "「", "」"},
    {"en", "“", "”"},    {"de", "„", "“"},    {"fr", "«", "»"},    {"es", "«", "»"},      {"it", "«", "»"},
    {"pt", "“", "”"},    {"nl", "“", "”"},    {"sv", "”", "”"},    {"fi", "”", "”"},      {"da", "“", "”"},
    {"nb", "«", "»"},    {"nn", "«", "»"},    {"no", "«", "»"},    {"is", "„", "“"},      {"pl", "„", "”"},
    {"cs", "„", "“"},    {"sk", "„", "“"},    {"sl", "„", "“"},    {"hr", "„", "”"},      {"hu", "„", "”"},
    {"ro", "„", "”"},    {"bg", "„", "“"},    {"ru", "«", "»"},    {"uk", "«", "»"},      {"be", "«", "»"},
    {"el", "«", "»"},    {"tr", "“", "”"},    {"et", "„", "“"},    {"lt", "„", "“"},      {"lv", "“", "”"},
    {"ca", "«", "»"},    {"he", "”", "”"},    {"ar", "”", "“"},    {"fa", "«", "»"},      {"hi", "“", "”"},
    {"th", "“", "”"},    {"vi", "“", "”"},    {"id", "“", "”"},    {"ms", "“", "”"},      {"ja", "「", "」"},
    {"zh", "“", "”"},    {"ko", "“", "”"},
};

// Whether the locale's language (and territory, when the entry names one) match the entry.
bool matches(std::string_view language, std::string_view territory, std::string_view entry) {
    const auto separator = entry.find('_');
    // An entry without a territory serves the language everywhere: "de" matches de_AT, while
    // "de_CH" needs both parts equal.
    if (separator == std::string_view::npos) return language == entry;
    return language == entry.substr(0, separator) && territory == entry.substr(separator + 1);
}

// True when the bytes are well-formed UTF-8: shortest forms only, no surrogates, at most U+10FFFF.
bool isValidUTF8(ByteView bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
        // Leads 0xC0 and 0xC1 are left to the rejection below, as they could only spell values
        // under 0x80 in two bytes. Stray continuation bytes and leads above 0xF4 end there too.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // A smaller second byte would give a value under 0x800, which fits two bytes.
            if (lead == 0xE0) low = 0xA0;
            // ED A0 80 would be U+D800, the first surrogate.
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 8F BF BF would be U+FFFF, which fits three bytes.
            if (lead == 0xF0) low = 0x90;
            // F4 90 80 80 would be U+110000, one past the last code point.
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Must come before the trailing bytes are indexed; i is below the size here, so the
        // subtraction cannot wrap.
        if (bytes.size() - i < length) return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

void checkRead(ByteView bytes, std::size_t offset, std::size_t width) {
    // The offset is tested first so that the subtraction cannot wrap, and offset + width is
    // avoided because it could. In 10 bytes, a read of 4 at offset 7 finds 3 left and throws.
    if (offset > bytes.size() || bytes.size() - offset < width) {
        throw std::out_of_range("read of " + std::to_string(width) + " bytes at offset " + std::to_string(offset) +
                                " in a buffer of " + std::to_string(bytes.size()));
    }
}

} // namespace

std::string_view encodingDisplayName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::utf8:
        return "Unicode (UTF-8)";
    case TextEncoding::ascii:
        return "Western (ASCII)";
    }
    return "Unknown";
}

QuotationDelimiters quotationDelimiters(std::string_view localeName) {
    // language[_territory][.codeset][@modifier]
    const auto languageEnd = localeName.find_first_of("_.@");
    const std::string_view language = localeName.substr(0, languageEnd);
    std::string_view territory;
    // Only an underscore opens a territory: "de_CH.UTF-8" gives "de" and "CH", while "de.UTF-8"
    // leaves the territory empty.
    if (languageEnd != std::string_view::npos && localeName[languageEnd] == '_') {
        territory = localeName.substr(languageEnd + 1);
        territory = territory.substr(0, territory.find_first_of(".@"));
    }
    // The first match wins, so de_CH stops at its own entry before the plain "de" is reached.
    for (const auto& entry : quotationTable) {
        if (matches(language, territory, entry.language)) {
            return {std::string(entry.begin), std::string(entry.end)};
        }
    }
    return {};
}

std::string quoted(std::string_view text, const QuotationDelimiters& delimiters) {
    std::string result = delimiters.begin.value_or("'");
    result += text;
    result += delimiters.end.value_or("'");
    return result;
}

std::string quoted(std::string_view text) {
    // A null second argument queries the locale without changing it. Until the program sets one it
    // is "C", which has no table entry and so yields apostrophes.
    const char* name = std::setlocale(LC_MESSAGES, nullptr);
    return quoted(text, quotationDelimiters(name ? name : "C"));
}

std::string decodeText(ByteView bytes, TextEncoding encoding) {
    bool valid = true;
    switch (encoding) {
    case TextEncoding::utf8:
        valid = isValidUTF8(bytes);
        break;
    case TextEncoding::ascii:
        for (auto byte : bytes) valid = valid && byte < 0x80;
        break;
    }
    if (!valid) throw TextError(std::string(encodingDisplayName(encoding)) + " encoding error");
    return std::string(textView(bytes));
}

std::vector<std::string> uniqued(const std::vector<std::string>& texts) {
    std::vector<std::string> result;
    // The views point into texts, which stays put during the loop; views into result could dangle
    // when it reallocates.
    std::unordered_set<std::string_view> seen;
    for (const auto& text : texts) {
        if (seen.insert(text).second) result.push_back(text);
    }
    return result;
}

std::uint32_t uint32(ByteView bytes, std::size_t offset) {
    checkRead(bytes, offset, 4);
    std::uint32_t value;
    // memcpy works at any offset, where reading through a cast pointer would need an aligned
    // address.
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::uint8_t uint8(ByteView bytes, std::size_t offset) {
    checkRead(bytes, offset, 1);
    return bytes[offset];
}

// Seeds the empty extension, so names without a dot or ending in one never reach the lookup.
FileTypeTable::FileTypeTable(Lookup lookup) : lookup_(std::move(lookup)) { table_.emplace("", std::string(uti::data)); }

std::string FileTypeTable::identifier(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    // The last dot counts: "a.tar.gz" gives "gz", and ".profile" gives "profile". Case is kept, so
    // "TXT" and "txt" are separate entries.
    const std::string extension(dot == std::string_view::npos ? std::string_view() : fileName.substr(dot + 1));
    {
        std::lock_guard hold(mutex_);
        if (auto found = table_.find(extension); found != table_.end()) return found->second;
    }
    // Asked without the lock: two callers that miss at once get the same answer.
    std::string identifier = lookup_(extension).value_or(std::string(uti::data));
    // Replaced before it is stored, so later hits return plain text as well.
    if (identifier.starts_with(uti::dynamicPrefix)) identifier = uti::plainText;
    std::lock_guard hold(mutex_);
    // If another caller stored the extension meanwhile, emplace keeps that entry. The result is
    // therefore read from the table, not from the local, and copied while the lock is held.
    return table_.emplace(extension, std::move(identifier)).first->second;
}

std::string utiForFileName(std::string_view name) {
    // Built once on the first call, even when several threads arrive together.
    static FileTypeTable table(uti::preferredIdentifierForFilenameExtension);
    return table.identifier(name);
}
