#include "ui/kit/MultimediaPlayerFactory.h"

#include "platform/uti/UTI.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QHBoxLayout>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMimeType>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

class MultimediaPlayerView final : public MediaPlayerView {
public:
    explicit MultimediaPlayerView(QWidget* parent)
        : MediaPlayerView(parent),
          player_(new QMediaPlayer(this)),
          video_(new QVideoWidget(this)),
          playPause_(new QToolButton(this)),
          position_(new QSlider(Qt::Horizontal, this)),
          fullScreen_(new QToolButton(this)) {
        // Qt 6.4's FFmpeg back end crashes writing sound when the machine has no output for it.
        if (!QMediaDevices::defaultAudioOutput().isNull()) player_->setAudioOutput(new QAudioOutput(player_));
        player_->setVideoOutput(video_);
        video_->setAspectRatioMode(Qt::KeepAspectRatio);

        playPause_->setAutoRaise(true);
        playPause_->setToolTip(tr("Play or pause"));
        fullScreen_->setAutoRaise(true);
        fullScreen_->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
        fullScreen_->setToolTip(tr("Full screen"));
        fullScreen_->setCheckable(true);
        position_->setRange(0, 0);

        auto* controls = new QHBoxLayout;
        controls->setContentsMargins(6, 2, 6, 2);
        controls->addWidget(playPause_);
        controls->addWidget(position_, 1);
        controls->addWidget(fullScreen_);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(video_, 1);
        layout->addLayout(controls);

        connect(playPause_, &QToolButton::clicked, this, [this] {
            if (player_->playbackState() == QMediaPlayer::PlayingState)
                player_->pause();
            else
                player_->play();
        });
        connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { showPlaybackState(); });
        connect(player_, &QMediaPlayer::durationChanged, this,
                [this](qint64 duration) { position_->setRange(0, int(duration)); });
        connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
            if (!position_->isSliderDown()) position_->setValue(int(position));
        });
        connect(position_, &QSlider::sliderMoved, player_, &QMediaPlayer::setPosition);
        connect(fullScreen_, &QToolButton::toggled, video_, &QVideoWidget::setFullScreen);
        connect(video_, &QVideoWidget::fullScreenChanged, fullScreen_, &QToolButton::setChecked);
        connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (error != QMediaPlayer::NoError) emit failed();
        });
        showPlaybackState();
    }

    void play(const QUrl& file) override {
        player_->setSource(file);
        player_->play();
    }

private:
    void showPlaybackState() {
        const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
        playPause_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    }

    QMediaPlayer* player_;
    QVideoWidget* video_;
    QToolButton* playPause_;
    QSlider* position_;
    QToolButton* fullScreen_;
};

} // namespace

void chooseMediaBackend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

std::set<std::string> MultimediaPlayerFactory::playableTypes() const {
    std::call_once(asked_, [this] {
        for (const QMediaFormat::FileFormat format : QMediaFormat().supportedFileFormats(QMediaFormat::Decode)) {
            for (const QString& suffix : QMediaFormat(format).mimeType().suffixes()) {
                const auto identifier = uti::preferredIdentifierForFilenameExtension(suffix.toStdString());
                if (identifier && uti::conformsTo(*identifier, uti::audiovisualContent)) types_.insert(*identifier);
            }
        }
    });
    return types_;
}

MediaPlayerView* MultimediaPlayerFactory::makePlayer(QWidget* parent) const { return new MultimediaPlayerView(parent); }
