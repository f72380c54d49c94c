// The application's frame: the main window, its three alerts, About, the account settings and
// both tabs of the create and join sheet.

#include "Gallery.h"

#include "Core/TextError.h"
#include "cloud/AppState.h"
#include "cloud/Repository.h"
#include "platform/bundle/Bundle.h"
#include "ui/AboutViewController.h"
#include "ui/AccountDialog.h"
#include "ui/AddRepositoryController.h"
#include "ui/AppDelegate.h"
#include "ui/MainWindowController.h"
#include "ui/kit/ActionAlert.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

namespace {

// Opens the main window's dialogs one after another, saves each as a picture and closes it before
// the next. The window's own calls do not hand back the dialog, so shownDialog lets the event loop
// turn a few times and then searches the window's children for a visible one of the wanted type,
// throwing if there is none. Several alerts share a type, so one left open could be found in place
// of the next; saveAndClose prevents that.
template <typename Dialog>
Dialog* shownDialog(QWidget& window) {
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    for (Dialog* dialog : window.findChildren<Dialog*>()) {
        if (dialog->isVisible()) return dialog;
    }
    throw std::runtime_error("no dialog shown");
}

void saveAndClose(Gallery& gallery, QDialog& dialog, const QString& name) {
    gallery.save(dialog, name);
    // Ends the dialog with the result 0, which is QDialog's value for rejected, so it counts as
    // cancelled.
    dialog.done(0);
}

const GalleryGroup shell("shell", [](Gallery& gallery) {
    const UIContext context = gallery.context();
    MainWindowController window(context, appState().backend()->container());
    AppDelegate delegate(context, [] {});
    delegate.installMenus(*window.menuBar(), &window);
    window.resize(1000, 640);
    gallery.save(window, QStringLiteral("shell-main-window"));

    auto own = std::make_shared<Repository>("<b>x</b> & demo");
    window.confirmDeleteRepository(own);
    // Has to come before saveAndClose, while the alert is still open over the window. Offscreen it
    // returns nothing, so the result is ignored.
    gallery.saveScreen(QStringLiteral("shell-screen-alert"));
    saveAndClose(gallery, *shownDialog<ActionAlert>(window), QStringLiteral("shell-alert-delete"));

    auto joined = std::make_shared<Repository>("proj");
    // The owner is the difference from the first repository that matters here: the same call now
    // asks about one that belongs to somebody else.
    joined->owner = "_0123456789abcdef0123456789abcdef";
    window.confirmDeleteRepository(joined);
    saveAndClose(gallery, *shownDialog<ActionAlert>(window), QStringLiteral("shell-alert-delete-joined"));

    window.showSignedOutAlert();
    saveAndClose(gallery, *shownDialog<ActionAlert>(window), QStringLiteral("shell-alert-signed-out"));

    // The exception is wrapped without being thrown. This alert is a QMessageBox, so the search
    // below asks for that type.
    window.showErrorAlert("Failed to load repositories",
                          std::make_exception_ptr(TextError("The record was rejected because the version on the "
                                                            "server was different.")));
    saveAndClose(gallery, *shownDialog<QMessageBox>(window), QStringLiteral("shell-alert-error"));

    window.showAccountSettings();
    saveAndClose(gallery, *shownDialog<AccountDialog>(window), QStringLiteral("shell-account"));

    AboutViewController about(bundle::shortVersion(), AboutViewController::aboutResource);
    gallery.save(about, QStringLiteral("shell-about"));
    about.close();

    // The clipboard is emptied before the sheet opens, so that a link left there by the user
    // cannot influence it.
    context.clipboard.setText(QString());
    window.showAddRepository(0);
    auto* create = shownDialog<AddRepositoryController>(window);
    // Sends real key events, so the field reacts as it does to typing.
    QTest::keyClicks(create->createNameField(), QStringLiteral("my project"));
    gallery.saveScreen(QStringLiteral("shell-screen-sheet"));
    saveAndClose(gallery, *create, QStringLiteral("shell-sheet-create"));

    // The sheet is opened with the same argument as before; the share link on the clipboard is
    // what makes this picture differ. "%20" is an encoded space in the name.
    context.clipboard.setText(QStringLiteral("cloudkit-local://share/0123456789abcdef0123456789abcdef#team%20notes"));
    window.showAddRepository(0);
    saveAndClose(gallery, *shownDialog<AddRepositoryController>(window), QStringLiteral("shell-sheet-join"));
});

} // namespace
