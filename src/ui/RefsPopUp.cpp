/*
 * Shows the items of a RefsMenu in a combo box, one model row for each item, so an index means the
 * same in both and passes either way unchanged. Events go to the menu first, and the rows are
 * rebuilt only when it reports a change.
 */
#include "ui/RefsPopUp.h"

#include "ui/kit/EventClosure.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SmallFont.h"

#include <QStandardItemModel>

namespace {

/// Where an item keeps what it stands for (branch, tag or commit; 0 for headers).
constexpr int tagRole = Qt::UserRole;

} // namespace

RefsPopUp::RefsPopUp(const UIContext& context, QWidget* parent)
    : QComboBox(parent),
      context_(context),
      menu_(context.state),
      items_(new QStandardItemModel(this)) {
    headerFont_ = smallFont(font());
    headerFont_.setBold(true);
    setModel(items_);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMinimumContentsLength(12);
    connect(this, &QComboBox::activated, this, [this](int index) { menu_.choose(index); });
    events_ = EventClosure::registered(context_.state, [this](const Event& event) {
        if (menu_.handle(event)) applyMenu();
    });
    // The first fill is done here and does not wait for an event.
    menu_.reloadFromRepository();
    applyMenu();
}

RefsPopUp::~RefsPopUp() = default;

void RefsPopUp::applyMenu() {
    items_->clear();
    for (const RefsMenuItem& item : menu_.items()) {
        if (item.kind == RefsMenuItem::Kind::separator) {
            // A separator takes up a row of the model too; count() puts it at the end, which keeps
            // the later rows in step with the menu's indexes.
            insertSeparator(count());
            continue;
        }
        auto* row = new QStandardItem(qtText(item.title));
        row->setData(item.tag, tagRole);
        if (item.kind == RefsMenuItem::Kind::header) {
            // Without flags the user can't pick a header, though setCurrentIndex below can still
            // show one.
            row->setFlags(Qt::NoItemFlags);
            row->setFont(headerFont_);
        } else {
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        items_->appendRow(row);
    }
    setCurrentIndex(menu_.selectedIndex());
}
