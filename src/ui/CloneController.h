#pragma once

#include "ui/kit/UIContext.h"

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

/// The clone popover: one button per git client found on the machine, each handing the client
/// the repository's URL. A popup that closes when the user clicks elsewhere, and deletes itself.
class CloneController : public QFrame {
    Q_OBJECT
public:
    CloneController(const UIContext& context, QWidget* parent = nullptr);

    /// The repository's git URL; nothing is opened without it.
    std::optional<QString> url;
    /// True for a repository without refs: Xcode is not offered.
    bool hideXcode = false;
    /// Hears the popover show (true) and close (false).
    std::function<void(bool shown)> visibilityChanged;

    /// Shows the popover under the anchor, its left edges aligned, or its right edges where the
    /// window would not hold it otherwise.
    void showBelow(QWidget& anchor);

    QWidget* buttonsStack() const { return buttonsStack_; }
    const std::vector<QPushButton*>& buttons() const { return buttons_; }

    /// What a client's button does: closes the popover, then opens the client's URL.
    void openApp(int tag);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void makeButtons();
    void placeUnderAnchor();

    UIContext context_;
    QPointer<QWidget> anchor_;
    QWidget* buttonsStack_;
    std::vector<QPushButton*> buttons_;
};
