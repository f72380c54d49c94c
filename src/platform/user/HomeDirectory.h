#pragma once

#include <filesystem>
#include <optional>

/// The user's home directory: $HOME when it is set and not empty, else the home directory of the
/// process's user in the user database; none when neither names one.
std::optional<std::filesystem::path> homeDirectory();
