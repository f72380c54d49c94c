#pragma once

#include <QSize>

class QProgressBar;
class QWidget;

/// The window's spinner: an indeterminate progress bar of the size, without text.
QProgressBar* makeBusyIndicator(QSize size, QWidget* parent);
