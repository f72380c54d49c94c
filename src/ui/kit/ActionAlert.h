#pragma once

#include <QDialog>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;

/// A warning alert whose buttons run one closure with the clicked button. A click does not end
/// the alert by itself: the closure ends it (endAlert), so it decides what each button does.
/// Shown window-modal with open(); texts are shown literally.
class ActionAlert : public QDialog {
    Q_OBJECT
public:
    /// One button per title in order; each has its index as tag; the first is the default.
    explicit ActionAlert(const QStringList& buttons, QWidget* parent = nullptr);

    /// Run with the clicked button; nothing happens while none is set.
    std::function<void(QPushButton& button)> action;

    void setMessageText(const QString& text);
    QString messageText() const;
    void setInformativeText(const QString& text);
    QString informativeText() const;

    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    /// The index of the button in the alert; -1 for a button of no alert.
    static int tag(const QAbstractButton& button);

    /// Closes the alert with the tag as its result.
    void endAlert(int tag);

    /// Escape and the window's close button click a "Cancel" button when there is one and
    /// otherwise do nothing, so that the alert ends only through its closure.
    void reject() override;

private:
    QLabel* message_;
    QLabel* informative_;
    std::vector<QPushButton*> buttons_;
};
