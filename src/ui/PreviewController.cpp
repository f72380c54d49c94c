/*
 * Builds the title bar, content area, hidden caution and spinner up front, then loads one blob on
 * a worker queue and shows the result on the main queue. load() hands the job copies and shared
 * pointers, and results come back through a QPointer, so widgets are touched on the main queue
 * only. showContent() picks the view by the kind of content, with the caution as the way out for
 * an undecodable image, and then emits contentShown. The loaded_ and dismissed_ flags let load()
 * and dismiss() each take effect once.
 */
#include "ui/PreviewController.h"

#include "Store.h"
#include "platform/dispatch/DispatchQueue.h"
#include "ui/FileImages.h"
#include "ui/PreviewAnimator.h"
#include "ui/PreviewContent.h"
#include "ui/PreviewImage.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/BusyIndicator.h"
#include "ui/kit/ByteCountFormatter.h"
#include "ui/kit/EventClosure.h"
#include "ui/kit/MediaPlayerFactory.h"
#include "ui/kit/PinnedSubview.h"
#include "ui/kit/PlainText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int cautionSize = 96;

/// A label whose image is scaled down to fit, keeping its proportions.
QLabel* makeImageView(QWidget* parent) {
    auto* view = new QLabel(parent);
    view->setAlignment(Qt::AlignCenter);
    // The tiny minimum and the Ignored policy keep the pixmap's own size out of the layout;
    // otherwise a large image would stop the view from shrinking.
    view->setMinimumSize(1, 1);
    view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return view;
}

// Works in device pixels: a 300 by 200 view at ratio 2 gives a box of 600 by 400, so a 1200 by 400
// image is scaled to 600 by 200 and then drawn 300 by 100. An image that fits the box both ways
// keeps its size and is not enlarged.
QPixmap fitted(const QImage& image, QSize size, qreal ratio) {
    const QSize pixels = size * ratio;
    QPixmap pixmap = QPixmap::fromImage(image.width() > pixels.width() || image.height() > pixels.height()
                                            ? image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                            : image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace

// The movie types come from the parameter, not from context_, because the public sets are
// declared, and so initialised, before that member.
PreviewController::PreviewController(const UIContext& context, QWidget* parent)
    : QFrame(parent),
      imageTypes(previewImageTypes()),
      movieTypes(context.mediaPlayers.playableTypes()),
      context_(context),
      titleField_(makePlainLabel({}, this)),
      closeButton_(new ActionButton(this)),
      contentView_(new QWidget(this)),
      progressIndicator_(makeBusyIndicator({120, 10}, this)),
      cautionImageView_(new QLabel(this)),
      files_(std::make_shared<PreviewFiles>()) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    titleField_->setAlignment(Qt::AlignCenter);
    // Ignored keeps a long filename from widening the preview to the label's size hint.
    titleField_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = titleField_->font();
    bold.setBold(true);
    titleField_->setFont(bold);
    closeButton_->setTitle(tr("Close"));
    closeButton_->setFlat(true);
    closeButton_->buttonAction = [this] { dismiss(); };

    progressIndicator_->hide();
    cautionImageView_->setAlignment(Qt::AlignCenter);
    cautionImageView_->setPixmap(windowImage("caution", cautionSize, devicePixelRatioF()));

    auto* title = new QHBoxLayout;
    title->setContentsMargins(8, 4, 4, 4);
    // Balances the close button on the other side, so that the title sits about the middle of the
    // bar.
    title->addSpacing(closeButton_->sizeHint().width());
    title->addWidget(titleField_, 1);
    title->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(title);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
    layout->addWidget(contentView_, 1);
    // Spinner and caution lie over the content, in its middle.
    addPinnedSubview(*contentView_, *cautionImageView_);
    cautionImageView_->hide();
    // The spinner is a child of the frame, not of contentView_, so content added there later stays
    // beneath it.
    progressIndicator_->raise();
}

PreviewController::~PreviewController() {
    // A running presentation ends while this is still whole.
    for (auto* group : findChildren<AnimationGroup*>()) group->stop();
}

void PreviewController::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const QRect content = contentView_->geometry();
    // No layout holds the spinner, so it is centred by hand; both positions are in the frame's
    // coordinates.
    progressIndicator_->move(content.center() -
                             QPoint(progressIndicator_->width() / 2, progressIndicator_->height() / 2));
    // Scaled anew from the full image rather than from the last pixmap, so shrinking and growing
    // again loses no detail.
    if (imageView_ && !image_.isNull()) imageView_->setPixmap(fitted(image_, imageView_->size(), devicePixelRatioF()));
}

