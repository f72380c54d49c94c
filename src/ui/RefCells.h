#pragma once

#include "ui/IdRowCell.h"

/// A ref's row: its name over a plain date line, and the id segments.
class RefRowCell : public IdRowCell {
    Q_OBJECT
public:
    explicit RefRowCell(QWidget* parent);

    QLabel* const infoField;
};

/// One branch of the branches list: its name, its commit's date and the id segments.
class BranchesCell : public RefRowCell {
    Q_OBJECT
public:
    explicit BranchesCell(QWidget* parent = nullptr);
};

/// One tag of the tags list: its name, its date and the id segments.
class TagsCell : public RefRowCell {
    Q_OBJECT
public:
    explicit TagsCell(QWidget* parent = nullptr);

    /// The name shown, which segment 1 checks out.
    QLabel* const nameField;
};
