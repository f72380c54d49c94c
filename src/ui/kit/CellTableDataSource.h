#pragma once

#include <QString>

class CellTable;
class QWidget;

/// Gives a CellTable its rows and the cell widget of each visible row.
class CellTableDataSource {
public:
    virtual ~CellTableDataSource() = default;
    virtual int numberOfRows(const CellTable& table) const = 0;
    /// The configured cell of the row, usually reused through CellTable::makeView; null for none.
    virtual QWidget* viewForRow(CellTable& table, int row) = 0;
    /// The text that typing a row's first letters matches; empty rows are never matched.
    virtual QString typeSelectText(const CellTable& table, int row) const {
        (void)table;
        (void)row;
        return {};
    }
};

/// Hears what the user does with a CellTable's rows.
class CellTableDelegate {
public:
    virtual ~CellTableDelegate() = default;
    virtual bool shouldSelectRow(const CellTable& table, int row) const {
        (void)table;
        (void)row;
        return true;
    }
    /// The set of selected rows changed, by the user or by the program.
    virtual void selectionDidChange(CellTable& table) { (void)table; }
    virtual void rowDoubleClicked(CellTable& table, int row) {
        (void)table;
        (void)row;
    }
};
