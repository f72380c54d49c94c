#pragma once

#include "ui/kit/CellTableDataSource.h"
#include "ui/kit/SceneRegistry.h"

#include <QElapsedTimer>
#include <QTableView>

#include <map>
#include <unordered_map>
#include <vector>

class CellTableModel;

/// A one-column table whose rows are shown by cell widgets that a data source configures.
/// Rows have one fixed height; only the visible rows have cells, and a cell that scrolls out of
/// sight goes to a reuse pool keyed by its identifier, so a table of any length costs what its
/// visible rows cost.
class CellTable : public QTableView {
    Q_OBJECT
public:
    explicit CellTable(QWidget* parent = nullptr);
    ~CellTable() override;

    void setDataSource(CellTableDataSource* dataSource);
    CellTableDataSource* dataSource() const { return dataSource_; }
    void setDelegate(CellTableDelegate* delegate);
    CellTableDelegate* delegate() const { return delegate_; }
    void setRowHeight(int height);
    int rowHeight() const;

    int numberOfRows() const;

    /// A cell of the class for the data source to configure: a reusable one of the class's
    /// identifier when the pool has one of that class, else a new one carrying the identifier.
    template <typename Cell>
    Cell* makeView() {
        const QString identifier = SceneRegistry::identifierOf<Cell>();
        QWidget* reused = takeReusableView(identifier);
        if (auto* cell = dynamic_cast<Cell*>(reused)) return cell;
        delete reused;
        auto* made = new Cell(viewport());
        setCellIdentifier(*made, identifier);
        return made;
    }
    /// Puts a cell into the reuse pool under its identifier.
    void enqueueReusableView(QWidget* cell);
    static QString cellIdentifier(const QWidget& cell);
    static void setCellIdentifier(QWidget& cell, const QString& identifier);

    /// Asks the data source for everything again; the selected row stays selected while it
    /// exists, and the delegate hears when the selection is gone.
    void reloadData();
    /// Rebuilds the row's cell when 0 <= row < numberOfRows(); otherwise nothing.
    void reloadRow(int row);
    /// Rebuilds every row's cell in place, keeping the selection and the scroll position.
    void reloadAllRows();
    /// The data source already holds the new rows (or no longer holds the removed ones).
    void insertRows(int row, int count = 1);
    void removeRows(int row, int count = 1);

    /// The only selected row, or -1.
    int selectedRow() const;
    /// Nothing when the row is already selected; a row in range becomes the only selected row; a
    /// negative row deselects all.
    void selectRow(int row);
    void deselectAll();
    void scrollRowToVisible(int row);
    void scrollToBeginningOfDocument();

    /// The cell showing the row, or null when the row is not visible.
    QWidget* cellForRow(int row) const;
    /// The rows that have cells, in order.
    std::vector<int> visibleRows() const;
    std::size_t reusableViewCount() const;

    void keyboardSearch(const QString& search) override;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* takeReusableView(const QString& identifier);
    void recycle(QWidget* cell);
    void recycleAllCells();
    /// The first and last rows in sight, or -1 for both.
    std::pair<int, int> visibleRange() const;
    /// Gives every visible row a cell at its place and takes the cells of rows out of sight.
    void layoutCells();
    void placeCell(int row, QWidget& cell) const;
    void showSelectionState(int row, QWidget& cell) const;

    CellTableModel* model_;
    CellTableDataSource* dataSource_ = nullptr;
    CellTableDelegate* delegate_ = nullptr;
    std::map<int, QWidget*> cells_;
    std::unordered_map<QString, std::vector<QWidget*>> reusable_;
    QString typedPrefix_;
    QElapsedTimer typedTimer_;
};
