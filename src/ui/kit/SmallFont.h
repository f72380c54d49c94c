#pragma once

#include <QFont>

/// The font at the lists' small size, 11 of 13 of its own: the details under a row's title, the
/// captions of menus and pop-ups. A font sized in pixels stays as it is.
QFont smallFont(QFont font);
