/*
 * Looks up SVG images by name in the application's Qt resources and renders them at a given size
 * and pixel ratio.
 */
#include "ui/FileImages.h"

#include <QFile>
#include <QString>

QPixmap windowImage(std::string_view name, int size, qreal devicePixelRatio) {
    const std::optional<QIcon> icon = windowIcon(name);
    return icon ? icon->pixmap(QSize(size, size), devicePixelRatio) : QPixmap();
}

std::optional<QIcon> windowIcon(std::string_view name) {
    const QString path =
        QStringLiteral(":/images/") + QString::fromUtf8(name.data(), qsizetype(name.size())) + QStringLiteral(".svg");
    // A QIcon made from a missing file need not be null, so the file is checked first.
    if (!QFile::exists(path)) return std::nullopt;
    return QIcon(path);
}
