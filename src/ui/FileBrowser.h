#pragma once

#include "ui/FileBrowserPresenter.h"
#include "ui/PreviewController.h"
#include "ui/kit/CellTableDataSource.h"
#include "ui/kit/UIContext.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>

class Breadcrumb;
class EventDelegate;
class FileDragData;
class KeyDownTableView;
class QFileDialog;

/// The "files" tab: one directory of the tree of the commit the selected repository's head
/// names, with the ref pop-up and the path above it. Directories open on a double click, Space
/// shows and hides the preview of a file, files are dragged out or saved with "Save As…".
class FileBrowser : public QWidget, public CellTableDataSource, public CellTableDelegate {
    Q_OBJECT
public:
    using FileType = ::FileType;
    using Item = FileBrowserItem;

    FileBrowser(const UIContext& context, QWidget* parent = nullptr);
    ~FileBrowser() override;

    const FileBrowserPresenter& presenter() const { return presenter_; }
    /// Where the ref pop-up goes, hidden with it.
    QWidget* refsPopUpSlot() const { return refsPopUpSlot_; }
    Breadcrumb* pathControl() const { return pathControl_; }
    KeyDownTableView* tableView() const { return tableView_; }
    /// The preview last presented from here, while it exists.
    PreviewController* previewController() const { return previewController_; }

    void handle(const Event& event);
    /// Space: dismisses the preview shown, else opens the selected file's.
    void togglePreview();
    /// The drag data of the row, its file staged from now on; null for a row that cannot be
    /// dragged (directories, placeholders, rows out of range).
    FileDragData* makeDragData(int row);
    /// Asks where to save the row's file, then writes it there.
    void saveItemAs(int row);
    /// Writes the row's file to the destination on a worker; a failure is reported as an error.
    void saveItem(const FileBrowserItem& item, const std::filesystem::path& destination);

    int numberOfRows(const CellTable& table) const override;
    QWidget* viewForRow(CellTable& table, int row) override;
    QString typeSelectText(const CellTable& table, int row) const override;
    void rowDoubleClicked(CellTable& table, int row) override;
    void selectionDidChange(CellTable& table) override;

signals:
    /// A Save As write ended; the error is empty on success.
    void saveFinished(const QString& error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(const ListingChange& change);
    void showMenu(const QPoint& position);
    void askWhereToSave(const Item& item);
    void startDrag(int row);

    UIContext context_;
    FileBrowserPresenter presenter_;
    QWidget* refsPopUpSlot_;
    Breadcrumb* pathControl_;
    KeyDownTableView* tableView_;
    QPointer<PreviewController> previewController_;
    std::shared_ptr<EventDelegate> receiver_;
    QPoint pressPosition_;
    int pressedRow_ = -1;
    /// The row whose cell shows the selection's colours.
    int highlightedRow_ = -1;
};
