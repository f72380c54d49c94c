/*
 * Hands share links to the desktop, as a mail or as clipboard text, and reports the outcome to a
 * delegate. performWithItems() fixes the sequence, and each subclass supplies share(), where an
 * empty optional means success and a string is the reason for failure. The workspace and clipboard
 * are held by reference, so they must outlive the services.
 */
#include "ui/SharingService.h"

#include "ui/FileImages.h"
#include "ui/MailtoLink.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/Workspace.h"

namespace {

const QString mailtoScheme = QStringLiteral("mailto");

} // namespace

SharingService::SharingService(QString title, QIcon image) : title_(std::move(title)), image_(std::move(image)) {}

void SharingService::performWithItems(const QStringList& items) {
    // Comes before share(), so that a mail is built with the recipients and subject the delegate
    // sets here.
    if (delegate) delegate->willShareItems(*this, items);
    const std::optional<QString> failure = share(items);
    if (!delegate) return;
    if (failure)
        delegate->didFailToShareItems(*this, items, *failure);
    else
        delegate->didShareItems(*this, items);
}

EmailSharingService::EmailSharingService(Workspace& workspace, QIcon image)
    : SharingService(QStringLiteral("Email"), std::move(image)),
      workspace_(workspace) {}

std::optional<QString> EmailSharingService::share(const QStringList& items) {
    if (workspace_.openUrl(mailtoLink(recipients, subject, items.join(u'\n')))) return std::nullopt;
    return QStringLiteral("No mail application could be opened for the invitation.");
}

CopyLinkSharingService::CopyLinkSharingService(Clipboard& clipboard, QIcon image)
    : SharingService(QStringLiteral("Copy Link"), std::move(image)),
      clipboard_(clipboard) {}

// Reports no failure, so a delegate hears didShareItems() after every copy.
std::optional<QString> CopyLinkSharingService::share(const QStringList& items) {
    clipboard_.setText(items.join(u'\n'));
    return std::nullopt;
}

std::optional<QIcon> copyLinkImage() { return windowIcon("clippy"); }

std::vector<std::unique_ptr<SharingService>> availableSharingServices(Workspace& workspace, Clipboard& clipboard,
                                                                      bool hasShareLink) {
    // The order of insertion fixes each service's index, which SharingPopUp uses as the item's
    // tag.
    std::vector<std::unique_ptr<SharingService>> services;
    if (auto mail = workspace.applicationForScheme(mailtoScheme))
        services.push_back(std::make_unique<EmailSharingService>(workspace, mail->icon));
    if (hasShareLink) {
        if (auto image = copyLinkImage())
            services.push_back(std::make_unique<CopyLinkSharingService>(clipboard, *image));
    }
    return services;
}
