#include "ui/PreviewImage.h"

#include "platform/uti/UTI.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>

namespace {

/// A first page is drawn at twice its size in points (72 per inch), up to this many pixels a side.
constexpr double pdfScale = 2.0;
constexpr double largestPdfSide = 2400;

QImage firstPdfPage(ByteView bytes) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) return {};
    const QSizeF points = document.pagePointSize(0);
    if (points.isEmpty()) return {};
    const double scale = std::min(pdfScale, largestPdfSide / std::max(points.width(), points.height()));
    const QSize pixels(int(std::lround(points.width() * scale)), int(std::lround(points.height() * scale)));
    QImage page = document.render(0, pixels);
    if (page.isNull()) return {};
    // Pages are drawn on nothing; paper is white, with an edge to tell it from the background.
    QImage paper(page.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, page);
    painter.setPen(QColor(0, 0, 0, 60));
    painter.drawRect(paper.rect().adjusted(0, 0, -1, -1));
    return paper;
}

} // namespace

std::set<std::string> previewImageTypes() {
    // The image plugins are found once, when the first reader asks.
    static const std::set<std::string> types = [] {
        std::set<std::string> found{std::string(uti::pdf)};
        for (const QByteArray& format : QImageReader::supportedImageFormats()) {
            const auto identifier = uti::preferredIdentifierForFilenameExtension(format.toStdString());
            if (identifier && uti::conformsTo(*identifier, uti::image)) found.insert(*identifier);
        }
        return found;
    }();
    return types;
}

QImage decodePreviewImage(ByteView bytes, std::string_view type) {
    if (uti::conformsTo(type, uti::pdf)) return firstPdfPage(bytes);
    return QImage::fromData(bytes.data(), int(std::min<std::size_t>(bytes.size(), std::size_t(INT32_MAX))));
}
