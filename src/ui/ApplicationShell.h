#pragma once

#include "server/Server.h"
#include "ui/AppDelegate.h"
#include "ui/MainWindowController.h"
#include "ui/kit/UIEnvironment.h"

#include <QAction>
#include <QStringList>

#include <functional>
#include <memory>

/// Where the application's git server listens, and who hears the port it got.
struct ServerOptions {
    int port = gitPort;
    std::function<void(int port)> listening;
};

/// A function that queues the git server's start on the server queue and returns at once.
std::function<void()> queueServerStart(ServerOptions options);

/// The application with its window: the UI environment over appState(), the delegate with the
/// menus, and the main window. Made once the QApplication and the main-queue adapter exist.
class ApplicationShell {
public:
    explicit ApplicationShell(ServerOptions server = {});

    /// Shows the main window, queues the delegate's launch work for when the event loop runs,
    /// then hands over the share links the application was started with.
    void launch(const QStringList& shareLinks);
    /// What a later launch asked for: "show" (reopen), or "join " and a share link.
    void handleRequest(const QString& request);

    /// Whether a window of the application is shown (minimised ones do not count).
    static bool hasVisibleWindows();

    UIEnvironment& environment() { return environment_; }
    AppDelegate& delegate() { return delegate_; }
    MainWindowController& window() { return *window_; }
    /// The menu item that ends the application.
    QAction* quitAction() const;

private:
    UIEnvironment environment_;
    UIContext context_;
    AppDelegate delegate_;
    std::unique_ptr<MainWindowController> window_;
};
