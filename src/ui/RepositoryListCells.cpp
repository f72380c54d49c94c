/*
 * Builds the widgets for the rows of the repository list: one kind for a repository and one
 * holding the add button. The repository row's labels and layout are made once in the constructor,
 * and configure() then fills them from a presenter Cell, so a row can be refilled. The whole name
 * is kept in name_, because the label's own text is cut to its width and worked out again on each
 * configure and resize.
 */
#include "ui/RepositoryListCells.h"

#include "ui/kit/ActionButton.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SmallFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int imageSize = 18;

/// Two people side by side, drawn in the text colour: a repository shared with contributors.
QPixmap sharedRepositoryImage(const QColor& color, qreal scale) {
    // At scale 2 this is 36 by 36 device pixels; with the ratio set below, painting still uses 18
    // by 18 coordinates.
    QPixmap pixmap(QSize(imageSize, imageSize) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto person = [&](qreal x, qreal alpha) {
        QColor shade = color;
        shade.setAlphaF(alpha);
        painter.setBrush(shade);
        painter.drawEllipse(QRectF(x + 2.5, 2, 6, 6));
        painter.drawRoundedRect(QRectF(x, 9.5, 11, 7), 3.5, 3.5);
    };
    // The back figure spans x 7 to 18 and is painted first, so the front one, from 0 to 11, covers
    // it where they overlap.
    person(7, 0.45);
    person(0, 0.85);
    return pixmap;
}

} // namespace

RepositoryListCell::RepositoryListCell(QWidget* parent)
    : QWidget(parent),
      imageView_(new QLabel(this)),
      nameField_(makePlainLabel({}, this)),
      statusField_(makePlainLabel({}, this)) {
    imageView_->setFixedSize(imageSize, imageSize);
    imageView_->setPixmap(sharedRepositoryImage(palette().color(QPalette::WindowText), devicePixelRatioF()));
    QFont bold = nameField_->font();
    bold.setBold(true);
    nameField_->setFont(bold);
    statusField_->setFont(smallFont(statusField_->font()));
    QPalette secondary = statusField_->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.55);
    secondary.setColor(QPalette::WindowText, text);
    statusField_->setPalette(secondary);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(nameField_);
    texts->addWidget(statusField_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(8);
    layout->addLayout(texts, 1);
    // At the end of the row, so that the names of all rows start at one edge.
    layout->addWidget(imageView_, 0, Qt::AlignVCenter);
    // A minimum of 1 lets the layout make the labels narrower than their text; otherwise a long
    // name would hold the row at its full width.
    nameField_->setMinimumWidth(1);
    statusField_->setMinimumWidth(1);
}

void RepositoryListCell::configure(const RepositoryListPresenter::Cell& cell) {
    name_ = cell.name;
    nameField_->setToolTip(toolTipText(cell.name));
    statusField_->setText(cell.detail);
    // Hidden, the image takes no room and its spacing goes with it.
    imageView_->setVisible(cell.shared);
    elideName();
}

QString RepositoryListCell::name() const { return name_; }

// The layout has already resized nameField_ when this runs, so elideName() measures the new width.
void RepositoryListCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideName();
}

void RepositoryListCell::elideName() {
    // A long name ends in "…" within the row; the tooltip has it whole.
    nameField_->setText(nameField_->fontMetrics().elidedText(name_, Qt::ElideRight, std::max(1, nameField_->width())));
}

RepositoryListAddCell::RepositoryListAddCell(QWidget* parent)
    : QWidget(parent),
      button_(new ActionButton(QStringLiteral("Add Repository…"), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(button_);
    layout->addStretch(1);
}
