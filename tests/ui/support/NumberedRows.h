/*
 * Supplies a CellTable with numbered rows and records what the table asks for and reports. One
 * object serves as both data source and delegate, so a test can set its public fields, drive the
 * table and then read the recorded lists.
 */
#pragma once

#include "ui/kit/CellTable.h"
#include "ui/kit/PlainText.h"

#include <QLabel>

#include <set>
#include <vector>

/// A cell that shows its row's number.
class NumberCell : public QLabel {
public:
    explicit NumberCell(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    // Stays -1 until viewForRow assigns a row.
    int row = -1;
};

/// Another cell class, for pool tests.
class OtherCell : public QLabel {
public:
    explicit OtherCell(QWidget* parent) : QLabel(parent) {}
};

/// Rows "Row 0" ... "Row n-1"; it records the rows asked for and the selection changes.
class NumberedRows : public CellTableDataSource, public CellTableDelegate {
public:
    explicit NumberedRows(int count) : count(count) {}

    int numberOfRows(const CellTable&) const override { return count; }
    QWidget* viewForRow(CellTable& table, int row) override {
        // Repeated requests are kept, in order, so tests can count them.
        requestedRows.push_back(row);
        auto* cell = table.makeView<NumberCell>();
        // Row and text are set on every call, so a cell that showed another row before is correct
        // again.
        cell->row = row;
        cell->setText(QStringLiteral("Row %1").arg(row));
        return cell;
    }
    QString typeSelectText(const CellTable&, int row) const override { return QStringLiteral("Row %1").arg(row); }
    bool shouldSelectRow(const CellTable&, int row) const override { return !unselectable.contains(row); }
    void selectionDidChange(CellTable& table) override { selections.push_back(table.selectedRow()); }
    void rowDoubleClicked(CellTable&, int row) override { doubleClicked.push_back(row); }

    int count;
    // Empty by default, which makes every row selectable.
    std::set<int> unselectable;
    std::vector<int> requestedRows;
    std::vector<int> selections;
    std::vector<int> doubleClicked;
};
