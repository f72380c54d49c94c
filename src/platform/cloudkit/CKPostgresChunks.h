#pragma once

// Asset content larger than one chunk, kept on a PostgreSQL server as numbered rows of
// asset_chunks and moved one chunk at a time, so that neither side holds a large file whole.

#include "platform/cloudkit/CKAssetFolder.h"
#include "platform/cloudkit/CKConnection.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

/// The most bytes of content one row holds; larger content is cut into chunks of this size.
inline constexpr std::size_t assetChunkBytes = 4 << 20;

/// Sends the file's content as chunks, then the asset's row naming how many, inside the caller's
/// transaction: other sessions see the asset only once all of it is there. Throws CKError
/// (assetFileNotFound for a file that cannot be read).
void uploadAssetInChunks(CKConnection& connection, const std::string& name, const std::filesystem::path& file);

/// Writes the asset of that many chunks into the folder, reading one chunk at a time, checked
/// against its name (its SHA-256) before the file gets it. Throws CKError (assetFileModified for
/// content of another name or a chunk missing).
void downloadAssetInChunks(CKConnection& connection, const CKAssetFolder& folder, const std::string& name,
                           std::int64_t chunks);
