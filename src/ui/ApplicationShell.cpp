/*
 * Ties the main window, the menus and the delegate together and routes requests to them.
 * Construction builds the window and fills its menu bar; launch() then shows it, and
 * handleRequest() serves later launches through the same delegate.
 */
#include "ui/ApplicationShell.h"

#include "ui/InstanceChannel.h"

#include <QApplication>
#include <QIcon>
#include <QMenuBar>
#include <QTimer>

std::function<void()> queueServerStart(ServerOptions options) {
    return [options = std::move(options)] {
        serverQueue().async(
            [options] { startServer(options.port, applicationServerEnvironment(), options.listening); });
    };
}

// Members are made in declaration order: the environment before the context taken from it, and the
// context before the delegate that receives it.
ApplicationShell::ApplicationShell(ServerOptions server)
    : context_(environment_.context()),
      delegate_(context_, queueServerStart(std::move(server))) {
    // The desktop entry names the icon too, but an X11 window without its own shows none.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vorlane.png")));
    window_ = std::make_unique<MainWindowController>(context_, appState().backend()->container());
    delegate_.installMenus(*window_->menuBar(), window_.get());
}

void ApplicationShell::launch(const QStringList& shareLinks) {
    window_->showWindow();
    // With the delegate as context object, the pending call is dropped if the delegate is
    // destroyed first.
    QTimer::singleShot(0, &delegate_, [this] { delegate_.applicationDidFinishLaunching(); });
    for (const QString& link : shareLinks) delegate_.userDidAcceptShareLink(link.toStdString());
}

void ApplicationShell::handleRequest(const QString& request) {
    if (request.startsWith(InstanceChannel::joinRequestPrefix)) {
        delegate_.userDidAcceptShareLink(request.mid(InstanceChannel::joinRequestPrefix.size()).toStdString());
        // The user followed a link: show where the joined repository appears.
        delegate_.showMainWindow();
        return;
    }
    // Anything without the join prefix counts as a reopen, even unknown text.
    delegate_.applicationShouldHandleReopen(hasVisibleWindows());
}

bool ApplicationShell::hasVisibleWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Qt counts a minimised window as visible, hence the separate check.
        if (widget->isWindow() && widget->isVisible() && !widget->isMinimized()) return true;
    }
    return false;
}

// Found by role, so the item's title may change freely; null when no action has the role.
QAction* ApplicationShell::quitAction() const {
    for (QAction* action : window_->menuBar()->findChildren<QAction*>()) {
        if (action->menuRole() == QAction::QuitRole) return action;
    }
    return nullptr;
}
