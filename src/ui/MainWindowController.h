#pragma once

#include "cloud/Event.h"
#include "ui/kit/UIContext.h"

#include <QMainWindow>

#include <exception>
#include <memory>
#include <string>

class CKContainer;
class MainSplitViewController;
class Repository;

/// The main window: the split view of list and repository, and the alerts and the create and
/// join sheet that the event bus asks for, each window-modal over it.
class MainWindowController : public QMainWindow {
    Q_OBJECT
public:
    /// `cloud` is the local cloud whose account the signed-out alert lets the user sign in
    /// (none: the alert's button only closes it).
    MainWindowController(const UIContext& context, std::shared_ptr<CKContainer> cloud = nullptr,
                         QWidget* parent = nullptr);

    MainSplitViewController* splitViewController() const;

    void handle(const Event& event);
    /// Opens the sheet on the tab (0 create, 1 join; the lowest bit counts).
    void showAddRepository(int tab);
    void confirmDeleteRepository(const std::shared_ptr<Repository>& repository);
    void showErrorAlert(const std::string& text, const std::exception_ptr& error);
    void showSignedOutAlert();
    /// Shows the window and brings it to the front.
    void showWindow();
    void showAccountSettings();

private:
    UIContext context_;
    std::shared_ptr<CKContainer> cloud_;
    std::shared_ptr<EventDelegate> events_;
};
