#include "ui/CloneController.h"

#include "ui/CloneClients.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/PlainText.h"

#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int buttonHeight = 40;
constexpr const char* tagProperty = "tag";

} // namespace

CloneController::CloneController(const UIContext& context, QWidget* parent)
    : QFrame(parent, Qt::Popup),
      context_(context),
      buttonsStack_(new QWidget(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    // A click on the clone button while the popover shows only closes it.
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    auto* stack = new QVBoxLayout(buttonsStack_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(buttonsStack_);
}

void CloneController::showBelow(QWidget& anchor) {
    anchor_ = &anchor;
    show();
}

void CloneController::placeUnderAnchor() {
    if (!anchor_) return;
    const QWidget& anchor = *anchor_;
    QPoint position = anchor.mapToGlobal(QPoint(0, anchor.height()));
    // A button near the window's right edge gets the popover right-aligned under it, inside the window.
    const QWidget* window = anchor.window();
    const int windowRight = window->mapToGlobal(QPoint(window->width(), 0)).x();
    if (position.x() + width() > windowRight)
        position.setX(anchor.mapToGlobal(QPoint(anchor.width(), 0)).x() - width());
    if (const QScreen* screen = anchor.screen()) {
        // Kept on the screen, so that it shows whole.
        const QRect available = screen->availableGeometry();
        position.setX(std::max(available.left(), std::min(position.x(), available.right() - width())));
    }
    move(position);
}

void CloneController::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        makeButtons();
        // Placed once its size is known, which its buttons decide.
        placeUnderAnchor();
    }
    QFrame::showEvent(event);
    if (visibilityChanged) visibilityChanged(true);
}

void CloneController::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (visibilityChanged) visibilityChanged(false);
}

void CloneController::makeButtons() {
    for (QPushButton* button : buttons_) delete button;
    buttons_.clear();
    for (const auto& found : installedCloneClients(context_.workspace, hideXcode)) {
        auto* button = new ActionButton(found.client.title, buttonsStack_);
        button->setIcon(found.application.icon);
        button->setIconSize(QSize(24, 24));
        button->setToolTip(toolTipText(found.application.name));
        button->setFixedHeight(buttonHeight);
        button->setMinimumWidth(240);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button's tag names its client, as the client's raw value.
        button->setProperty(tagProperty, int(found.client.app));
        button->buttonAction = [this, button] { openApp(button->property(tagProperty).toInt()); };
        buttonsStack_->layout()->addWidget(button);
        // Made while the popover shows: a layout would show it only a turn later, after the sizing.
        button->show();
        buttons_.push_back(button);
    }
    buttonsStack_->setVisible(!buttons_.empty());
    adjustSize();
}

void CloneController::openApp(int tag) {
    // Copied first: closing deletes the popover.
    const std::optional<QString> repositoryURL = url;
    Workspace& workspace = context_.workspace;
    close();
    const auto client = cloneClientOfTag(tag);
    if (!client || !repositoryURL) return;
    if (const auto target = cloneURL(*client, *repositoryURL)) workspace.openUrl(*target);
}
