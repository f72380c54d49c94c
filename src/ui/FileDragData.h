#pragma once

#include <QMimeData>

#include <chrono>
#include <memory>

class FileStaging;

/// The data of a file dragged out of the file browser: a "text/uri-list" of the one staged
/// file, given when the drop target asks. The target's request waits a bounded time for the
/// staging's write; a file not ready by then, or not written, gives an empty list.
class FileDragData : public QMimeData {
    Q_OBJECT
public:
    /// How long a drop target's request waits for the file; targets give up after a few seconds.
    static constexpr std::chrono::milliseconds defaultWait{4000};

    explicit FileDragData(std::shared_ptr<FileStaging> staging, std::chrono::milliseconds wait = defaultWait);
    ~FileDragData() override;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::shared_ptr<FileStaging> staging_;
    std::chrono::milliseconds wait_;
};
