/*
 * Shows the commit history in a table and keeps it in step with application events. CommitsList
 * holds the rows and reports what changed; this widget passes that on to the table as a full
 * reload, single rows or appended rows. Long histories arrive in pieces, one per timer turn, so
 * the event loop runs between them.
 */
#include "ui/CommitsInfo.h"

#include "ui/CommitsCell.h"
#include "ui/HeadMoves.h"
#include "ui/IdSegments.h"
#include "ui/RefsPopUp.h"
#include "ui/kit/CellTable.h"
#include "ui/kit/EventClosure.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

CommitsInfo::CommitsInfo(const UIContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      list_(context.state, context.store, context.clock),
      refPopUp_(new RefsPopUp(context, this)),
      tableView_(new CellTable(this)) {
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    bar->addWidget(refPopUp_);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(tableView_, 1);
    tableView_->setRowHeight(IdRowCell::rowHeight);
    tableView_->setDataSource(this);
    walkTimer_.setSingleShot(true);
    walkTimer_.setInterval(0);
    connect(&walkTimer_, &QTimer::timeout, this, [this] { continueWalk(); });
    // Registered once the table and timer are set up, because handle() uses both.
    events_ = EventClosure::registered(context_.state, [this](const Event& event) { handle(event); });
    list_.reload();
    showList();
}

// The table is a child widget, deleted by the QWidget base after list_ is gone, so it must let go
// of its data source here.
CommitsInfo::~CommitsInfo() { tableView_->setDataSource(nullptr); }

void CommitsInfo::handle(const Event& event) {
    const CommitsList::Change change = list_.handle(event);
    if (change.reloadAll) {
        showList();
        return;
    }
    for (int row : change.rows) tableView_->reloadRow(row);
}

void CommitsInfo::showList() {
    refPopUp_->setVisible(list_.hasBranches());
    tableView_->reloadData();
    if (list_.hasBranches()) tableView_->scrollToBeginningOfDocument();
    if (list_.walking())
        walkTimer_.start();
    else
        walkTimer_.stop();
}

void CommitsInfo::continueWalk() {
    // Taken before the walk, which appends: with 200 rows and 50 added, rows 200 to 249 are
    // inserted.
    const int first = list_.count();
    const int added = list_.continueWalk();
    if (added > 0) tableView_->insertRows(first, added);
    if (list_.walking()) walkTimer_.start();
}

int CommitsInfo::numberOfRows(const CellTable&) const { return list_.count(); }

QWidget* CommitsInfo::viewForRow(CellTable& table, int row) {
    auto* cell = table.makeView<CommitsCell>();
    const CommitRow content = list_.row(row);
    cell->setRow(content);
    cell->actionsButton->clipboard = &context_.clipboard;
    // The id is captured by value, so a click selects this commit even if the row numbers have
    // shifted since.
    cell->actionsButton->action = [&state = context_.state, id = content.id] { selectCommit(state, id); };
    return cell;
}
