/*
 * Builds the rows of the contributors tab: a participant, the invite button and the invitation
 * form. Each constructor creates and lays out its widgets once; configure and reset then fill them
 * for one repository and can run again on the same cell, so they overwrite what an earlier run
 * left. What a participant's row shows is decided by ContributorsPresenter::participantRow, and
 * the cell copies that into its widgets. In the form, each edit of the address passes to the
 * pop-up through emailDidChange.
 */
#include "ui/ContributorInfoCells.h"

#include "cloud/Participant.h"
#include "cloud/Repository.h"
#include "ui/ContributorsPresenter.h"
#include "ui/SharingPopUp.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/LabelColors.h"
#include "ui/kit/MenuItem.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SelectingTextField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int warningSize = 16;

QColor secondaryTextColor(const QWidget& widget) {
    return labelColor(widget.palette().color(QPalette::WindowText), LabelColor::secondaryLabel);
}

// Gives the cells the same margins and spacing, so that their contents start at the same left
// edge.
QHBoxLayout* rowLayout(QWidget* cell) {
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(8);
    return layout;
}

} // namespace

ContributorInfoParticipantCell::ContributorInfoParticipantCell(QWidget* parent)
    : QWidget(parent),
      nameField_(makePlainLabel({}, this)),
      contactField_(makePlainLabel({}, this)),
      statusField_(makePlainLabel({}, this)),
      warningView_(new QLabel(this)),
      actionPopUp_(new SharingPopUp(QStringLiteral("\u22EF"), this)) {
    QFont bold = nameField_->font();
    bold.setBold(true);
    nameField_->setFont(bold);
    QPalette secondary = contactField_->palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(*this));
    contactField_->setPalette(secondary);
    statusField_->setPalette(secondary);
    warningView_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(warningSize, warningSize));
    actionPopUp_->setAutoRaise(true);
    // The statuses line up whether a row has its menu or not.
    QSizePolicy keepsPlace = actionPopUp_->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    actionPopUp_->setSizePolicy(keepsPlace);
    actionPopUp_->setToolTip(QStringLiteral("Actions"));

    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    names->addWidget(nameField_);
    names->addWidget(contactField_);
    auto* layout = rowLayout(this);
    layout->addLayout(names, 1);
    layout->addWidget(warningView_);
    layout->addWidget(statusField_);
    layout->addWidget(actionPopUp_);
}

void ContributorInfoParticipantCell::configure(const UIContext& context, const std::shared_ptr<Repository>& repository,
                                               const Participant& participant) {
    const ParticipantRow row = ContributorsPresenter::participantRow(*repository, participant);
    nameField_->setText(row.name);
    contactField_->setText(row.contact.value_or(QString()));
    // Hidden rather than left blank: a hidden label takes no room in the layout, while an empty
    // one would still keep its line.
    contactField_->setVisible(row.contact.has_value());
    statusField_->setText(row.status);
    warningView_->setVisible(row.warning.has_value());
    warningView_->setToolTip(row.warning ? toolTipText(*row.warning) : QString());
    actionPopUp_->setVisible(row.hasMenu);
    if (!row.hasMenu) return;

    // The menu is built afresh each time; without this a cell configured twice would offer
    // "Delete" twice.
    actionPopUp_->removeAllItems();
    // A reused cell must not offer the previous participant's invitation.
    actionPopUp_->header.reset();
    actionPopUp_->email.reset();
    actionPopUp_->repository.reset();
    QMenu* menu = actionPopUp_->menu();
    // A pending participant gets the resend entries, a separator and "Delete"; one who has
    // accepted gets "Delete" alone.
    if (row.resendsInvitation) {
        actionPopUp_->header = QStringLiteral("Resend invitation");
        if (participant.email) actionPopUp_->email = qtText(*participant.email);
        actionPopUp_->configure(context, repository);
        menu->addSeparator();
    }
    // The action can run long after configure has returned, so it holds copies of the participant
    // and of the shared pointer. The application state is held by plain address and must outlive
    // the menu.
    menu->addAction(new MenuItem(
        QStringLiteral("Delete"),
        [state = &context.state, participant, repository] { state->removeContributor(participant, repository); },
        menu));
}

ContributorInfoShowInviteFormCell::ContributorInfoShowInviteFormCell(QWidget* parent)
    : QWidget(parent),
      button_(new ActionButton(QStringLiteral("Invite Contributor\u2026"), this)) {
    auto* layout = rowLayout(this);
    layout->addWidget(button_);
    layout->addStretch(1);
}

ContributorInfoInviteFormCell::ContributorInfoInviteFormCell(QWidget* parent)
    : QWidget(parent),
      emailTextField_(new SelectingTextField(this)),
      invitePopUp_(new SharingPopUp(QStringLiteral("Invite"), this)) {
    emailTextField_->setPlaceholderText(QStringLiteral("E-mail address"));
    auto* layout = rowLayout(this);
    layout->addWidget(emailTextField_, 1);
    layout->addWidget(invitePopUp_);
    // textEdited reports typing only, not changes made by the program, so the clear in reset does
    // not come through here and reset must disable the pop-up itself.
    connect(emailTextField_, &QLineEdit::textEdited, this, [this] { emailDidChange(); });
}

void ContributorInfoInviteFormCell::reset(const UIContext& context, const std::shared_ptr<Repository>& repository) {
    emailTextField_->clear();
    emailTextField_->selectAll();
    invitePopUp_->removeAllItems();
    invitePopUp_->configure(context, repository);
    invitePopUp_->setEnabled(false);
}

void ContributorInfoInviteFormCell::emailDidChange() {
    // An entry of spaces alone trims to an empty string and leaves the pop-up disabled.
    const QString address = emailTextField_->text().trimmed();
    invitePopUp_->email = address;
    invitePopUp_->setEnabled(!address.isEmpty());
}
