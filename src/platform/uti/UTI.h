#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Uniform type identifiers: the identifier of a file name extension, and conformance
/// between identifiers along the type hierarchy.
namespace uti {

inline constexpr std::string_view item = "public.item";
inline constexpr std::string_view content = "public.content";
inline constexpr std::string_view data = "public.data";
inline constexpr std::string_view text = "public.text";
inline constexpr std::string_view plainText = "public.plain-text";
inline constexpr std::string_view sourceCode = "public.source-code";
inline constexpr std::string_view image = "public.image";
inline constexpr std::string_view audiovisualContent = "public.audiovisual-content";
inline constexpr std::string_view movie = "public.movie";
inline constexpr std::string_view audio = "public.audio";
inline constexpr std::string_view archive = "public.archive";
inline constexpr std::string_view pdf = "com.adobe.pdf";

/// Prefix of the identifiers made up for extensions the table does not know.
inline constexpr std::string_view dynamicPrefix = "dyn.";

/// The preferred identifier of a file name extension (without the dot; letter case does not
/// matter); a made-up "dyn." identifier for an unknown extension; none for the empty one.
std::optional<std::string> preferredIdentifierForFilenameExtension(std::string_view extension);

/// Whether the identifier is the other one or a descendant of it. Made-up identifiers
/// conform to data and item only.
bool conformsTo(std::string_view identifier, std::string_view other);

} // namespace uti
