#include "Core/CommitSignature.h"

#include "Core/ObjectText.h"
#include "Core/TextError.h"

#include <charconv>
#include <cmath>

namespace {

constexpr const char* invalidEmailMessage = "Invalid email in commit object";

// The text without its last UTF-8 character.
std::string_view dropLastCharacter(std::string_view text) {
    if (text.empty()) return text;
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end);
}

// Seconds as a finite decimal number (fractions and exponents read, "inf" and "nan" not).
std::optional<double> readSeconds(std::string_view text) {
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)) {
        return std::nullopt;
    }
    return seconds;
}

} // namespace

// Git's form: "name <email> seconds zone".
CommitSignature::CommitSignature(std::string_view line) {
    std::size_t open = line.find('<');
    std::size_t close = line.find('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        throw TextError(invalidEmailMessage);
    }
    name = dropLastCharacter(line.substr(0, open));
    email = line.substr(open + 1, close - open - 1);

    // The rest starts after ">" and the one character that follows it.
    std::string_view rest;
    std::size_t afterClose = close + 1;
    if (afterClose < line.size()) rest = line.substr(afterClose + utf8CharacterLength(line, afterClose));
    std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return;
    if (auto seconds = readSeconds(rest.substr(0, space))) {
        timestamp = Timestamp(std::chrono::duration<double>(*seconds));
    }
}
