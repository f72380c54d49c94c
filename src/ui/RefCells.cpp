#include "ui/RefCells.h"

#include "ui/kit/PlainText.h"

#include <QLabel>

BranchesCell::BranchesCell(QWidget* parent) : IdRowCell(parent, makePlainLabel({})) {}

TagsCell::TagsCell(QWidget* parent) : IdRowCell(parent, makePlainLabel({})), nameField(titleField) {}
