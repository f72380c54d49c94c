#include "ui/kit/ActionButton.h"

#include "ui/kit/PlainText.h"

ActionButton::ActionButton(QWidget* parent) : QPushButton(parent) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (buttonAction) buttonAction();
    });
}

ActionButton::ActionButton(const QString& title, QWidget* parent) : ActionButton(parent) { setTitle(title); }

void ActionButton::setTitle(const QString& title) { setText(mnemonicEscaped(title)); }
