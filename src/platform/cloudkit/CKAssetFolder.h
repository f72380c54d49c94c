#pragma once

#include "platform/cloudkit/CKRecord.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

/// The cloud's asset files. Each file is named by the SHA-256 of its content (64 lower-case hex
/// digits) and lies in a folder named by the first two digits; it appears whole under that name
/// or not at all, and is never changed, so two writers of the same content meet at the same file.
/// Files leave only through `remove`, which the store calls for files no record uses.
class CKAssetFolder {
public:
    explicit CKAssetFolder(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    /// Whether the text has the form of an asset file's name.
    static bool isAssetName(const std::string& name);
    /// Where the file of that name lies (whether or not it exists).
    std::filesystem::path path(const std::string& name) const;
    /// The asset of a stored name; an asset without file when the name has not the form or its file is gone.
    std::shared_ptr<CKAsset> asset(const std::string& name) const;
    /// The asset of a name whose file is known to be in place.
    std::shared_ptr<CKAsset> assetInPlace(const std::string& name) const;

    /// Copies the asset's file in under its content name and gives the name; a file of this folder
    /// is taken as it is. Throws CKError: assetFileNotFound for a source that cannot be read,
    /// quotaExceeded when the disk is full, networkFailure for other write failures.
    std::string store(const CKAsset& asset) const;

    /// Writes content that another machine stored under that name, after checking that the name is
    /// its SHA-256; throws CKError (assetFileModified for content of another name).
    void storeContent(const std::string& name, std::span<const std::uint8_t> content) const;
    /// The same for content that comes in pieces, each given by `nextPiece` and used before the next
    /// call, an empty piece at the end; only one piece is held at a time.
    void storeContent(const std::string& name, const std::function<std::span<const std::uint8_t>()>& nextPiece) const;

    /// Removes the file of that name; a name without the form touches nothing.
    void remove(const std::string& name) const;

private:
    std::filesystem::path root_;
};
