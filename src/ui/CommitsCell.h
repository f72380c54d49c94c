#pragma once

#include "ui/IdRowCell.h"

#include <functional>
#include <string>

class RunLabel;
struct CommitRow;

/// One commit of the commits list: title, author and committer with the date, and the id segments.
class CommitsCell : public IdRowCell {
    Q_OBJECT
public:
    explicit CommitsCell(QWidget* parent = nullptr);

    /// Shows the row; the palette gives the colours.
    void setRow(const CommitRow& row);
    RunLabel* runs() const { return runs_; }

private:
    RunLabel* runs_;
};
