#pragma once

#include <QWidget>

#include <set>
#include <string>

class QUrl;

/// A view that plays one audio or video file.
class MediaPlayerView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    /// Starts playing the file at once.
    virtual void play(const QUrl& file) = 0;

signals:
    /// The file cannot be played.
    void failed();
};

/// Makes the players of the previews and says which types they play. Tests use a fake: a real
/// player cannot run without a display and codecs.
class MediaPlayerFactory {
public:
    virtual ~MediaPlayerFactory() = default;
    /// The uniform type identifiers of the audio and video files the players can play.
    virtual std::set<std::string> playableTypes() const = 0;
    virtual MediaPlayerView* makePlayer(QWidget* parent) const = 0;
};
