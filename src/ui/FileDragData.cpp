/*
 * Offers a single format and defers the file's path until the data is asked for, when retrieveData
 * blocks on the shared staging.
 */
#include "ui/FileDragData.h"

#include "ui/FileStaging.h"

#include <QUrl>

namespace {

const QString uriListType = QStringLiteral("text/uri-list");

} // namespace

FileDragData::FileDragData(std::shared_ptr<FileStaging> staging, std::chrono::milliseconds wait)
    : staging_(std::move(staging)),
      wait_(wait) {}

FileDragData::~FileDragData() = default;

QStringList FileDragData::formats() const { return {uriListType}; }

bool FileDragData::hasFormat(const QString& mimeType) const { return mimeType == uriListType; }

QVariant FileDragData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType != uriListType) return {};
    const auto file = staging_->waitForFile(wait_);
    if (!file) return {};
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file->string()));
    // Text requests get the encoded URL as a line of the list, ended by CR LF; other types get a
    // list of URLs.
    if (type.id() == QMetaType::QByteArray || type.id() == QMetaType::QString) return url.toEncoded() + "\r\n";
    return QVariantList{url};
}
