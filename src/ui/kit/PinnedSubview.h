#pragma once

#include <QMargins>

class QWidget;

/// Makes the view a child of the container that always fills the container's rect less the
/// insets, whatever layout the container has; the view is raised above its siblings.
void addPinnedSubview(QWidget& container, QWidget& view, QMargins insets = {});
