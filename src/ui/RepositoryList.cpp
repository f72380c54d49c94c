/*
 * Connects a table of repositories to its presenter, which holds the rows and decides what happens
 * to them. Events go to the presenter, which answers with a list of table operations; these are
 * applied in order, and then the status line is refreshed. In the other direction the table asks
 * this object for its cells and reports selection changes, which are passed on to the presenter.
 * While the list is shown, a timer redraws the rows at a fixed interval.
 */
#include "ui/RepositoryList.h"

#include "platform/dispatch/DispatchTimer.h"
#include "ui/RepositoryListCells.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/BusyIndicator.h"
#include "ui/kit/EventClosure.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/kit/MenuItem.h"
#include "ui/kit/PlainText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 44;

} // namespace

RepositoryList::RepositoryList(const UIContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      presenter_(context.state, context.clock),
      tableView_(new KeyDownTableView(this)),
      progressIndicator_(makeBusyIndicator({48, 8}, this)),
      statusTextField_(makePlainLabel({}, this)) {
    tableView_->setRowHeight(rowHeight);
    tableView_->setDelegate(this);
    tableView_->setDataSource(this);
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // The position is relative to the viewport, as the row lookup and the mapping to the
        // screen both expect. A row without a menu gives null and nothing pops up.
        if (QMenu* menu = contextMenuForRow(tableView_->rowAt(position.y())))
            menu->popup(tableView_->viewport()->mapToGlobal(position));
    });
    // The row is read when the command runs, not when it is set up here. Deletion goes through the
    // presenter's confirmation, as it does from the context menu.
    tableView_->actions[{std::nullopt, KeyDownTableView::deleteCharacters}] = [this] {
        presenter_.confirmDelete(tableView_->selectedRow());
    };

    auto* statusBar = new QHBoxLayout;
    statusBar->setContentsMargins(10, 6, 10, 6);
    statusBar->setSpacing(8);
    statusBar->addWidget(progressIndicator_, 0, Qt::AlignVCenter);
    statusBar->addWidget(statusTextField_, 1);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tableView_, 1);
    layout->addWidget(separator);
    layout->addLayout(statusBar);

    // The status line gets its first content here; later it is refreshed after each event.
    showStatus();
    receiver_ = EventClosure::registered(context_.state, [this](const Event& event) { handle(event); });
}

RepositoryList::~RepositoryList() {
    // The table asks its data source while it goes; this object is no longer one by then.
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
}

void RepositoryList::handle(const Event& event) {
    apply(presenter_.handle(event));
    showStatus();
}

void RepositoryList::apply(const RepositoryListPresenter::Operations& operations) {
    using Kind = RepositoryListPresenter::Operation::Kind;
    // The order matters, because each row number refers to the table as the operations before it
    // left it. Thus insertRow 2 followed by selectRow 2 selects the new row; the other way round
    // it would select the row that was at 2 before.
    for (const auto& operation : operations) {
        switch (operation.kind) {
        case Kind::reloadData:
            tableView_->reloadData();
            break;
        case Kind::reloadAllRows:
            tableView_->reloadAllRows();
            break;
        case Kind::reloadRow:
            tableView_->reloadRow(operation.row);
            break;
        case Kind::insertRow:
            tableView_->insertRows(operation.row);
            break;
        case Kind::removeRow:
            tableView_->removeRows(operation.row);
            break;
        case Kind::selectRow:
            tableView_->selectRow(operation.row);
            break;
        case Kind::scrollRowToVisible:
            tableView_->scrollRowToVisible(operation.row);
            break;
        }
    }
}

void RepositoryList::showStatus() {
    const auto& status = presenter_.status();
    statusTextField_->setText(status.text);
    statusTextField_->setToolTip(toolTipText(status.text));
    progressIndicator_->setVisible(status.busy);
}

QMenu* RepositoryList::contextMenuForRow(int row) {
    const auto repository = presenter_.repositoryAt(row);
    if (!repository) return nullptr;
    auto* menu = new QMenu(this);
    // The menu deletes itself when it closes; otherwise each request would leave one more child
    // here until the list goes. A caller must not use the pointer after that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The repository, not the row: rows may move while the menu is open.
    menu->addAction(new MenuItem(
        QStringLiteral("Delete"), [this, repository] { presenter_.confirmDelete(repository); }, menu));
    return menu;
}

// Appearing and disappearing

void RepositoryList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new appearance.
    if (!event->spontaneous()) willAppear();
}

void RepositoryList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The same test as in showEvent, so the two stay paired: minimising the window leaves the
    // timer running, and restoring it starts no second one.
    if (!event->spontaneous()) willDisappear();
}

void RepositoryList::willAppear() {
    // Each appearance makes a new timer, which replaces the cancelled one of the last time and
    // takes up the present refresh interval.
    refresher_ = std::make_unique<DispatchTimer>();
    // The QPointer keeps a late tick from reaching a table that has been destroyed.
    refresher_->setEventHandler([table = QPointer<CellTable>(tableView_)] {
        // Only the relative dates change: nothing is fetched.
        if (table) table->reloadAllRows();
    });
    // The first tick is due at once and the next ones follow at the interval, 60000 ms unless it
    // was changed.
    refresher_->schedule(DispatchTimer::Clock::now(), refreshInterval_);
    refresher_->resume();
    // The repositories are asked for once at each appearance, not at each tick.
    context_.state.loadRepositories();
}

void RepositoryList::willDisappear() {
    // The pointer is null when the list is hidden without ever having been shown. The cancelled
    // timer stays in place until the next appearance.
    if (refresher_) refresher_->cancel();
}

// A cancelled timer is still held, so the pointer alone does not tell whether the rows are being
// refreshed.
bool RepositoryList::isRefreshing() const { return refresher_ && !refresher_->isCancelled(); }

// Rows

int RepositoryList::numberOfRows(const CellTable&) const { return presenter_.numberOfRows(); }

QWidget* RepositoryList::viewForRow(CellTable& table, int row) {
    // A row that is not a repository's is the add row, whose cell carries a button instead of
    // repository data.
    if (!presenter_.isRepositoryRow(row)) {
        auto* cell = table.makeView<RepositoryListAddCell>();
        cell->button()->buttonAction = [this] { presenter_.showCreateRepository(); };
        return cell;
    }
    auto* cell = table.makeView<RepositoryListCell>();
    cell->configure(presenter_.cell(row));
    return cell;
}

QString RepositoryList::typeSelectText(const CellTable&, int row) const { return presenter_.cell(row).name; }

// The add row can't be selected; it acts through its button alone.
bool RepositoryList::shouldSelectRow(const CellTable&, int row) const { return presenter_.isRepositoryRow(row); }

// The presenter gets the row that is selected now and decides what that means for the rest of the
// window.
void RepositoryList::selectionDidChange(CellTable& table) { presenter_.selectionChanged(table.selectedRow()); }
