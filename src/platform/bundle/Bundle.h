#pragma once

#include <filesystem>
#include <optional>
#include <string>

/// The application bundle: identifier, short version and resources.
namespace bundle {

/// The reverse-DNS identifier of the application.
const std::string& identifier();

/// The short version string, from the project version.
std::optional<std::string> shortVersion();

/// The folder that holds the application's resources.
std::filesystem::path resourceDirectory();

/// A resource file by name and extension, e.g. ("icon", "tiff").
std::filesystem::path resourcePath(const std::string& name, const std::string& extension);

} // namespace bundle
