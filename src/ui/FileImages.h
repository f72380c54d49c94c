#pragma once

#include <QIcon>
#include <QPixmap>

#include <optional>
#include <string_view>

/// One of the window's images by name ("file", "file-code", "caution", ...) at the size in
/// device-independent pixels, sharp on the screen's pixel ratio; a null pixmap for an unknown name.
QPixmap windowImage(std::string_view name, int size, qreal devicePixelRatio = 1.0);

/// One of the window's images by name as an icon, for buttons and menus; none for an unknown name.
std::optional<QIcon> windowIcon(std::string_view name);
