#pragma once

#include "ui/kit/AttributedText.h"

#include <QWidget>

class QLabel;
class RunLabel;

/// A table cell of a plain title over a line of attributed text, as list cells look; for
/// tests, the gallery and the benchmarks.
class TwoLineCell : public QWidget {
public:
    explicit TwoLineCell(QWidget* parent);

    void setTitle(const QString& title);
    void setDetail(AttributedText detail);

private:
    QLabel* title_;
    RunLabel* detail_;
};
