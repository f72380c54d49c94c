/*
 * Shows a window-modal warning with a message, optional further text and one button per title. A
 * click only calls action with the button; the dialog stays open until endAlert() is called, and
 * tag() tells which title the button came from. Escape takes the same path through the Cancel
 * button.
 */
#include "ui/kit/ActionAlert.h"

#include "ui/kit/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr const char* tagProperty = "alertTag";
constexpr int iconSize = 48;
const QString cancelTitle = QStringLiteral("Cancel");

} // namespace

ActionAlert::ActionAlert(const QStringList& titles, QWidget* parent)
    : QDialog(parent),
      message_(new QLabel(this)),
      informative_(new QLabel(this)) {
    setWindowModality(Qt::WindowModal);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);

    QFont bold = message_->font();
    bold.setBold(true);
    message_->setFont(bold);
    // Plain text, so markup characters in a message appear as typed.
    for (QLabel* label : {message_, informative_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    informative_->hide();

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    // The first title is the default; it sits rightmost, as desktop alerts place it.
    for (int index = 0; index < titles.size(); ++index) {
        auto* button = new QPushButton(mnemonicEscaped(titles[index]), this);
        button->setProperty(tagProperty, index);
        // With autoDefault on, a focused button would take over as the dialog's default.
        button->setAutoDefault(false);
        button->setDefault(index == 0);
        connect(button, &QPushButton::clicked, this, [this, button] {
            if (action) action(*button);
        });
        buttons_.push_back(button);
        // Index 1 is just after the stretch, so each new button pushes the earlier ones right: the
        // titles Delete, Cancel end up as Cancel, Delete.
        buttonRow->insertWidget(1, button);
    }

    auto* texts = new QVBoxLayout;
    texts->addWidget(message_);
    texts->addWidget(informative_);
    texts->addStretch();
    texts->addLayout(buttonRow);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon);
    layout->addLayout(texts, 1);
    setMinimumWidth(420);
}

void ActionAlert::setMessageText(const QString& text) { message_->setText(text); }

QString ActionAlert::messageText() const { return message_->text(); }

void ActionAlert::setInformativeText(const QString& text) {
    informative_->setText(text);
    informative_->setVisible(!text.isEmpty());
}

QString ActionAlert::informativeText() const { return informative_->text(); }

int ActionAlert::tag(const QAbstractButton& button) {
    const QVariant value = button.property(tagProperty);
    return value.isValid() ? value.toInt() : -1;
}

// The tag becomes the dialog's result. Tag 0 equals QDialog::Rejected, so result() tells the
// buttons apart but the accepted and rejected signals do not.
void ActionAlert::endAlert(int tag) { done(tag); }

// Without a button titled Cancel nothing happens and the alert stays open, since QDialog::reject()
// is not called.
void ActionAlert::reject() {
    for (QPushButton* button : buttons_) {
        if (button->text() == cancelTitle) {
            button->click();
            return;
        }
    }
}
