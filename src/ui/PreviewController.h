#pragma once

#include "ui/kit/UIContext.h"

#include <QFrame>
#include <QImage>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ActionButton;
class EventDelegate;
class PreviewFiles;
class QLabel;
class QProgressBar;
struct Event;
struct PreviewContent;
struct PreviewText;

/// The preview of one file of the selected repository over the file browser: an image (a PDF's
/// first page), a player for sound and video, the text, or a caution image for anything else.
/// The blob is loaded on a worker, fetched first with a spinner when the cache lacks it.
class PreviewController : public QFrame {
    Q_OBJECT
public:
    PreviewController(const UIContext& context, QWidget* parent = nullptr);
    ~PreviewController() override;

    /// Set before the preview is presented.
    std::string filename;
    std::string blobID;
    /// The types shown as images and played, taken at creation.
    std::set<std::string> imageTypes;
    std::set<std::string> movieTypes;

    /// Shows the title and starts loading; registers for the bus's events. Run once, when presented.
    void load();
    /// Takes the preview away at once; nothing when it is gone already.
    void dismiss();
    bool isDismissed() const { return dismissed_; }

    void handle(const Event& event);

    /// The temporary files made for this preview so far.
    std::vector<std::filesystem::path> temporaryFiles() const;
    /// What keeps those files: it goes, and they with it, once the preview and its job are done.
    std::weak_ptr<const PreviewFiles> temporaryFileOwner() const { return files_; }

    QLabel* titleField() const { return titleField_; }
    QWidget* contentView() const { return contentView_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QLabel* cautionImageView() const { return cautionImageView_; }
    /// The image shown, once there is one.
    QLabel* imageView() const { return imageView_; }
    ActionButton* closeButton() const { return closeButton_; }

signals:
    /// The spinner started (true) or stopped (false).
    void busyChanged(bool busy);
    /// The content arrived and is shown.
    void contentShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showContent(PreviewContent content, QImage image);
    void showImage(const QImage& image);
    void showMovie(const std::filesystem::path& file);
    void showText(const PreviewText& text);
    void showCaution();
    void setBusy(bool busy);

    UIContext context_;
    QLabel* titleField_;
    ActionButton* closeButton_;
    QWidget* contentView_;
    QProgressBar* progressIndicator_;
    QLabel* cautionImageView_;
    QLabel* imageView_ = nullptr;
    QImage image_;
    std::shared_ptr<PreviewFiles> files_;
    std::shared_ptr<EventDelegate> receiver_;
    bool loaded_ = false;
    bool dismissed_ = false;
};
