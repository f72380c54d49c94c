/*
 * Translates application-level happenings and menu choices into calls on the shared application
 * state. Showing windows and sheets is requested by posting events, while joining and reloading
 * call the state directly. The About dialog is the one window opened here. The menus are built by
 * a single method whose items call back into the menu actions.
 */
#include "ui/AppDelegate.h"

#include "platform/bundle/Bundle.h"
#include "ui/AboutViewController.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/MenuItem.h"
#include "ui/kit/Workspace.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

const QUrl AppDelegate::websiteURL(QStringLiteral("https://vorlane.app/"));

AppDelegate::AppDelegate(const UIContext& context, std::function<void()> startServer, QObject* parent)
    : QObject(parent),
      context_(context),
      startServer_(std::move(startServer)) {}

// The start function may be empty, in which case launching starts nothing.
void AppDelegate::applicationDidFinishLaunching() {
    if (startServer_) startServer_();
}

// Returns true only when it has asked for the main window; with a window already visible it posts
// nothing.
bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows) return false;
    postMenuEvent(Event::ShowMainWindow{});
    return true;
}

void AppDelegate::userDidAcceptShareLink(const std::string& shareURL) {
    // The join shows a placeholder, reports its failure and reloads the list afterwards.
    context_.state.joinRepository(shareURL);
}

void AppDelegate::createRepositoryMenuAction() { postMenuEvent(Event::ShowCreateRepository{}); }

void AppDelegate::joinRepositoryMenuAction() { postMenuEvent(Event::ShowJoinRepository{}); }

// An empty id stands for no selection, and then no confirmation is requested. Otherwise the event
// carries the repository selected at this moment, and the deletion itself is not started here.
void AppDelegate::deleteRepositoryMenuAction() {
    std::shared_ptr<Repository> selected = context_.state.selectedRepository();
    if (selected->id.empty()) return;
    context_.state.post(Event::ShowConfirmDeleteRepository{selected});
}

// With nothing selected the command falls back to loading the whole list, so it still has an
// effect.
void AppDelegate::reloadRepositoryMenuAction() {
    std::shared_ptr<Repository> selected = context_.state.selectedRepository();
    if (selected->id.empty())
        context_.state.loadRepositories();
    else
        context_.state.reloadRepository(selected);
}

void AppDelegate::reloadAllRepositoriesMenuAction() { context_.state.loadRepositories(); }

void AppDelegate::showMainWindow() { postMenuEvent(Event::ShowMainWindow{}); }

void AppDelegate::visitWebsiteMenuAction() {
    // Nothing to tell the user when no browser takes it.
    (void)context_.workspace.openUrl(websiteURL);
}

void AppDelegate::postMenuEvent(Event event) { context_.state.post(std::move(event)); }

// open() returns at once, so the dialog has to live on the heap. Deleting it on close keeps
// repeated openings from piling up dialogs under the window.
void AppDelegate::showAbout(QWidget* window) {
    auto* about = new AboutViewController(bundle::shortVersion(), AboutViewController::aboutResource, window);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}

// The callbacks hold plain pointers to this delegate and to the window, so both must still exist
// whenever an item is triggered.
void AppDelegate::installMenus(QMenuBar& bar, QWidget* window) {
    // An item added without keys gets an empty sequence, which means no shortcut. The item is
    // returned so that the caller can give it a role.
    const auto add = [this](QMenu* menu, const QString& title, std::function<void()> callback,
                            const QKeySequence& keys = {}) {
        auto* item = new MenuItem(title, std::move(callback), menu);
        item->setShortcut(keys);
        menu->addAction(item);
        return item;
    };

    QMenu* file = bar.addMenu(QStringLiteral("&File"));
    add(
        file, QStringLiteral("New Repository…"), [this] { createRepositoryMenuAction(); }, QKeySequence::New);
    add(
        file, QStringLiteral("Join Repository…"), [this] { joinRepositoryMenuAction(); },
        QKeySequence(Qt::CTRL | Qt::Key_J));
    file->addSeparator();
    add(
        file, QStringLiteral("Delete Repository…"), [this] { deleteRepositoryMenuAction(); },
        QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    file->addSeparator();
    MenuItem* quit = add(
        file, QStringLiteral("Quit"), [] { QCoreApplication::quit(); }, QKeySequence::Quit);
    // The role lets macOS move the item into the application menu, where users expect Quit; the
    // About item below gets its role for the same reason.
    quit->setMenuRole(QAction::QuitRole);

    QMenu* view = bar.addMenu(QStringLiteral("&View"));
    add(
        view, QStringLiteral("Reload Repository"), [this] { reloadRepositoryMenuAction(); },
        QKeySequence(Qt::CTRL | Qt::Key_R));
    add(
        view, QStringLiteral("Reload All Repositories"), [this] { reloadAllRepositoriesMenuAction(); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));

    QMenu* windowMenu = bar.addMenu(QStringLiteral("&Window"));
    add(
        windowMenu, QStringLiteral("Main Window"), [this] { showMainWindow(); }, QKeySequence(Qt::CTRL | Qt::Key_0));

    QMenu* help = bar.addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("Vorlane Website"), [this] { visitWebsiteMenuAction(); });
    // Unlike the other callbacks this one needs the window, which becomes the dialog's parent.
    MenuItem* about = add(help, QStringLiteral("About Vorlane"), [this, window] { showAbout(window); });
    about->setMenuRole(QAction::AboutRole);
}
