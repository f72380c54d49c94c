/*
 * Classifies a tree entry by its mode and name and maps the resulting kind to an image name.
 */
#include "ui/FileBrowserItem.h"

#include "Core/TextUtilities.h"
#include "platform/uti/UTI.h"

#include <sys/stat.h>

// Compares the whole file type field, not one bit: octal 040000 matches, while 0160000 (a
// submodule) contains that bit but differs and counts as a file.
bool isDirectoryMode(std::uint16_t mode) { return (mode & S_IFMT) == S_IFDIR; }

FileType fileTypeOf(std::string_view name, std::uint16_t mode) {
    // Comes first so that a directory named like a file, such as images.zip, is not classed by its
    // extension.
    if (isDirectoryMode(mode)) return FileType::directory;
    const std::string type = utiForFileName(name);
    if (uti::conformsTo(type, uti::sourceCode)) return FileType::code;
    if (uti::conformsTo(type, uti::image)) return FileType::image;
    if (uti::conformsTo(type, uti::audiovisualContent)) return FileType::image;
    if (uti::conformsTo(type, uti::archive)) return FileType::archive;
    if (uti::conformsTo(type, uti::pdf)) return FileType::pdf;
    return FileType::text;
}

std::string_view imageNameOf(FileType type) {
    switch (type) {
    case FileType::archive:
        return "file-zip";
    case FileType::binary:
        return "file-binary";
    case FileType::code:
        return "file-code";
    case FileType::directory:
        return "file-directory";
    case FileType::image:
        return "file-media";
    case FileType::pdf:
        return "file-pdf";
    case FileType::text:
    case FileType::loading:
        break;
    }
    return "file";
}
