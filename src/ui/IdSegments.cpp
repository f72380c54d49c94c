#include "ui/IdSegments.h"

#include "Core/SHA1.h"
#include "ui/kit/Clipboard.h"
#include "ui/kit/PlainText.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {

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
    // The copy segment shows a clipboard sign; the id segment a monospaced short id.
    copy_->setText(QStringLiteral("\u2398"));
    QFont idFont = select_->font();
    idFont.setFamily(QStringLiteral("DejaVu Sans Mono"));
    idFont.setStyleHint(QFont::Monospace);
    select_->setFont(idFont);
    select_->setMinimumWidth(select_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    connect(copy_, &QToolButton::clicked, this, [this] { performAction(0); });
    connect(select_, &QToolButton::clicked, this, [this] { performAction(1); });
}

void IdSegments::setId(const std::string& id, const QString& copyToolTip) {
    id_ = id;
    select_->setText(mnemonicEscaped(qtText(shortID(id))));
    copy_->setToolTip(toolTipText(copyToolTip));
    select_->setToolTip(toolTipText(qtText(id)));
}

void IdSegments::performAction(int segment) {
    if (segment == 0) {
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