void PreviewController::load() {
    if (loaded_) return;
    loaded_ = true;
    cautionImageView_->hide();
    setPlainText(*titleField_, qtText(filename));
    titleField_->setToolTip(toolTipText(qtText(filename)));
    receiver_ = EventClosure::registered(context_.state, *this, [this](const Event& event) { handle(event); });

    // The request and the captures below are taken on the caller's thread; the worker reads
    // neither context_ nor the members.
    PreviewRequest request{blobID, filename, imageTypes, movieTypes};
    // Becomes null when the widget is destroyed. The worker only passes it on; it is tested and
    // used on the main queue.
    QPointer<PreviewController> view(this);
    // The job keeps what it uses, so a preview closed during a fetch lets it end off screen.
    DispatchQueue::global(QualityOfService::userInteractive)
        .async([request = std::move(request), view, store = context_.store, fetch = context_.state.objectFetch(),
                repository = context_.state.selectedRepository(), files = files_] {
            const auto busy = [view](bool on) {
                DispatchQueue::main().async([view, on] {
                    if (view) view->setBusy(on);
                });
            };
            PreviewContent content = loadPreviewContent(request, *store, fetch, *repository, *files, busy);
            QImage image;
            if (content.kind == PreviewContent::Kind::image) {
                // Decoding here keeps the main queue free. Only the image is shown, so the encoded
                // bytes are dropped before the result is passed on.
                image = decodePreviewImage(content.data, content.type);
                content.data = {};
            }
            // Mutable, so that content and image can be moved out of the closure. A dismissed
            // preview may still exist when the job ends, hence both tests.
            DispatchQueue::main().async([view, content = std::move(content), image = std::move(image)]() mutable {
                if (view && !view->isDismissed()) view->showContent(std::move(content), std::move(image));
            });
        });
}

void PreviewController::dismiss() {
    if (dismissed_) return;
    // Set before the animations are stopped, so that a call coming back here from one of them
    // returns at the guard.
    dismissed_ = true;
    for (auto* group : findChildren<AnimationGroup*>()) group->stop();
    sharedPreviewAnimator().dismiss(*this);
}

void PreviewController::handle(const Event& event) {
    // The blob was loaded from the repository selected at that time, so a new selection takes the
    // preview away.
    if (event.get<Event::RepositorySelected>()) dismiss();
}

std::vector<std::filesystem::path> PreviewController::temporaryFiles() const { return files_->files(); }

void PreviewController::setBusy(bool busy) {
    progressIndicator_->setVisible(busy);
    emit busyChanged(busy);
}

void PreviewController::showContent(PreviewContent content, QImage image) {
    switch (content.kind) {
    case PreviewContent::Kind::image:
        // The type came from the file's name alone, so the bytes may still fail to decode.
        if (image.isNull())
            showCaution();
        else
            showImage(image);
        break;
    case PreviewContent::Kind::movie:
        showMovie(content.file);
        break;
    case PreviewContent::Kind::text:
        showText(content.text);
        break;
    case PreviewContent::Kind::caution:
        showCaution();
        break;
    }
    emit contentShown();
}

void PreviewController::showImage(const QImage& image) {
    image_ = image;
    imageView_ = makeImageView(contentView_);
    addPinnedSubview(*contentView_, *imageView_);
    // The size is read after pinning; resizeEvent() fits the image again when the frame changes
    // size.
    imageView_->setPixmap(fitted(image_, imageView_->size(), devicePixelRatioF()));
}

void PreviewController::showMovie(const std::filesystem::path& file) {
    MediaPlayerView* player = context_.mediaPlayers.makePlayer(contentView_);
    // Connected before play(), so that a failure reported at once is caught too.
    connect(player, &MediaPlayerView::failed, this, [this, player] {
        player->hide();
        showCaution();
    });
    addPinnedSubview(*contentView_, *player);
    player->play(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

void PreviewController::showText(const PreviewText& text) {
    auto* page = new QWidget(contentView_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new QPlainTextEdit(page);
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->document()->setDocumentMargin(8);
    view->setPlainText(text.text);
    layout->addWidget(view, 1);
    // With the default limit of 4194304 bytes, a text of 5242880 bytes is cut and gets the notice;
    // one of 4194304 bytes does not.
    if (text.isCut()) {
        auto* cut = makePlainLabel(
            tr("Only the first %1 of this %2 file are shown.")
                .arg(fileByteCount(std::int64_t(text.shownBytes)), fileByteCount(std::int64_t(text.totalBytes))),
            page);
        cut->setObjectName(QStringLiteral("cutNotice"));
        cut->setContentsMargins(8, 4, 8, 4);
        layout->addWidget(cut);
    }
    addPinnedSubview(*contentView_, *page);
}

void PreviewController::showCaution() {
    // Content added since the constructor lies above the caution, so showing it alone could leave
    // it covered.
    cautionImageView_->show();
    cautionImageView_->raise();
}
