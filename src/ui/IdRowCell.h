#pragma once

#include <QWidget>

class IdSegments;
class QLabel;

/// The layout shared by the commit, branch and tag rows: a title over an info line, and the id
/// segments at the right end.
class IdRowCell : public QWidget {
    Q_OBJECT
public:
    /// The cell takes the info line's widget, which a subclass makes of the kind it needs.
    IdRowCell(QWidget* parent, QWidget* infoView);

    QLabel* const titleField;
    QWidget* const infoView;
    IdSegments* const actionsButton;

    /// The height of one row of these cells.
    static constexpr int rowHeight = 44;
};
