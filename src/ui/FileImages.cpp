#include "ui/FileImages.h"

#include <QIcon>
#include <QString>

QPixmap windowImage(std::string_view name, int size, qreal devicePixelRatio) {
    const QString path = QStringLiteral(":/images/") + QString::fromUtf8(name.data(), qsizetype(name.size())) +
                         QStringLiteral(".svg");
    return QIcon(path).pixmap(QSize(size, size), devicePixelRatio);
}
