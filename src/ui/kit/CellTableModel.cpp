#include "ui/kit/CellTableModel.h"

#include "ui/kit/CellTable.h"

CellTableModel::CellTableModel(CellTable& table) : QAbstractListModel(&table), table_(table) {}

int CellTableModel::countFromDataSource() const {
    const auto* source = table_.dataSource();
    return source ? std::max(0, source->numberOfRows(table_)) : 0;
}

void CellTableModel::reset() {
    beginResetModel();
    rowCount_ = countFromDataSource();
    endResetModel();
}

void CellTableModel::insertRowsAt(int row, int count) {
    if (count <= 0 || row < 0 || row > rowCount_) return;
    beginInsertRows({}, row, row + count - 1);
    rowCount_ += count;
    endInsertRows();
}

void CellTableModel::removeRowsAt(int row, int count) {
    if (count <= 0 || row < 0 || row + count > rowCount_) return;
    beginRemoveRows({}, row, row + count - 1);
    rowCount_ -= count;
    endRemoveRows();
}

int CellTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rowCount_; }

QVariant CellTableModel::data(const QModelIndex& index, int role) const {
    (void)index;
    (void)role;
    return {};
}

Qt::ItemFlags CellTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount_) return Qt::NoItemFlags;
    const auto* delegate = table_.delegate();
    const bool selectable = !delegate || delegate->shouldSelectRow(table_, index.row());
    return selectable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}
