#pragma once

#include <QColor>

class QWidget;

/// The desktop's label colours: the text colour of whatever draws them, at a fixed opacity, so
/// that they follow a selected row's highlighted text.
enum class LabelColor { label, secondaryLabel, quaternaryLabel };

/// The label colour's opacity over its text colour.
float labelOpacity(LabelColor color);

/// The text colour at the label colour's opacity: translucent, for whatever blends it.
QColor labelColor(const QColor& textColor, LabelColor color);

// Text colours of the lists, from the widget's palette: primary text, secondary text and the
// faint colour of placeholders, each the text colour mixed into the list's background.

QColor labelColor(const QWidget& widget);
QColor secondaryLabelColor(const QWidget& widget);
QColor quaternaryLabelColor(const QWidget& widget);

/// Draws the label's text in the colour.
void setTextColor(QWidget& label, const QColor& color);
