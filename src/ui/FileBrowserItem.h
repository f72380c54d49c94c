#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The kind of a file browser row, in this order; `loading` marks a row whose tree entry is not
/// loaded yet, and `binary` has an image but no entry is given it.
enum class FileType { loading, archive, binary, code, directory, image, pdf, text };

/// One row of the file browser, or one step of its path.
struct FileBrowserItem {
    /// The tree's or the blob's object id.
    std::string id;
    /// The entry's name; empty for a placeholder; the repository's name for the root step.
    std::string name;
    bool isDirectory = false;
    FileType fileType = FileType::text;

    bool operator==(const FileBrowserItem&) const = default;
};

/// Whether a tree entry's mode is that of a sub-tree.
bool isDirectoryMode(std::uint16_t mode);

/// The kind of a tree entry: directories first, then by the type of the name (source code; image
/// or audio and video; archive; PDF), text for everything else. Symbolic and submodule links are
/// files of their name's type.
FileType fileTypeOf(std::string_view name, std::uint16_t mode);

/// The name of the kind's image among the window's images.
std::string_view imageNameOf(FileType type);
