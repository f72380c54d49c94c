/*
 * Lays out one row as a horizontal strip and recolours its labels whenever the faint or selected
 * state changes. Both setters store their flag and call applyColors, which derives the text
 * colours from the two flags together, so the order of the calls does not matter. Icons and texts
 * are filled in from outside through the accessors.
 */
#include "ui/FileBrowserCell.h"

#include "ui/kit/BusyIndicator.h"
#include "ui/kit/LabelColors.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SmallFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace {

/// The palette's text, or the selection's text.
QColor textColor(const QWidget& widget, bool selected) {
    return widget.palette().color(selected ? QPalette::HighlightedText : QPalette::WindowText);
}

} // namespace

FileBrowserCell::FileBrowserCell(QWidget* parent)
    : QWidget(parent),
      iconView_(new QLabel(this)),
      nameField_(makePlainLabel({}, this)),
      infoField_(makePlainLabel({}, this)),
      dateField_(makePlainLabel({}, this)),
      progressIndicator_(makeBusyIndicator({48, 8}, this)) {
    iconView_->setFixedSize(20, 20);
    iconView_->setAlignment(Qt::AlignCenter);
    // The ignored width hint and the stretch of 1 give a long name just the room left over, so it
    // cannot push the other fields out of the row.
    nameField_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    infoField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QFont small = smallFont(infoField_->font());
    infoField_->setFont(small);
    dateField_->setFont(small);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 10, 0);
    layout->setSpacing(8);
    layout->addWidget(iconView_);
    layout->addWidget(nameField_, 1);
    layout->addWidget(progressIndicator_);
    layout->addWidget(infoField_);
    layout->addWidget(dateField_);
    applyColors();
}

void FileBrowserCell::setNameFaint(bool faint) {
    faint_ = faint;
    applyColors();
}

void FileBrowserCell::setSelected(bool selected) {
    selected_ = selected;
    applyColors();
}

void FileBrowserCell::applyColors() {
    const QColor text = textColor(*this, selected_);
    setTextColor(*nameField_, labelColor(text, faint_ ? LabelColor::quaternaryLabel : LabelColor::label));
    QColor secondary = labelColor(text, LabelColor::secondaryLabel);
    // Replaces whatever alpha labelColor gave, so the info and date stand at 75 % on a selected
    // row.
    if (selected_) secondary.setAlphaF(0.75f);
    setTextColor(*infoField_, secondary);
    setTextColor(*dateField_, secondary);
}
