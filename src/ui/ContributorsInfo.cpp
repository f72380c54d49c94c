/*
 * Shows the contributors of the selected repository in a table and turns clicks and keys into
 * calls on the presenter. The presenter holds the rules and answers how many rows there are and of
 * what kind; viewForRow makes the matching cell. Changes come back through onReload, which
 * rebuilds the whole table. The Delete key and the context menu both take their action from
 * rowActions, so one check decides what they may remove.
 */
#include "ui/ContributorsInfo.h"

#include "cloud/Participant.h"
#include "cloud/Repository.h"
#include "ui/ContributorInfoCells.h"
#include "ui/ContributorsPresenter.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/kit/MenuItem.h"

#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 48;

} // namespace

ContributorsInfo::ContributorsInfo(const UIContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      presenter_(std::make_shared<ContributorsPresenter>(context.state)),
      tableView_(new KeyDownTableView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView_);
    tableView_->setRowHeight(rowHeight);
    tableView_->setDelegate(this);
    tableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView_, &QWidget::customContextMenuRequested, this, &ContributorsInfo::showRowMenu);
    // The actions are made for this one key press: the first is triggered, then all are deleted,
    // or they would pile up as children of the widget. Without a deletable row the list is empty
    // and the key does nothing.
    tableView_->actions[{std::nullopt, KeyDownTableView::deleteCharacters}] = [this] {
        const QList<QAction*> actions = rowActions(tableView_->selectedRow(), this);
        if (!actions.isEmpty()) actions.front()->trigger();
        qDeleteAll(actions);
    };
    presenter_->onReload = [this] { reload(); };
    tableView_->setDataSource(this);
    // Comes last because load calls onReload at once, and the rebuild needs the table to have its
    // data source.
    presenter_->load();
}

ContributorsInfo::~ContributorsInfo() {
    // Events may still be queued for the presenter: they must find no view.
    presenter_->onReload = nullptr;
}

void ContributorsInfo::reload() {
    tableView_->reloadData();
    tableView_->scrollToBeginningOfDocument();
}

int ContributorsInfo::numberOfRows(const CellTable&) const { return presenter_->numberOfRows(); }

QWidget* ContributorsInfo::viewForRow(CellTable& table, int row) {
    const std::shared_ptr<Repository> repository = context_.state.selectedRepository();
    switch (presenter_->kindOfRow(row)) {
    case ContributorsPresenter::RowKind::participant: {
        auto* cell = table.makeView<ContributorInfoParticipantCell>();
        // The pointer is not null here: kindOfRow answers participant only for rows below the
        // participant count.
        cell->configure(context_, repository, *presenter_->participantAt(row));
        return cell;
    }
    case ContributorsPresenter::RowKind::showInviteForm: {
        auto* cell = table.makeView<ContributorInfoShowInviteFormCell>();
        cell->button()->buttonAction = [this] { inviteContributorAction(); };
        return cell;
    }
    case ContributorsPresenter::RowKind::inviteForm: {
        auto* cell = table.makeView<ContributorInfoInviteFormCell>();
        cell->reset(context_, repository);
        return cell;
    }
    case ContributorsPresenter::RowKind::none:
        break;
    }
    return nullptr;
}

bool ContributorsInfo::shouldSelectRow(const CellTable&, int row) const {
    return presenter_->kindOfRow(row) == ContributorsPresenter::RowKind::participant;
}

// The form takes the place of the button, so the row count stays the same and one reloaded row is
// enough. With 3 participants in an owned repository there are 4 rows, and row 3 changes.
void ContributorsInfo::inviteContributorAction() {
    presenter_->showInvitationForm();
    const int rows = tableView_->numberOfRows();
    if (rows == 0) return;
    const int last = rows - 1;
    tableView_->reloadRow(last);
    // Made if necessary: a row out of sight gets its cell once it is scrolled to.
    tableView_->scrollRowToVisible(last);
    // The cast gives null when the last row is not the form, as in a repository the user does not
    // own, where it is a participant.
    if (auto* form = dynamic_cast<ContributorInfoInviteFormCell*>(tableView_->cellForRow(last)))
        form->emailTextField()->setFocus(Qt::OtherFocusReason);
}

QList<QAction*> ContributorsInfo::rowActions(int row, QObject* parent) {
    if (!presenter_->canDeleteParticipant(row)) return {};
    const std::shared_ptr<Repository> repository = context_.state.selectedRepository();
    // participantAt points into the repository's own list, which may change before the action
    // runs; hence a copy.
    const Participant participant = *presenter_->participantAt(row);
    return {new MenuItem(
        QStringLiteral("Delete"),
        [this, row, repository, participant] { deleteParticipant(row, repository, participant); }, parent)};
}

void ContributorsInfo::deleteParticipant(int row, const std::shared_ptr<Repository>& repository,
                                         const Participant& participant) {
    tableView_->reloadRow(row);
    presenter_->deleteParticipant(participant, repository);
}

void ContributorsInfo::showRowMenu(const QPoint& position) {
    const QList<QAction*> actions = rowActions(tableView_->rowAt(position.y()), this);
    if (actions.isEmpty()) return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : actions) {
        // addAction does not take ownership, so the menu is made the parent and deletes the
        // actions along with itself after closing.
        action->setParent(menu);
        menu->addAction(action);
    }
    menu->popup(tableView_->viewport()->mapToGlobal(position));
}
