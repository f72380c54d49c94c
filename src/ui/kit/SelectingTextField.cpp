/*
 * Selects after the base class, whose press handling clears the selection.
 */
#include "ui/kit/SelectingTextField.h"

void SelectingTextField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    if (hasFocus()) selectAll();
}
