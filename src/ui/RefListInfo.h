#pragma once

#include "ui/RefList.h"
#include "ui/kit/CellTableDataSource.h"
#include "ui/kit/UIContext.h"

#include <QWidget>

#include <functional>
#include <memory>

class CellTable;
class EventClosure;
class RefRowCell;

/// A tab listing the branches or the tags of the selected repository; the two tabs are twins.
class RefListInfo : public QWidget, public CellTableDataSource {
    Q_OBJECT
public:
    ~RefListInfo() override;

    CellTable* tableView() const { return tableView_; }
    const RefList& list() const { return list_; }

    int numberOfRows(const CellTable& table) const override;

protected:
    RefListInfo(RefList::Kind kind, const UIContext& context, QWidget* parent);

    /// Takes the refs and shows them; the subclass runs it once built.
    void load();
    /// Fills the cell with the name, date and id of the entry; the copy tooltip names the id.
    void fill(RefRowCell& cell, const RefList::Entry& entry, const QString& copyToolTip) const;

    UIContext context_;

private:
    void handle(const Event& event);
    void showList();

    RefList list_;
    CellTable* tableView_;
    std::shared_ptr<EventClosure> events_;
};

/// The branches tab; segment 1 of a row checks the branch out.
class BranchesInfo : public RefListInfo {
    Q_OBJECT
public:
    BranchesInfo(const UIContext& context, QWidget* parent = nullptr);

    QWidget* viewForRow(CellTable& table, int row) override;
};

/// The tags tab; segment 1 of a row checks out the tag named in that row.
class TagsInfo : public RefListInfo {
    Q_OBJECT
public:
    /// The table's prototype of tag rows: the cell to fill, or null for none.
    using CellPrototype = std::function<QWidget*(CellTable& table)>;

    TagsInfo(const UIContext& context, QWidget* parent = nullptr);

    /// Replaces the prototype; a prototype that gives no cell, or none of TagsCell's class,
    /// leaves the rows without a view.
    void setCellPrototype(CellPrototype prototype);

    QWidget* viewForRow(CellTable& table, int row) override;

private:
    CellPrototype cellPrototype_;
};
