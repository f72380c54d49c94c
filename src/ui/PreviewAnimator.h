#pragma once

#include <QParallelAnimationGroup>

#include <chrono>
#include <functional>

class QWidget;

/// Animations run together for a duration with the ease-in curve. Its stop action runs once when
/// the group stops, whether it finished or was stopped (or destroyed) early.
class AnimationGroup : public QParallelAnimationGroup {
    Q_OBJECT
public:
    /// Takes the animations as children.
    AnimationGroup(const QList<QAbstractAnimation*>& animations, std::chrono::milliseconds duration,
                   std::function<void()> completion = {}, QObject* parent = nullptr);
    ~AnimationGroup() override;

    std::function<void()> didStopAction;
};

/// Presents a preview over the view that opens it: the preview grows from a tenth of the view's
/// size at its middle to the whole view while it fades in, in a tenth of a second. Dismissal
/// takes the preview away at once.
class PreviewAnimator {
public:
    static constexpr std::chrono::milliseconds presentationDuration{100};

    /// Makes the preview a child covering the presenting view and starts the animation.
    void present(QWidget& preview, QWidget& presenting) const;
    /// Hides the preview and deletes it once its events are done.
    void dismiss(QWidget& preview) const;
};

/// The one animator of the previews.
const PreviewAnimator& sharedPreviewAnimator();
