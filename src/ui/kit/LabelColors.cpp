#include "ui/kit/LabelColors.h"

#include <QPalette>
#include <QWidget>

namespace {

// Solid colours mixed with the list's background rather than translucent ones: rich text and
// grabbed pictures do not all blend alpha the same way.
QColor textWithAlpha(const QWidget& widget, double alpha) {
    const QColor text = widget.palette().color(QPalette::Text);
    const QColor base = widget.palette().color(QPalette::Base);
    auto mix = [alpha](int front, int back) { return static_cast<int>(front * alpha + back * (1 - alpha) + 0.5); };
    return QColor(mix(text.red(), base.red()), mix(text.green(), base.green()), mix(text.blue(), base.blue()));
}

} // namespace

float labelOpacity(LabelColor color) {
    switch (color) {
    case LabelColor::label:
        return 0.85f;
    case LabelColor::secondaryLabel:
        return 0.5f;
    case LabelColor::quaternaryLabel:
        return 0.25f;
    }
    return 1;
}

QColor labelColor(const QColor& textColor, LabelColor color) {
    QColor translucent = textColor;
    translucent.setAlphaF(textColor.alphaF() * labelOpacity(color));
    return translucent;
}

QColor labelColor(const QWidget& widget) { return textWithAlpha(widget, labelOpacity(LabelColor::label)); }
QColor secondaryLabelColor(const QWidget& widget) {
    return textWithAlpha(widget, labelOpacity(LabelColor::secondaryLabel));
}
QColor quaternaryLabelColor(const QWidget& widget) {
    return textWithAlpha(widget, labelOpacity(LabelColor::quaternaryLabel));
}

void setTextColor(QWidget& label, const QColor& color) {
    // A label over a list's base draws in the Text role, elsewhere in WindowText.
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label.setPalette(palette);
}
