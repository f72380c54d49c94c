#pragma once

#include "ui/RepositoryListPresenter.h"
#include "ui/kit/CellTableDataSource.h"
#include "ui/kit/UIContext.h"

#include <QWidget>

#include <chrono>
#include <memory>

class DispatchTimer;
class EventDelegate;
class KeyDownTableView;
class QLabel;
class QMenu;
class QProgressBar;

/// The main window's first pane: every repository of the account, the add row, and a status
/// line with the count and a spinner while the first load runs. Selecting a row selects the
/// repository for the whole window.
class RepositoryList : public QWidget, public CellTableDataSource, public CellTableDelegate {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultRefreshInterval{60000};

    RepositoryList(const UIContext& context, QWidget* parent = nullptr);
    ~RepositoryList() override;

    KeyDownTableView* tableView() const { return tableView_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QLabel* statusTextField() const { return statusTextField_; }
    const RepositoryListPresenter& presenter() const { return presenter_; }

    /// How often the rows are redrawn while the list is shown; takes effect at the next show.
    void setRefreshInterval(std::chrono::milliseconds interval) { refreshInterval_ = interval; }
    bool isRefreshing() const;

    /// The context menu of a row: "Delete" for a repository's row, none for the add row.
    QMenu* contextMenuForRow(int row);

    int numberOfRows(const CellTable& table) const override;
    QWidget* viewForRow(CellTable& table, int row) override;
    QString typeSelectText(const CellTable& table, int row) const override;
    bool shouldSelectRow(const CellTable& table, int row) const override;
    void selectionDidChange(CellTable& table) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void handle(const Event& event);
    void apply(const RepositoryListPresenter::Operations& operations);
    void showStatus();
    void willAppear();
    void willDisappear();

    UIContext context_;
    RepositoryListPresenter presenter_;
    KeyDownTableView* tableView_;
    QProgressBar* progressIndicator_;
    QLabel* statusTextField_;
    std::chrono::milliseconds refreshInterval_ = defaultRefreshInterval;
    std::unique_ptr<DispatchTimer> refresher_;
    std::shared_ptr<EventDelegate> receiver_;
};
