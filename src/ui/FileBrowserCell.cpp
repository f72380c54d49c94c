#include "ui/FileBrowserCell.h"

#include "ui/kit/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace {

/// The label colours: the palette's text (or the selection's text) at 85 %, 50 % and 25 %.
QColor textColor(const QWidget& widget, bool selected, double alpha) {
    QColor color = widget.palette().color(selected ? QPalette::HighlightedText : QPalette::WindowText);
    color.setAlphaF(float(alpha));
    return color;
}

void setTextColor(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    // Over a table's base colour a label draws with the text role, elsewhere with the window's.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label.setPalette(palette);
}

} // namespace

FileBrowserCell::FileBrowserCell(QWidget* parent)
    : QWidget(parent), iconView_(new QLabel(this)), nameField_(makePlainLabel({}, this)),
      infoField_(makePlainLabel({}, this)), dateField_(makePlainLabel({}, this)),
      progressIndicator_(new QProgressBar(this)) {
    iconView_->setFixedSize(20, 20);
    iconView_->setAlignment(Qt::AlignCenter);
    nameField_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    infoField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont small = infoField_->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    infoField_->setFont(small);
    dateField_->setFont(small);
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setFixedSize(48, 8);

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
    setTextColor(*nameField_, textColor(*this, selected_, faint_ ? 0.25 : 0.85));
    const QColor secondary = textColor(*this, selected_, selected_ ? 0.75 : 0.5);
    setTextColor(*infoField_, secondary);
    setTextColor(*dateField_, secondary);
}
