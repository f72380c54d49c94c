/*
 * Shows a listing of the selected repository's files as a table under a path bar, and lets a file
 * be previewed, dragged out or saved. The presenter owns the listing: navigation and events yield
 * a ListingChange, and apply is where that change reaches the widgets. Row numbers hold only for
 * the current listing, so the menu, the save dialog and the background work carry a copy of the
 * Item instead. Preview, drag and the context menu start only from rows that isFileRow accepts.
 * Saving runs on a background queue and reports back on the main one.
 */
#include "ui/FileBrowser.h"

#include "platform/dispatch/DispatchQueue.h"
#include "ui/Breadcrumb.h"
#include "ui/FileBrowserCell.h"
#include "ui/FileDragData.h"
#include "ui/FileImages.h"
#include "ui/FilePromise.h"
#include "ui/FileStaging.h"
#include "ui/PreviewAnimator.h"
#include "ui/PreviewController.h"
#include "ui/SafeFileName.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/EventClosure.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/kit/MenuItem.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <QDrag>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

constexpr int rowHeight = 28;
constexpr int iconSize = 20;
const QString refsPopUpScene = QStringLiteral("RefsPopUp");
constexpr const char* saveFailedText = "Failed to save file";

} // namespace

FileBrowser::FileBrowser(const UIContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      presenter_(context.state, *context.store),
      refsPopUpSlot_(new QWidget(this)),
      pathControl_(new Breadcrumb(this)),
      tableView_(new KeyDownTableView(this)) {
    auto* slotLayout = new QHBoxLayout(refsPopUpSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    if (QWidget* popUp = context.scenes.instantiate(refsPopUpScene, context, refsPopUpSlot_))
        slotLayout->addWidget(popUp);
    // Ignored leaves the size hint out of the layout, so a long path cannot force the browser to
    // be wider.
    pathControl_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pathControl_->entryClicked = [this](int index) { apply(presenter_.openPathComponent(index)); };

    tableView_->setRowHeight(rowHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView_, &QWidget::customContextMenuRequested, this, &FileBrowser::showMenu);
    // Mouse events of a scroll area go to its viewport, so a filter on the table itself would miss
    // the presses that begin a drag.
    tableView_->viewport()->installEventFilter(this);
    tableView_->actions[{std::nullopt, KeyDownTableView::spaceCharacters}] = [view = QPointer<FileBrowser>(this)] {
        if (view) view->togglePreview();
    };

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    bar->setSpacing(8);
    bar->addWidget(refsPopUpSlot_);
    bar->addWidget(pathControl_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(tableView_, 1);

    receiver_ = EventClosure::registered(context_.state, *this, [this](const Event& event) { handle(event); });
    apply(presenter_.repositoryChanged());
}

FileBrowser::~FileBrowser() = default;

void FileBrowser::handle(const Event& event) { apply(presenter_.handle(event)); }

void FileBrowser::apply(const ListingChange& change) {
    refsPopUpSlot_->setVisible(presenter_.showsRefs());
    pathControl_->setVisible(presenter_.showsPath());
    if (presenter_.showsPath()) {
        QStringList names;
        for (const auto& step : presenter_.path()) names.push_back(qtText(step.name));
        pathControl_->setEntries(names);
    }
    if (change.reloaded) {
        tableView_->reloadData();
        // The old number belongs to the previous listing; kept, it would make the next selection
        // redraw an unrelated row.
        highlightedRow_ = -1;
        tableView_->scrollToBeginningOfDocument();
    }
    for (int row : change.rows) tableView_->reloadRow(row);
}

int FileBrowser::numberOfRows(const CellTable&) const { return int(presenter_.items().size()); }

QWidget* FileBrowser::viewForRow(CellTable& table, int row) {
    const FileCellData data = presenter_.cellData(row);
    auto* cell = table.makeView<FileBrowserCell>();
    cell->progressIndicator()->hide();
    cell->iconView()->setPixmap(windowImage(data.imageName, iconSize, devicePixelRatioF()));
    setPlainText(*cell->nameField(), data.name);
    cell->nameField()->setToolTip(data.isPlaceholder ? QString() : toolTipText(data.name));
    cell->setNameFaint(data.isPlaceholder);
    cell->infoField()->setVisible(data.info.has_value());
    setPlainText(*cell->infoField(), data.info.value_or(QString()));
    cell->dateField()->hide();
    cell->setSelected(row == table.selectedRow());
    return cell;
}

// The highlight is set on the cell in viewForRow, so both rows are rebuilt: going from row 2 to
// row 5 redraws 2 without the highlight and 5 with it.
void FileBrowser::selectionDidChange(CellTable& table) {
    const int previous = highlightedRow_;
    highlightedRow_ = table.selectedRow();
    table.reloadRow(previous);
    table.reloadRow(highlightedRow_);
}

QString FileBrowser::typeSelectText(const CellTable&, int row) const {
    const Item* item = presenter_.item(row);
    return item ? qtText(item->name) : QString();
}

void FileBrowser::rowDoubleClicked(CellTable&, int row) { apply(presenter_.openItem(row)); }

void FileBrowser::togglePreview() {
    const int row = tableView_->selectedRow();
    if (row < 0) return;
    // An open preview is closed whichever row is selected now. One that was dismissed by other
    // means counts as closed, so the same key opens a new one.
    if (previewController_ && !previewController_->isDismissed()) {
        previewController_->dismiss();
        previewController_ = nullptr;
        return;
    }
    if (!presenter_.isFileRow(row)) return;
    const Item item = *presenter_.item(row);
    auto* preview = context_.scenes.instantiateController<PreviewController>(context_, this);
    if (!preview) return;
    preview->filename = item.name;
    preview->blobID = item.id;
    sharedPreviewAnimator().present(*preview, *this);
    preview->load();
    previewController_ = preview;
}

// Null for a row that is not a file. Staging starts with the drag, not at the drop, and the data
// belongs to the caller until QDrag takes it over.
FileDragData* FileBrowser::makeDragData(int row) {
    if (!presenter_.isFileRow(row)) return nullptr;
    return new FileDragData(FileStaging::start(*presenter_.item(row), context_.store, context_.state.objectFetch(),
                                               context_.state.selectedRepository()));
}

void FileBrowser::startDrag(int row) {
    FileDragData* data = makeDragData(row);
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(windowImage(imageNameOf(presenter_.item(row)->fileType), 32, devicePixelRatioF()));
    drag->exec(Qt::CopyAction);
}

// Three events make a drag: a left press remembers row and position, a move far enough starts it,
// and a release forgets the row. Returning false lets the table handle the press as well, so
// selecting by click still works.
bool FileBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tableView_->viewport()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        pressedRow_ = mouse->button() == Qt::LeftButton ? tableView_->rowAt(int(mouse->position().y())) : -1;
        pressPosition_ = mouse->position().toPoint();
    } else if (event->type() == QEvent::MouseMove && pressedRow_ >= 0) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both axes: with a limit of 10, a move of 6 across and 3 down
        // is 9 and does not count, while 6 and 4 does.
        if ((mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressPosition_).manhattanLength() >= QApplication::startDragDistance()) {
            const int row = pressedRow_;
            // Forgotten before the drag begins, because events are handled during it and a further
            // move must not start a second one.
            pressedRow_ = -1;
            startDrag(row);
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        pressedRow_ = -1;
    }
    return false;
}

void FileBrowser::showMenu(const QPoint& position) {
    const int row = tableView_->rowAt(position.y());
    if (!presenter_.isFileRow(row)) return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The item itself: the rows may change while the menu is open.
    menu->addAction(new MenuItem(
        tr("Save As…"),
        [view = QPointer<FileBrowser>(this), item = *presenter_.item(row)] {
            if (view) view->askWhereToSave(item);
        },
        menu));
    menu->popup(tableView_->viewport()->mapToGlobal(position));
}

void FileBrowser::saveItemAs(int row) {
    if (presenter_.isFileRow(row)) askWhereToSave(*presenter_.item(row));
}

void FileBrowser::askWhereToSave(const Item& item) {
    auto* dialog = new QFileDialog(this, tr("Save As"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(QString::fromStdString(safeFileName(item.name)));
    // The dialog's open returns at once, so the item is copied into the handler. A cancelled
    // dialog emits no fileSelected, and with the browser as context the connection ends when the
    // browser is destroyed.
    connect(dialog, &QFileDialog::fileSelected, this, [this, item](const QString& file) {
        if (!file.isEmpty()) saveItem(item, file.toStdString());
    });
    dialog->open();
}

// Store, fetch and repository are taken here, before the work is queued, so the worker does not
// read them from the browser and a later change of selection does not alter what is saved. The
// weak pointer is tested only back on the main queue, where widgets are used and destroyed.
void FileBrowser::saveItem(const Item& item, const std::filesystem::path& destination) {
    QPointer<FileBrowser> view(this);
    DispatchQueue::global(QualityOfService::userInteractive)
        .async([item, destination, view, store = context_.store, fetch = context_.state.objectFetch(),
                repository = context_.state.selectedRepository()] {
            writeFilePromise(
                item, destination,
                [&](std::exception_ptr error) {
                    DispatchQueue::main().async([view, error] {
                        // A browser gone by now (the window closing) has nobody to tell.
                        if (!view) return;
                        if (error) view->context_.state.reportError(saveFailedText, error);
                        // An empty string tells listeners that the file was saved; a failure has
                        // been reported to the state before this and sends its text.
                        emit view->saveFinished(error ? qtText(errorDescription(error)) : QString());
                    });
                },
                *store, fetch, *repository);
        });
}
