#pragma once

#include <QLineEdit>

/// A text field that selects all its text on a click while it is being edited.
class SelectingTextField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
