#pragma once

#include <QPushButton>

#include <functional>

/// A push button that runs a closure when clicked.
class ActionButton : public QPushButton {
    Q_OBJECT
public:
    explicit ActionButton(QWidget* parent = nullptr);
    /// The title is shown literally ("&" is no mnemonic).
    explicit ActionButton(const QString& title, QWidget* parent = nullptr);

    /// Run on each click; nothing happens while none is set.
    std::function<void()> buttonAction;

    void setTitle(const QString& title);
};
