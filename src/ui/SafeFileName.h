#pragma once

#include <string>
#include <string_view>

/// The longest file name, in bytes, that the file systems of the desktop take.
inline constexpr std::size_t maximumFileNameLength = 255;

/// A name from a tree entry (written by any contributor) made fit to be one file in a folder of
/// ours: its last "/"-separated component, without NUL bytes, cut to maximumFileNameLength bytes
/// at a character boundary keeping a short extension; "Unknown" when nothing usable is left
/// (empty, "." or "..").
std::string safeFileName(std::string_view name);
