/*
 * Shows a cloud container's directory and account in two selectable labels and lets the user sign
 * in. The labels are filled by one refresh method, which runs at the end of construction and again
 * after signing in. The signed-out state is not kept here: it is read from the container each
 * time.
 */
#include "ui/AccountDialog.h"

#include "platform/cloudkit/CKContainer.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/PlainText.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// An account without an e-mail address shows the name alone, with no empty parentheses.
QString accountText(const CKAccount& account) {
    QString text = qtText(account.name);
    if (!account.emailAddress.empty()) text += QStringLiteral(" (") + qtText(account.emailAddress) + u')';
    return text;
}

} // namespace

AccountDialog::AccountDialog(std::shared_ptr<CKContainer> cloud, AppStateAccess& state, QWidget* parent)
    : QDialog(parent),
      cloud_(std::move(cloud)),
      state_(state),
      directory_(makePlainLabel(QString(), this)),
      account_(makePlainLabel(QString(), this)),
      signIn_(new QPushButton(QStringLiteral("Sign In"), this)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Account Settings"));
    for (QLabel* field : {directory_, account_}) field->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* form = new QFormLayout;
    form->addRow(makePlainLabel(QStringLiteral("Cloud directory:"), this), directory_);
    form->addRow(makePlainLabel(QStringLiteral("Signed in as:"), this), account_);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(signIn_, &QPushButton::clicked, this, &AccountDialog::signIn);
    signIn_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(signIn_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(460);
    showAccount();
}

// The signed-out flag is tested first, so the account is not requested while it is set. A failure
// to read the account becomes the field's text, which keeps the dialog usable.
void AccountDialog::showAccount() {
    setPlainText(*directory_, QString::fromStdString(cloud_->directory().string()));
    if (cloud_->faults().signedOut()) {
        setPlainText(*account_, QStringLiteral("Not signed in"));
        return;
    }
    try {
        setPlainText(*account_, accountText(cloud_->account()));
    } catch (const std::exception& failure) {
        setPlainText(*account_, QStringLiteral("Cannot read the account: ") + qtText(failure.what()));
    }
}

// The flag is cleared before the refresh, which would otherwise still show "Not signed in"; the
// repositories are loaded last, once the sign-in is in effect.
void AccountDialog::signIn() {
    cloud_->faults().setSignedOut(false);
    showAccount();
    state_.loadRepositories();
}
