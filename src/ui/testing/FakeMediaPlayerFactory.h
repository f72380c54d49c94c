#pragma once

#include "ui/kit/MediaPlayerFactory.h"

#include <QUrl>

#include <memory>
#include <vector>

/// A player that plays nothing: it records the files it is asked to play, and fails at once
/// when told to.
class FakeMediaPlayerView final : public MediaPlayerView {
public:
    FakeMediaPlayerView(QWidget* parent, std::shared_ptr<std::vector<QUrl>> played, bool fails)
        : MediaPlayerView(parent),
          played_(std::move(played)),
          fails_(fails) {}
    void play(const QUrl& file) override {
        played_->push_back(file);
        if (fails_) emit failed();
    }

private:
    std::shared_ptr<std::vector<QUrl>> played_;
    bool fails_;
};

/// Players for tests: the types are set by the test (by default MPEG-4, QuickTime and WAVE), and
/// every file any of its players was asked to play is kept in order.
class FakeMediaPlayerFactory final : public MediaPlayerFactory {
public:
    std::set<std::string> types{"public.mpeg-4", "com.apple.quicktime-movie", "com.microsoft.waveform-audio"};
    std::shared_ptr<std::vector<QUrl>> played = std::make_shared<std::vector<QUrl>>();
    /// Its players cannot play what they are given.
    bool fails = false;

    std::set<std::string> playableTypes() const override { return types; }
    MediaPlayerView* makePlayer(QWidget* parent) const override {
        return new FakeMediaPlayerView(parent, played, fails);
    }
};
