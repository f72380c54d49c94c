/*
 * Checks a ref name by cutting what follows "refs/" at each slash and testing the pieces one by
 * one, so the rules for a component hold at every level.
 */
#include "server/RefName.h"

#include <cstddef>

namespace {

constexpr std::string_view refsPrefix = "refs/";
constexpr std::string_view lockSuffix = ".lock";
constexpr std::string_view forbiddenCharacters = " ~^:?*[\\";

// Unsigned, so that bytes from 0x80 up, as in UTF-8 names, pass the range test instead of
// comparing as negative.
bool isValidCharacter(unsigned char c) {
    return c >= 0x20 && c != 0x7F && forbiddenCharacters.find(static_cast<char>(c)) == std::string_view::npos;
}

bool isValidComponent(std::string_view component) {
    // An empty component is how "//" and a trailing "/" show up here.
    if (component.empty() || component.front() == '.' || component.ends_with(lockSuffix)) return false;
    char previous = 0;
    for (char c : component) {
        if (!isValidCharacter(static_cast<unsigned char>(c))) return false;
        if ((previous == '.' && c == '.') || (previous == '@' && c == '{')) return false;
        previous = c;
    }
    return true;
}

} // namespace

bool isValidRefName(std::string_view name) {
    if (!name.starts_with(refsPrefix) || name.ends_with('.')) return false;
    std::size_t levels = 0;
    // Counts the slashes after the prefix: "refs/heads/main" leaves "heads/main", so levels ends
    // at 1.
    for (std::string_view rest = name.substr(refsPrefix.size());; ++levels) {
        std::size_t slash = rest.find('/');
        if (!isValidComponent(rest.substr(0, slash))) return false;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // "refs/name" alone is one level: git refuses it too.
    return levels >= 1;
}
