#pragma once

#include <QWidget>

#include <functional>
#include <string>

class Clipboard;
class QToolButton;

/// The two segments at the end of a commit, branch or tag row: segment 0 copies the row's
/// object id, segment 1 (labelled with the short id) runs the row's own action.
class IdSegments : public QWidget {
    Q_OBJECT
public:
    explicit IdSegments(QWidget* parent = nullptr);

    /// Labels segment 1 with the short id; segment 0 gets the copy tooltip, segment 1 the full id.
    void setId(const std::string& id, const QString& copyToolTip);
    const std::string& id() const { return id_; }

    /// Segment 0 puts the id on it as its only content; nothing while none is set.
    Clipboard* clipboard = nullptr;
    /// Run by segment 1; nothing while none is set.
    std::function<void()> action;

    /// What a click on the segment does; other segments do nothing.
    void performAction(int segment);
    QToolButton* segment(int index) const;

private:
    std::string id_;
    QToolButton* copy_;
    QToolButton* select_;
};
