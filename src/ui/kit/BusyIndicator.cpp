#include "ui/kit/BusyIndicator.h"

#include <QProgressBar>

QProgressBar* makeBusyIndicator(QSize size, QWidget* parent) {
    auto* indicator = new QProgressBar(parent);
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(size);
    return indicator;
}
