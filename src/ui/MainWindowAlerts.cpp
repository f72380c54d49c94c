/*
 * Builds the wording and button titles of the alerts as plain values; the window controller turns
 * them into dialogs and acts on the buttons.
 */
#include "ui/MainWindowAlerts.h"

#include "Core/TextUtilities.h"
#include "cloud/Event.h"
#include "cloud/Repository.h"
#include "platform/cloudkit/CKRecordID.h"
#include "ui/kit/PlainText.h"

namespace alerts {

// CloudKit uses this constant as the owner name of the current user's own zones, so another name
// means someone else's repository.
bool isJoined(const Repository& repository) { return repository.owner != CKCurrentUserDefaultName; }

AlertContent deleteConfirmation(const Repository& repository) {
    AlertContent content;
    content.message = QStringLiteral("Are you sure you want to delete ") + qtText(::quoted(repository.name)) + u'?';
    // Deleting a joined repository leaves its share; the owner's zone stays.
    content.informativeText =
        isJoined(repository)
            ? QStringLiteral("You will leave this shared repository. Its owner's data will not be affected.")
            : QStringLiteral("All repository data will be deleted from iCloud. Your local repositories will not be "
                             "affected.");
    // The order is part of the contract: the window controller deletes on tag 0, so "Delete" has
    // to stay first. A button put before it would take over that tag.
    content.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    return content;
}

AlertContent signedOut() {
    return {QStringLiteral("You are not signed in to iCloud"),
            QStringLiteral("Please sign in to your iCloud account in Account Settings."),
            {QStringLiteral("Open Account Settings")}};
}

AlertContent error(const std::string& text, const std::exception_ptr& error) {
    return {qtText(text), qtText(errorDescription(error)), {QStringLiteral("OK")}};
}

} // namespace alerts
