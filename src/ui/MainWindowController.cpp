/*
 * Turns events from the bus into what the user sees: handle() matches the event's type and calls
 * the method that opens an alert or sheet or raises the window, and other events pass without
 * effect. Alerts, sheet and account dialog are made on demand, opened without blocking and deleted
 * on closing, so the window keeps no pointer to them. A choice in a button alert comes back
 * through its action closure, which may lead further, as from the signed-out alert to the account
 * dialog.
 */
#include "ui/MainWindowController.h"

#include "ui/AccountDialog.h"
#include "ui/AddRepositoryController.h"
#include "ui/MainSplitViewController.h"
#include "ui/MainWindowAlerts.h"
#include "ui/kit/ActionAlert.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/EventClosure.h"
#include "ui/kit/SceneRegistry.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

constexpr int alertTextWidth = 320;

// The alert comes back unopened, so that the caller can set its action before calling open().
ActionAlert* makeActionAlert(const AlertContent& content, QWidget* window) {
    auto* alert = new ActionAlert(content.buttons, window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setMessageText(content.message);
    alert->setInformativeText(content.informativeText);
    return alert;
}

} // namespace

MainWindowController::MainWindowController(const UIContext& context, std::shared_ptr<CKContainer> cloud,
                                           QWidget* parent)
    : QMainWindow(parent),
      context_(context),
      cloud_(std::move(cloud)) {
    // Set before the registration at the end, so that events find the split view in place.
    setCentralWidget(new MainSplitViewController(context_, this));
    resize(1000, 640);
    setWindowTitle(QStringLiteral("Vorlane"));
    // The window's registration with the bus; it goes when the window does.
    events_ = EventClosure::registered(context_.state, *this, [this](const Event& event) { handle(event); });
}

MainSplitViewController* MainWindowController::splitViewController() const {
    // Null when the central widget is gone or of another class.
    return qobject_cast<MainSplitViewController*>(centralWidget());
}

void MainWindowController::handle(const Event& event) {
    if (const auto* confirm = event.get<Event::ShowConfirmDeleteRepository>()) {
        confirmDeleteRepository(confirm->repository);
    } else if (const auto* error = event.get<Event::ShowError>()) {
        showErrorAlert(error->text, error->error);
    } else if (event.get<Event::ShowMainWindow>()) {
        showWindow();
    } else if (event.get<Event::ShowCreateRepository>()) {
        showAddRepository(0);
    } else if (event.get<Event::ShowJoinRepository>()) {
        showAddRepository(1);
    } else if (event.get<Event::ShowSignedOut>()) {
        showSignedOutAlert();
    }
}

void MainWindowController::showAddRepository(int tab) {
    if (!centralWidget()) return;
    // When the registry gives no controller, the request is dropped without a message.
    auto* sheet = context_.scenes.instantiateController<AddRepositoryController>(context_, this);
    if (!sheet) return;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The lowest bit turns any number into a tab: 2 gives 0, 3 gives 1. It is set before open(),
    // so the sheet starts on that tab.
    sheet->selectedTab = tab & 1;
    sheet->open();
}

void MainWindowController::confirmDeleteRepository(const std::shared_ptr<Repository>& repository) {
    if (!repository) return;
    ActionAlert* alert = makeActionAlert(alerts::deleteConfirmation(*repository), this);
    // The user may answer long after this call returns, so the closure holds a copy of the url and
    // a guarded pointer to the window. The alert stores the closure itself, so a plain pointer to
    // the alert is enough.
    const std::string url = repository->url;
    alert->action = [window = QPointer<MainWindowController>(this), alert, url](QPushButton& button) {
        const int tag = ActionAlert::tag(button);
        // Tag 0 is "Delete"; for "Cancel", tag 1, only the alert ends.
        if (tag == 0 && window) window->context_.state.deleteRepository(url);
        alert->endAlert(tag);
    };
    alert->open();
}

void MainWindowController::showErrorAlert(const std::string& text, const std::exception_ptr& error) {
    const AlertContent content = alerts::error(text, error);
    auto* alert = new QMessageBox(QMessageBox::Warning, windowTitle(), content.message, QMessageBox::Ok, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    // Qt creates the informative label only for a non-empty text, so this has to come before the
    // lookup below. Both labels are found by Qt's internal object names, hence the null checks.
    alert->setInformativeText(content.informativeText);
    // The informative label guesses its format on its own; error texts come from other users.
    if (auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setMinimumWidth(alertTextWidth);
    }
    // The same look as the other alerts: a bold message over a wider text.
    if (auto* message = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
        message->setMinimumWidth(alertTextWidth);
    }
    alert->open();
}

void MainWindowController::showSignedOutAlert() {
    ActionAlert* alert = makeActionAlert(alerts::signedOut(), this);
    alert->action = [window = QPointer<MainWindowController>(this), alert](QPushButton& button) {
        // The alert ends first, so that the account dialog does not open over an alert still
        // waiting for an answer. The tag decides nothing, as there is one button.
        alert->endAlert(ActionAlert::tag(button));
        if (window) window->showAccountSettings();
    };
    alert->open();
}

void MainWindowController::showAccountSettings() {
    if (!cloud_) return;
    auto* dialog = new AccountDialog(cloud_, context_.state, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MainWindowController::showWindow() {
    // Only for a minimized window, since showNormal() would also end a maximized or full-screen
    // state.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}
