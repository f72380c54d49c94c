/*
 * Builds ref rows on IdRowCell with a plain label for the date, shared by branches and tags.
 */
#include "ui/RefCells.h"

#include "ui/kit/PlainText.h"

#include <QLabel>

RefRowCell::RefRowCell(QWidget* parent)
    : IdRowCell(parent, makePlainLabel({})),
      infoField(static_cast<QLabel*>(infoView)) {}

BranchesCell::BranchesCell(QWidget* parent) : RefRowCell(parent) {}

TagsCell::TagsCell(QWidget* parent) : RefRowCell(parent), nameField(titleField) {}
