#pragma once

#include <string>
#include <string_view>

/// What escapedText escapes beyond what always is.
enum EscapeExtras : unsigned {
    escapeNothingMore = 0,
    /// The backslash as \\, so that every escape reads back unambiguously.
    escapeBackslash = 1,
    /// " and ' as \" and \', for text shown between quotes.
    escapeQuotes = 2,
};

/// Text from outside made safe for one log line or message: control characters (C0, DEL, C1)
/// become \0 \t \n \r or \u{hex}, line and paragraph separators and bidirectional controls
/// \u{hex}, bytes that are no UTF-8 \x{hex}; UTF-8 letters of any script stay as they are.
std::string escapedText(std::string_view text, unsigned extras = escapeBackslash);
