#pragma once

#include "ui/kit/CellTableDataSource.h"
#include "ui/kit/UIContext.h"

#include <QList>
#include <QWidget>

#include <memory>

class ContributorsPresenter;
class KeyDownTableView;
class QAction;
class QObject;
class Repository;
struct Participant;

/// The contributors tab of the selected repository: a row per participant of its share and, for
/// the repository's owner, a last row that invites a new contributor by e-mail. The owner removes
/// a contributor from the row's menu, its context menu or the Delete key.
class ContributorsInfo : public QWidget, public CellTableDataSource, public CellTableDelegate {
    Q_OBJECT
public:
    ContributorsInfo(const UIContext& context, QWidget* parent = nullptr);
    ~ContributorsInfo() override;

    KeyDownTableView* tableView() const { return tableView_; }
    const ContributorsPresenter& presenter() const { return *presenter_; }

    /// The invite button: the last row becomes the form, with the typing focus in its field.
    void inviteContributorAction();
    /// The row's actions: "Delete" for a participant the user may remove, else none. Each
    /// acts on the row, repository and participant as they are now.
    QList<QAction*> rowActions(int row, QObject* parent);

    int numberOfRows(const CellTable& table) const override;
    QWidget* viewForRow(CellTable& table, int row) override;
    bool shouldSelectRow(const CellTable& table, int row) const override;

private:
    void reload();
    void deleteParticipant(int row, const std::shared_ptr<Repository>& repository, const Participant& participant);
    void showRowMenu(const QPoint& position);

    UIContext context_;
    std::shared_ptr<ContributorsPresenter> presenter_;
    KeyDownTableView* tableView_;
};
