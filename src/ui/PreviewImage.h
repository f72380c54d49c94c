#pragma once

#include "Core/Bytes.h"

#include <QImage>

#include <set>
#include <string>
#include <string_view>

/// The type identifiers of the files a preview shows as an image: every format Qt's image
/// readers know, and PDF, whose first page is drawn.
std::set<std::string> previewImageTypes();

/// The image of the bytes of a file of the type (a PDF's first page); a null image when the bytes
/// are no such image. Safe on a worker.
QImage decodePreviewImage(ByteView bytes, std::string_view type);
