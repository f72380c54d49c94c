#include "ui/kit/CellTable.h"

#include "ui/kit/CellTableModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVariant>

#include <tuple>

namespace {

constexpr const char* identifierProperty = "cellIdentifier";
constexpr const char* selectedProperty = "cellShowsSelection";
constexpr int defaultRowHeight = 24;

} // namespace

CellTable::CellTable(QWidget* parent) : QTableView(parent), model_(new CellTableModel(*this)) {
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // Fixed heights keep the header's geometry O(1) per row however long the table grows.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(defaultRowHeight);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        for (const auto& [row, cell] : cells_) showSelectionState(row, *cell);
        if (delegate_) delegate_->selectionDidChange(*this);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (delegate_ && index.isValid()) delegate_->rowDoubleClicked(*this, index.row());
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        recycleAllCells();
        layoutCells();
    });
    const auto rowsMoved = [this] {
        recycleAllCells();
        layoutCells();
    };
    connect(model_, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
}

CellTable::~CellTable() = default;

void CellTable::setDataSource(CellTableDataSource* dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void CellTable::setDelegate(CellTableDelegate* delegate) { delegate_ = delegate; }

void CellTable::setRowHeight(int height) {
    verticalHeader()->setDefaultSectionSize(height);
    layoutCells();
}

int CellTable::rowHeight() const { return verticalHeader()->defaultSectionSize(); }

int CellTable::numberOfRows() const { return model_->rowCount(); }

QString CellTable::cellIdentifier(const QWidget& cell) { return cell.property(identifierProperty).toString(); }

void CellTable::setCellIdentifier(QWidget& cell, const QString& identifier) {
    cell.setProperty(identifierProperty, identifier);
}

QWidget* CellTable::takeReusableView(const QString& identifier) {
    const auto found = reusable_.find(identifier);
    if (found == reusable_.end() || found->second.empty()) return nullptr;
    // The cell put back last comes out first: reloading a row gets its own cell again.
    QWidget* cell = found->second.back();
    found->second.pop_back();
    return cell;
}

void CellTable::enqueueReusableView(QWidget* cell) {
    if (!cell) return;
    cell->hide();
    if (cell->parentWidget() != viewport()) cell->setParent(viewport());
    reusable_[cellIdentifier(*cell)].push_back(cell);
}

void CellTable::recycle(QWidget* cell) {
    if (cellIdentifier(*cell).isEmpty()) {
        // Made without makeView: nothing could reuse it.
        cell->hide();
        cell->deleteLater();
        return;
    }
    enqueueReusableView(cell);
}

void CellTable::recycleAllCells() {
    // Hiding a cell may lay the cells out again (see layoutCells): the map is emptied first.
    std::map<int, QWidget*> leaving;
    leaving.swap(cells_);
    for (const auto& [row, cell] : leaving) recycle(cell);
}

std::size_t CellTable::reusableViewCount() const {
    std::size_t count = 0;
    for (const auto& [identifier, cells] : reusable_) count += cells.size();
    return count;
}

void CellTable::placeCell(int row, QWidget& cell) const {
    cell.setGeometry(0, rowViewportPosition(row), viewport()->width(), rowHeight());
}

void CellTable::showSelectionState(int row, QWidget& cell) const {
    // Text on the selection's highlight takes the highlighted-text colour; children inherit it.
    const bool selected = selectionModel()->isRowSelected(row, {});
    if (selected == cell.property(selectedProperty).toBool()) return;
    cell.setProperty(selectedProperty, selected);
    if (!selected) {
        cell.setPalette(QPalette());
        return;
    }
    QPalette highlighted;
    const QColor text = palette().color(QPalette::HighlightedText);
    highlighted.setColor(QPalette::WindowText, text);
    highlighted.setColor(QPalette::Text, text);
    cell.setPalette(highlighted);
}

std::pair<int, int> CellTable::visibleRange() const {
    const int count = numberOfRows();
    int first = count > 0 ? rowAt(0) : -1;
    int last = count > 0 ? rowAt(viewport()->height() - 1) : -1;
    if (first < 0 && count > 0 && rowViewportPosition(0) >= 0) first = 0;
    if (first >= 0 && last < 0) last = count - 1;
    return {first, last};
}

void CellTable::layoutCells() {
    auto [first, last] = visibleRange();
    std::vector<QWidget*> leaving;
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (first < 0 || it->first < first || it->first > last) {
            leaving.push_back(it->second);
            it = cells_.erase(it);
        } else {
            ++it;
        }
    }
    if (!leaving.empty()) {
        // Hiding a cell that has the focus gives it to the table, which may scroll and lay the
        // cells out again in the middle of this: take them out of the map first, then look again.
        for (QWidget* cell : leaving) recycle(cell);
        std::tie(first, last) = visibleRange();
    }
    if (first < 0 || !dataSource_) return;
    for (int row = first; row <= last; ++row) {
        auto found = cells_.find(row);
        QWidget* cell = found != cells_.end() ? found->second : nullptr;
        if (!cell) {
            cell = dataSource_->viewForRow(*this, row);
            if (!cell) continue;
            if (cell->parentWidget() != viewport()) cell->setParent(viewport());
            cells_.emplace(row, cell);
        }
        placeCell(row, *cell);
        showSelectionState(row, *cell);
        cell->show();
    }
}

