#pragma once

#include "ui/kit/MediaPlayerFactory.h"

#include <mutex>

/// Chooses Qt Multimedia's FFmpeg back end unless QT_MEDIA_BACKEND names another. Call it before
/// the QApplication is made: the default GStreamer back end crashes without its plugins.
void chooseMediaBackend();

/// Players of Qt Multimedia: a video surface (black for sound) with play/pause, position and
/// full screen controls.
class MultimediaPlayerFactory final : public MediaPlayerFactory {
public:
    /// Asks the media back end once, on first use.
    std::set<std::string> playableTypes() const override;
    MediaPlayerView* makePlayer(QWidget* parent) const override;

private:
    mutable std::once_flag asked_;
    mutable std::set<std::string> types_;
};
