/*
 * Runs the application's state over a temporary cloud and turns widgets into PNG files. The
 * constructor makes the folders, sets up the account and configures the application before it
 * creates the live state. Saving a picture shows the widget, pumps events and adds the file's path
 * to the list of written ones. Waiting pumps the event loop too, so loading goes on meanwhile, and
 * a condition that does not come true in time ends in an exception or a false.
 */
#include "Gallery.h"

#include "cloud/AppState.h"
#include "platform/cloudkit/CKContainer.h"
#include "ui/Scenes.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>

#include <stdexcept>

Gallery::Gallery(const QString& outputFolder) : output_(outputFolder) {
    if (!folder_.isValid())
        throw std::runtime_error("cannot make a temporary folder: " + folder_.errorString().toStdString());
    if (!output_.mkpath(QStringLiteral("."))) throw std::runtime_error("cannot make " + outputFolder.toStdString());
    root_ = folder_.path().toStdString();
    PersonNameComponents names;
    names.givenName = "Alice";
    names.familyName = "Liddell";
    CKContainer::setUpAccount(root_ / "cloud", "alice", "alice@example.com", names);
    AppState::configure(root_ / "Objects", root_ / "cloud", "alice");
    state_ = std::make_unique<LiveAppState>();
    registerScenes(scenes_);
}

void Gallery::selectLoaded(const std::string& url) {
    state_->loadRepositories();
    QElapsedTimer waited;
    waited.start();
    while (!state_->repositories().contains(url)) {
        if (waited.elapsed() > 10000) throw std::runtime_error("the gallery repository did not load");
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    state_->select(url);
    for (int pass = 0; pass < 20; ++pass) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString Gallery::save(QWidget& widget, const QString& name) {
    // WA_Resized is set once a widget was given a size explicitly, so the sizes chosen by the
    // screens are kept and other widgets get their size hint.
    if (widget.size().isEmpty() || !widget.testAttribute(Qt::WA_Resized)) widget.resize(widget.sizeHint());
    widget.show();
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    const QString path = output_.filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(path)) throw std::runtime_error("cannot write " + path.toStdString());
    written_.push_back(path);
    return path;
}

std::optional<QString> Gallery::saveScreen(const QString& name) {
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) return std::nullopt;
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    const QString path = output_.filePath(name + QStringLiteral(".png"));
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path))
        throw std::runtime_error("cannot write " + path.toStdString());
    written_.push_back(path);
    return path;
}

GalleryGroup::GalleryGroup(const char* name, Make make) : name(name), make(std::move(make)) { all().push_back(*this); }

std::vector<GalleryGroup>& GalleryGroup::all() {
    // Made on first use, so groups constructed before main() in other files find it ready in
    // whatever order those files are initialised.
    static std::vector<GalleryGroup> groups;
    return groups;
}

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, as the last pass may have made it true just as time ran out. A condition is
    // thus called at least twice and has to bear that.
    return condition();
}

void pumpUntil(const std::function<bool()>& condition, const char* what, int milliseconds) {
    if (!waitFor(condition, milliseconds))
        throw std::runtime_error(std::string("gallery: timed out waiting for ") + what);
}
