#pragma once

#include <QAbstractListModel>

class CellTable;
class CellTableDataSource;
class CellTableDelegate;

/// The item model under a CellTable: its rows carry no data of their own (the cells show it);
/// it keeps the row count the table was last told, so that inserts and removes stay consistent.
class CellTableModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CellTableModel(CellTable& table);

    /// Asks the data source for the row count again and resets the model.
    void reset();
    void insertRowsAt(int row, int count);
    void removeRowsAt(int row, int count);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int countFromDataSource() const;

    CellTable& table_;
    int rowCount_ = 0;
};
