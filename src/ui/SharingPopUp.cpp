/*
 * Fills a pull-down button's menu with the sharing services on offer and acts on how a hand-off
 * ends. configure() creates the services and one item for each; choosing an item leads to
 * performService(), and the service then calls willShareItems() and one of the two did methods on
 * this button. The email member decides whom those callbacks address, add or name, so it has to be
 * set before an item is chosen.
 */
#include "ui/SharingPopUp.h"

#include "Core/TextError.h"
#include "Core/TextUtilities.h"
#include "cloud/Repository.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/MenuItem.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SmallFont.h"

#include <QMenu>
#include <QStyle>

namespace {

QString subjectAround(const std::string& quotedName) {
    return QStringLiteral("You are invited to collaborate on the ") + qtText(quotedName) +
           QStringLiteral(" repository");
}

/// The caption font: bold at the small size (11 of 13 of the application font).
QFont captionFont(const QFont& base) {
    QFont font = smallFont(base);
    font.setBold(true);
    return font;
}

} // namespace

QString invitationSubject(const std::string& repositoryName, const QuotationDelimiters& delimiters) {
    return subjectAround(::quoted(repositoryName, delimiters));
}

QString invitationSubject(const std::string& repositoryName) { return subjectAround(::quoted(repositoryName)); }

SharingPopUp::SharingPopUp(const QString& title, QWidget* parent) : QToolButton(parent), menu_(new QMenu(this)) {
    setText(mnemonicEscaped(title));
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMenu(menu_);
}

QSize SharingPopUp::sizeHint() const {
    return QToolButton::sizeHint() + QSize(style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this), 0);
}

void SharingPopUp::removeAllItems() { menu_->clear(); }

// Replaces services_ but leaves earlier menu items in place, and their tags would then index the
// new services, so removeAllItems() comes first when the menu is filled again.
void SharingPopUp::configure(const UIContext& context, std::shared_ptr<Repository> configured) {
    if (!menu()) return;
    context_.emplace(context);
    repository = std::move(configured);
    // With no repository or no link, Copy Link is left out; an e-mail item can still be listed,
    // but performService() then does nothing.
    services_ = availableSharingServices(context.workspace, context.clipboard, repository && repository->shareURL);
    if (header) {
        auto* caption = new QAction(mnemonicEscaped(*header), menu_);
        caption->setFont(captionFont(font()));
        // A caption, not a choice.
        caption->setEnabled(false);
        menu_->addAction(caption);
    }
    for (std::size_t index = 0; index < services_.size(); ++index) {
        SharingService& service = *services_[index];
        service.delegate = this;
        const int tag = int(index);
        // The item captures the tag, not the service, so performService() can check it against the
        // current services_.
        auto* item = new MenuItem(
            service.title(), [this, tag] { performService(tag); }, menu_);
        item->setIcon(service.image());
        item->setData(tag);
        menu_->addAction(item);
    }
}

void SharingPopUp::performService(int tag) {
    if (!repository || !repository->shareURL) return;
    if (tag < 0 || std::size_t(tag) >= services_.size()) return;
    services_[std::size_t(tag)]->performWithItems({qtText(*repository->shareURL)});
}

void SharingPopUp::willShareItems(SharingService& service, const QStringList&) {
    if (email) service.recipients = {*email};
    if (repository) service.subject = invitationSubject(repository->name);
}

// Copying the link counts as shared too, so it also adds the contributor when email is set.
void SharingPopUp::didShareItems(SharingService&, const QStringList&) {
    if (!repository || !email || !context_) return;
    context_->state.addContributor(email->toStdString(), repository);
}

// Without an address the message is just "Failed to invite"; with one, a space and the quoted
// address follow.
void SharingPopUp::didFailToShareItems(SharingService&, const QStringList&, const QString& reason) {
    if (!context_) return;
    const std::string who = email ? " " + ::quoted(email->toStdString()) : std::string();
    context_->state.reportError("Failed to invite" + who, std::make_exception_ptr(TextError(reason.toStdString())));
}
