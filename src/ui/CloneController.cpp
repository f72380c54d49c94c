#include "ui/CloneController.h"

#include "ui/CloneClients.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/PlainText.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int buttonHeight = 40;
constexpr const char* tagProperty = "tag";

} // namespace

CloneController::CloneController(const UIContext& context, QWidget* parent)
    : QFrame(parent, Qt::Popup), context_(context), buttonsStack_(new QWidget(this)) {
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
    adjustSize();
    QPoint position = anchor.mapToGlobal(QPoint(0, anchor.height()));
    if (const QScreen* screen = anchor.screen()) {
        // Kept on the screen, so that a button at the window's right edge shows it whole.
        const QRect available = screen->availableGeometry();
        position.setX(std::max(available.left(), std::min(position.x(), available.right() - width())));
    }
    move(position);
    show();
}

void CloneController::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) makeButtons();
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
        const int tag = int(found.client.app);
        button->setProperty(tagProperty, tag);
        button->buttonAction = [this, tag] { openApp(tag); };
        buttonsStack_->layout()->addWidget(button);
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
