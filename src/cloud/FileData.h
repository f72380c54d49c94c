#pragma once

#include "Core/Bytes.h"

#include <filesystem>

/// The whole content of the file; throws std::filesystem::filesystem_error.
Bytes readFileData(const std::filesystem::path& file);

/// Writes the bytes as the whole content of the file; throws std::filesystem::filesystem_error.
void writeFileData(const std::filesystem::path& file, ByteView data);
