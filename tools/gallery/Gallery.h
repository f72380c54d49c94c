#pragma once

#include "ui/kit/Clipboard.h"
#include "ui/kit/Clock.h"
#include "ui/kit/LiveAppState.h"
#include "ui/kit/MultimediaPlayerFactory.h"
#include "ui/kit/SceneRegistry.h"
#include "ui/kit/UIContext.h"
#include "ui/testing/FakeWorkspace.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

/// What a gallery screen group gets: a UI context over the real back end, whose cloud and cache
/// live in a temporary folder with the user "alice" signed in, and a place to save pictures.
class Gallery {
public:
    /// Saves into the folder; the cloud and cache are made in a temporary folder.
    explicit Gallery(const QString& outputFolder);

    UIContext context() { return {*state_, state_->store(), workspace_, clipboard_, clock_, scenes_, mediaPlayers_}; }
    AppStateAccess& state() { return *state_; }
    /// The temporary folder of the cloud and cache, for fixture files.
    std::filesystem::path root() const { return root_; }

    /// Loads the repositories, waits until the URL's is listed, selects it and lets the views
    /// take the events; throws when it does not load.
    void selectLoaded(const std::string& url);

    /// Lays the widget out at its size (or its size hint when it has none), shows it offscreen,
    /// and writes it as "<name>.png"; returns the path written.
    QString save(QWidget& widget, const QString& name);
    /// Writes the whole screen as "<name>.png" (real windows under a display server only);
    /// returns the path written, or nothing offscreen.
    std::optional<QString> saveScreen(const QString& name);
    const std::vector<QString>& written() const { return written_; }

private:
    QTemporaryDir folder_;
    std::filesystem::path root_;
    QDir output_;
    std::unique_ptr<LiveAppState> state_;
    FakeWorkspace workspace_;
    SystemClipboard clipboard_;
    SystemClock clock_;
    SceneRegistry scenes_;
    MultimediaPlayerFactory mediaPlayers_;
    std::vector<QString> written_;
};

/// Runs the event loop until the condition holds or the time is up; whether it holds.
bool waitFor(const std::function<bool()>& condition, int milliseconds);
/// Runs the event loop until the condition holds; throws, naming what it waited for, when the
/// time is up.
void pumpUntil(const std::function<bool()>& condition, const char* what, int milliseconds = 30000);

/// A group of screens: one file of the gallery each, registered by a static GalleryGroup.
struct GalleryGroup {
    using Make = std::function<void(Gallery& gallery)>;
    GalleryGroup(const char* name, Make make);

    static std::vector<GalleryGroup>& all();

    const char* name;
    Make make;
};
