/*
 * Pairs two buttons that share one stored id. setId() stores the full id and labels the buttons,
 * and a click goes through performAction(), which uses the stored id or the row's action.
 */
#include "ui/IdSegments.h"

#include "Core/SHA1.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/PlainText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {

/// A clipboard drawn in the button's text colour: a board with a clip at its top.
QIcon clipboardIcon(const QWidget& button) {
    // The pixmap is sized in device pixels and then told its ratio, so the drawing below works in
    // 16 by 16 logical units; at a ratio of 2 it holds 32 by 32 pixels.
    const qreal scale = button.devicePixelRatioF();
    QPixmap pixmap(QSize(16, 16) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(button.palette().color(QPalette::ButtonText), 1.3);
    painter.setPen(pen);
    painter.drawRoundedRect(QRectF(3.5, 2.5, 9, 12), 1.5, 1.5);
    painter.setBrush(button.palette().color(QPalette::ButtonText));
    painter.drawRoundedRect(QRectF(5.5, 1.5, 5, 3), 1, 1);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
    painter.drawLine(QPointF(5.5, 11), QPointF(10.5, 11));
    return QIcon(pixmap);
}

QToolButton* makeSegment(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

IdSegments::IdSegments(QWidget* parent) : QWidget(parent), copy_(makeSegment(this)), select_(makeSegment(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(copy_);
    layout->addWidget(select_);
    // The copy segment shows a clipboard; the id segment a monospaced short id.
    copy_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    copy_->setIcon(clipboardIcon(*copy_));
    QFont idFont = select_->font();
    idFont.setFamily(QStringLiteral("DejaVu Sans Mono"));
    idFont.setStyleHint(QFont::Monospace);
    select_->setFont(idFont);
    // Measured after the font is set, since the width of seven zeros depends on it; the 12 pixels
    // leave room around the text.
    select_->setMinimumWidth(select_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    connect(copy_, &QToolButton::clicked, this, [this] { performAction(0); });
    connect(select_, &QToolButton::clicked, this, [this] { performAction(1); });
}

void IdSegments::setId(const std::string& id, const QString& copyToolTip) {
    id_ = id;
    // Qt reads "&" in a button's text as a shortcut mark, so the label passes through
    // mnemonicEscaped first.
    select_->setText(mnemonicEscaped(qtText(shortID(id))));
    copy_->setToolTip(toolTipText(copyToolTip));
    select_->setToolTip(toolTipText(qtText(id)));
}

void IdSegments::performAction(int segment) {
    if (segment == 0) {
        // The clipboard, like the action below, is looked up at click time, so the owner may set
        // or replace it after construction. The full id is copied, not the short label.
        if (clipboard) clipboard->setText(qtText(id_));
    } else if (segment == 1) {
        if (action) action();
    }
}

QToolButton* IdSegments::segment(int index) const {
    if (index == 0) return copy_;
    if (index == 1) return select_;
    return nullptr;
}
