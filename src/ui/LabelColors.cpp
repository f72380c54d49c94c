/*
 * Derives three strengths of text colour from a widget's palette by changing the alpha alone.
 */
#include "ui/LabelColors.h"

#include <QPalette>
#include <QWidget>

namespace {

QColor textWithAlpha(const QWidget& widget, double alpha) {
    QColor color = widget.palette().color(QPalette::WindowText);
    // The alpha is replaced, not multiplied: a label already at 0.5 gives 0.25 for the quaternary
    // colour, not 0.125.
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

QColor labelColor(const QWidget& widget) { return textWithAlpha(widget, 0.85); }
QColor secondaryLabelColor(const QWidget& widget) { return textWithAlpha(widget, 0.5); }
QColor quaternaryLabelColor(const QWidget& widget) { return textWithAlpha(widget, 0.25); }

void setTextColor(QWidget& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}
