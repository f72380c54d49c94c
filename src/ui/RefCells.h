#pragma once

#include "ui/IdRowCell.h"

/// One branch of the branches list: its name, its commit's date and the id segments.
class BranchesCell : public IdRowCell {
    Q_OBJECT
public:
    explicit BranchesCell(QWidget* parent = nullptr);
};

/// One tag of the tags list: its name, its date and the id segments.
class TagsCell : public IdRowCell {
    Q_OBJECT
public:
    explicit TagsCell(QWidget* parent = nullptr);

    /// The name shown, which segment 1 checks out.
    QLabel* const nameField;
};
