#pragma once

#include "Core/Object.h"
#include "ui/PreviewController.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

#include <memory>
#include <string>

/// A preview of a file of the given content in a window of its own, as the file browser makes it.
inline std::unique_ptr<PreviewController> makePreview(FakeUIEnvironment& environment, const std::string& name,
                                                      const Object& blob) {
    auto preview = std::make_unique<PreviewController>(environment.context());
    preview->filename = name;
    preview->blobID = blob.id;
    preview->resize(480, 360);
    preview->show();
    preview->load();
    return preview;
}

/// Waits until the preview shows what it loaded.
inline bool waitForContent(PreviewController& preview) {
    bool shown = false;
    QObject::connect(&preview, &PreviewController::contentShown, &preview, [&shown] { shown = true; });
    return QTest::qWaitFor([&] { return shown; }, 10000);
}

inline Object blobOf(const QByteArray& bytes) {
    return Object(ObjectType::blob, Bytes(bytes.begin(), bytes.end()));
}

inline QByteArray pngBytes(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A one-page PDF with a filled square, written by Qt's own PDF writer.
inline QByteArray pdfBytes() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A6));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 600, 600), QColor(200, 30, 30));
        painter.drawText(QPoint(100, 900), QStringLiteral("Vorlane"));
    }
    return bytes;
}
