#pragma once

#include <QColor>

class QWidget;

// Text colours of the lists, from the widget's palette: primary text, secondary text and the
// faint colour of placeholders, each the text colour mixed into the list's background.

QColor labelColor(const QWidget& widget);
QColor secondaryLabelColor(const QWidget& widget);
QColor quaternaryLabelColor(const QWidget& widget);

/// Draws the label's text in the colour.
void setTextColor(QWidget& label, const QColor& color);
