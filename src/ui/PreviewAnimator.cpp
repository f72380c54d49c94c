/*
 * Shows a preview by animating its geometry and the opacity of an effect laid on it, in one group
 * that gives both the same duration and curve. When the group stops, its stop action removes the
 * effect and settles the final geometry. The group is a child of the preview, so it cannot outlive
 * it.
 */
#include "ui/PreviewAnimator.h"

#include "ui/kit/PinnedSubview.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace {

constexpr double startScale = 0.1;

/// The curve of Core Animation's ease-in timing: a cubic Bézier through (0.42, 0) and (1, 1).
QEasingCurve easeIn() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

AnimationGroup::AnimationGroup(const QList<QAbstractAnimation*>& animations, std::chrono::milliseconds duration,
                               std::function<void()> completion, QObject* parent)
    : QParallelAnimationGroup(parent),
      didStopAction(std::move(completion)) {
    for (QAbstractAnimation* animation : animations) {
        if (auto* property = qobject_cast<QPropertyAnimation*>(animation)) {
            // A parallel group lasts as long as its longest member, so the duration is set on each
            // property animation; other kinds keep their own.
            property->setDuration(int(duration.count()));
            property->setEasingCurve(easeIn());
        }
        addAnimation(animation);
    }
    connect(this, &QAbstractAnimation::stateChanged, this, [this](State state) {
        if (state != Stopped || !didStopAction) return;
        // Moved out and cleared before the call, so the action cannot run twice, even if it
        // restarts or stops the group.
        auto action = std::move(didStopAction);
        didStopAction = nullptr;
        action();
    });
}

AnimationGroup::~AnimationGroup() {
    // Stopped here, while the stop action can still run: the base would stop it too late.
    stop();
}

void PreviewAnimator::present(QWidget& preview, QWidget& presenting) const {
    addPinnedSubview(presenting, preview);
    const QRect full = presenting.rect();
    // For a view of 800 by 600 the start is 80 by 60; the centre is (399, 299), so its top left
    // corner is (359, 269).
    const QSize small(int(full.width() * startScale), int(full.height() * startScale));
    const QRect start(full.center() - QPoint(small.width() / 2, small.height() / 2), small);

    auto* geometry = new QPropertyAnimation(&preview, "geometry");
    geometry->setStartValue(start);
    geometry->setEndValue(full);
    auto* effect = new QGraphicsOpacityEffect(&preview);
    preview.setGraphicsEffect(effect);
    auto* opacity = new QPropertyAnimation(effect, "opacity");
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);

    // The effect goes afterwards: effects do not reach native children such as a video surface.
    QPointer<QWidget> shown(&preview);
    QPointer<QWidget> over(&presenting);
    auto* group = new AnimationGroup(
        {geometry, opacity}, presentationDuration,
        [shown, over] {
            // The group may stop after either widget is gone, so both are reached through guarded
            // pointers.
            if (!shown) return;
            shown->setGraphicsEffect(nullptr);
            // The view may have been resized since the end value was taken, so its current size is
            // used, provided the preview is still its child.
            if (over && shown->parentWidget() == over) shown->setGeometry(over->rect());
        },
        &preview);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void PreviewAnimator::dismiss(QWidget& preview) const {
    preview.hide();
    preview.deleteLater();
}

const PreviewAnimator& sharedPreviewAnimator() {
    // The animator has no data of its own, so one instance serves several previews at once.
    static const PreviewAnimator animator;
    return animator;
}