void CellTable::reloadData() {
    // As desktop tables do, a selected row that still exists stays selected (the reset itself
    // clears the selection without a signal); a selection that is gone is reported.
    const int selected = selectedRow();
    const int current = currentIndex().row();
    model_->reset();
    if (selected < 0) return;
    if (selected < numberOfRows()) {
        const QSignalBlocker quiet(selectionModel());
        selectionModel()->select(model_->index(selected, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selectionModel()->setCurrentIndex(model_->index(current < numberOfRows() ? current : selected, 0),
                                          QItemSelectionModel::NoUpdate);
        for (const auto& [row, cell] : cells_) showSelectionState(row, *cell);
        viewport()->update();
    } else if (delegate_) {
        delegate_->selectionDidChange(*this);
    }
}

void CellTable::reloadRow(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    const auto found = cells_.find(row);
    if (found == cells_.end()) return; // Out of sight: built when it scrolls in.
    QWidget* cell = found->second;
    cells_.erase(found);
    recycle(cell);
    layoutCells();
}

void CellTable::reloadAllRows() {
    recycleAllCells();
    layoutCells();
}

void CellTable::insertRows(int row, int count) { model_->insertRowsAt(row, count); }

void CellTable::removeRows(int row, int count) {
    // Qt moves a removed current row to its neighbour and, in single selection, selects it.
    const int current = currentIndex().row();
    if (current >= row && current < row + count) selectionModel()->clearCurrentIndex();
    model_->removeRowsAt(row, count);
}

int CellTable::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void CellTable::selectRow(int row) {
    if (row == selectedRow()) return;
    if (row < 0) {
        deselectAll();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    if (!index.isValid()) return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CellTable::deselectAll() { selectionModel()->clearSelection(); }

void CellTable::scrollRowToVisible(int row) {
    const QModelIndex index = model_->index(row, 0);
    if (index.isValid()) scrollTo(index, QAbstractItemView::EnsureVisible);
}

void CellTable::scrollToBeginningOfDocument() { verticalScrollBar()->setValue(verticalScrollBar()->minimum()); }

QWidget* CellTable::cellForRow(int row) const {
    const auto found = cells_.find(row);
    return found == cells_.end() ? nullptr : found->second;
}

std::vector<int> CellTable::visibleRows() const {
    std::vector<int> rows;
    rows.reserve(cells_.size());
    for (const auto& [row, cell] : cells_) rows.push_back(row);
    return rows;
}

void CellTable::keyboardSearch(const QString& search) {
    // The rows hold no display text, so type-select asks the data source.
    if (!dataSource_ || search.isEmpty()) return;
    const bool continues = typedTimer_.isValid() && typedTimer_.elapsed() < QApplication::keyboardInputInterval();
    typedPrefix_ = continues ? typedPrefix_ + search : search;
    typedTimer_.start();
    const int count = numberOfRows();
    const int start = std::max(0, currentIndex().row());
    for (int offset = 0; offset < count; ++offset) {
        const int row = (start + offset) % count;
        const QString text = dataSource_->typeSelectText(*this, row);
        if (text.isEmpty() || !text.startsWith(typedPrefix_, Qt::CaseInsensitive)) continue;
        if (!(model_->flags(model_->index(row, 0)) & Qt::ItemIsSelectable)) continue;
        selectRow(row);
        scrollRowToVisible(row);
        return;
    }
}

void CellTable::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    layoutCells();
}

void CellTable::updateGeometries() {
    QTableView::updateGeometries();
    layoutCells();
}

void CellTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    layoutCells();
}
