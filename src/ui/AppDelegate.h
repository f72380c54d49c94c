#pragma once

#include "cloud/Event.h"
#include "ui/kit/UIContext.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <string>

class QMenuBar;
class QWidget;

/// The application's delegate: queues the git server's start once the event loop runs, answers
/// reopen requests, hands share links to the join, and turns the menu's commands into events and
/// application-state calls. It holds no state of its own.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    /// The product's web page, opened by the website item.
    static const QUrl websiteURL;

    /// `startServer` queues the git server's start and returns at once.
    AppDelegate(const UIContext& context, std::function<void()> startServer, QObject* parent = nullptr);

    void applicationDidFinishLaunching();
    /// With a visible window: false, nothing done; otherwise posts showMainWindow and gives true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    /// A share link handed to the application joins its repository as the sheet's join does.
    void userDidAcceptShareLink(const std::string& shareURL);

    void createRepositoryMenuAction();
    void joinRepositoryMenuAction();
    void deleteRepositoryMenuAction();
    void reloadRepositoryMenuAction();
    void reloadAllRepositoriesMenuAction();
    void showMainWindow();
    void visitWebsiteMenuAction();

    /// Adds the application's menus to the bar; About is shown over `window`.
    void installMenus(QMenuBar& bar, QWidget* window);
    /// Shows the About view over the window; it closes itself.
    void showAbout(QWidget* window);

private:
    void postMenuEvent(Event event);

    UIContext context_;
    std::function<void()> startServer_;
};
