/*
 * Scales 13 pt to 11; pointSizeF() is -1 for pixel-sized fonts.
 */
#include "ui/kit/SmallFont.h"

QFont smallFont(QFont font) {
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    return font;
}
