#pragma once

#include "ui/CommitsList.h"
#include "ui/kit/CellTableDataSource.h"
#include "ui/kit/UIContext.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class CellTable;
class EventClosure;
class RefsPopUp;

/// The commits tab: the ref pop-up over the first-parent history of the selected repository's
/// head. Rows of commits not yet cached are placeholders until objectsLoaded names them.
class CommitsInfo : public QWidget, public CellTableDataSource {
    Q_OBJECT
public:
    CommitsInfo(const UIContext& context, QWidget* parent = nullptr);
    ~CommitsInfo() override;

    RefsPopUp* refPopUp() const { return refPopUp_; }
    CellTable* tableView() const { return tableView_; }
    const CommitsList& list() const { return list_; }

    int numberOfRows(const CellTable& table) const override;
    QWidget* viewForRow(CellTable& table, int row) override;

private:
    void handle(const Event& event);
    void showList();
    /// Appends the next piece of the history, and asks for another turn while some remains.
    void continueWalk();

    UIContext context_;
    CommitsList list_;
    RefsPopUp* refPopUp_;
    CellTable* tableView_;
    QTimer walkTimer_;
    std::shared_ptr<EventClosure> events_;
};
