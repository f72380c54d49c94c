#include "ui/kit/PinnedSubview.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

/// Lives as a child of the view and follows the container's resizes.
class Pin final : public QObject {
public:
    Pin(QWidget& container, QWidget& view, QMargins insets)
        : QObject(&view),
          container_(&container),
          view_(view),
          insets_(insets) {
        container.installEventFilter(this);
        follow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == container_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) follow();
        return false;
    }

private:
    void follow() {
        if (container_ && view_.parentWidget() == container_) view_.setGeometry(container_->rect() - insets_);
    }

    QPointer<QWidget> container_;
    QWidget& view_;
    QMargins insets_;
};

} // namespace

void addPinnedSubview(QWidget& container, QWidget& view, QMargins insets) {
    // Reparenting hides a widget; one hidden on purpose stays hidden.
    const bool hiddenOnPurpose = view.testAttribute(Qt::WA_WState_ExplicitShowHide) && view.isHidden();
    view.setParent(&container);
    new Pin(container, view, insets);
    view.raise();
    if (!hiddenOnPurpose) view.show();
}
