/*
 * Shows a RefList as a table tab. Events reach handle(), which refreshes the table only when the
 * list reports a reload; the table then takes its rows from numberOfRows() and the subclass's
 * viewForRow(), where fill() sets the shared parts and the subclass adds its checkout action.
 */
#include "ui/RefListInfo.h"

#include "ui/HeadMoves.h"
#include "ui/IdSegments.h"
#include "ui/RefCells.h"
#include "ui/kit/CellTable.h"
#include "ui/kit/EventClosure.h"
#include "ui/kit/PlainText.h"

#include <QLabel>
#include <QVBoxLayout>

RefListInfo::RefListInfo(RefList::Kind kind, const UIContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      list_(kind, context.state, context.store, context.clock),
      tableView_(new CellTable(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView_);
    tableView_->setRowHeight(IdRowCell::rowHeight);
    tableView_->setDataSource(this);
    events_ = EventClosure::registered(context_.state, [this](const Event& event) { handle(event); });
}

// The table is a child that ~QWidget deletes later, when the data source part of this object is
// already gone, so it is detached first.
RefListInfo::~RefListInfo() { tableView_->setDataSource(nullptr); }

void RefListInfo::handle(const Event& event) {
    if (list_.handle(event)) showList();
}

void RefListInfo::load() {
    list_.reload();
    showList();
}

void RefListInfo::showList() {
    tableView_->reloadData();
    tableView_->scrollToBeginningOfDocument();
}

int RefListInfo::numberOfRows(const CellTable&) const { return list_.count(); }

void RefListInfo::fill(RefRowCell& cell, const RefList::Entry& entry, const QString& copyToolTip) const {
    setPlainText(*cell.titleField, qtText(entry.first));
    const QString date = list_.dateText(entry.second);
    setPlainText(*cell.infoField, date);
    // Without a date the name stands alone in the middle of the row.
    cell.infoField->setVisible(!date.isEmpty());
    cell.actionsButton->setId(entry.second, copyToolTip);
    cell.actionsButton->clipboard = &context_.clipboard;
}

BranchesInfo::BranchesInfo(const UIContext& context, QWidget* parent)
    : RefListInfo(RefList::Kind::branches, context, parent) {
    // Run here and not in the base constructor, where a virtual call to viewForRow() would not yet
    // reach this class.
    load();
}

QWidget* BranchesInfo::viewForRow(CellTable& table, int row) {
    const RefList::Entry& entry = list().entries().at(static_cast<std::size_t>(row));
    auto* cell = table.makeView<BranchesCell>();
    fill(*cell, entry, QStringLiteral("Copy id to clipboard"));
    // The name is copied because a reload replaces the entries while the row's action may still be
    // held.
    cell->actionsButton->action = [&state = context_.state, name = entry.first] { selectBranch(state, name); };
    return cell;
}

TagsInfo::TagsInfo(const UIContext& context, QWidget* parent)
    : RefListInfo(RefList::Kind::tags, context, parent),
      cellPrototype_([](CellTable& table) -> QWidget* { return table.makeView<TagsCell>(); }) {
    // The prototype is set by now, so rows asked for during this first load can be made.
    load();
}

void TagsInfo::setCellPrototype(CellPrototype prototype) {
    cellPrototype_ = std::move(prototype);
    tableView()->reloadData();
}

QWidget* TagsInfo::viewForRow(CellTable& table, int row) {
    QWidget* made = cellPrototype_ ? cellPrototype_(table) : nullptr;
    auto* cell = dynamic_cast<TagsCell*>(made);
    if (!cell) {
        // A view of another class goes back to the table for reuse, and the row gets none.
        if (made) table.enqueueReusableView(made);
        return nullptr;
    }
    fill(*cell, list().entries().at(static_cast<std::size_t>(row)), QStringLiteral("Copy tag id to clipboard"));
    // The name shown in the row now, not the one it was filled with.
    cell->actionsButton->action = [&state = context_.state, cell] {
        selectTag(state, cell->nameField->text().toStdString());
    };
    return cell;
}
