#pragma once

#include <string>
#include <string_view>

/// The git:// URL of the loopback host with the root path: "git://localhost/".
/// Made once on first use; safe when several threads use it first at once.
const std::string& gitBaseURL();

/// The URL with one path component added: a "/" is put between them when the URL does not end
/// with one, and every byte that a URL path cannot hold is percent-escaped (a "/" in the component
/// is kept).
std::string appendingPathComponent(std::string_view url, std::string_view component);
