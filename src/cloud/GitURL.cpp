#include "cloud/GitURL.h"

namespace {

/// Letters, digits and the punctuation that a URL path holds unescaped.
bool allowedInPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!$&'()*+,-./:;=@_~").find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

const std::string& gitBaseURL() {
    // Never destroyed: back-end threads may still build URLs while the process exits.
    static const std::string& url = *new std::string("git://localhost/");
    return url;
}

std::string appendingPathComponent(std::string_view url, std::string_view component) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result(url);
    if (result.empty() || result.back() != '/') result += '/';
    for (unsigned char c : component) {
        if (allowedInPath(c)) {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += digits[c >> 4];
            result += digits[c & 15];
        }
    }
    return result;
}
