#include "ui/Breadcrumb.h"

#include "ui/kit/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

/// Names longer than this are elided in their button; the tooltip has them whole.
constexpr int longestButtonWidth = 220;

} // namespace

Breadcrumb::Breadcrumb(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(4, 0, 4, 0);
    layout_->setSpacing(0);
    layout_->addStretch(1);
}

void Breadcrumb::setEntries(const QStringList& names) {
    if (names == names_) return;
    names_ = names;
    while (QLayoutItem* item = layout_->takeAt(0)) {
        // Later: the click being handled may be one of these buttons'.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    buttons_.clear();
    for (int index = 0; index < names.size(); ++index) {
        if (index > 0) {
            auto* separator = makePlainLabel(QStringLiteral("\u203A"), this);
            separator->setContentsMargins(2, 0, 2, 0);
            layout_->addWidget(separator);
        }
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        const QString elided = button->fontMetrics().elidedText(names[index], Qt::ElideMiddle, longestButtonWidth);
        button->setText(mnemonicEscaped(elided));
        button->setToolTip(toolTipText(names[index]));
        connect(button, &QToolButton::clicked, this, [this, index] {
            if (entryClicked) entryClicked(index);
        });
        layout_->addWidget(button);
        buttons_.push_back(button);
    }
    layout_->addStretch(1);
}

QWidget* Breadcrumb::buttonAt(int index) const {
    if (index < 0 || std::size_t(index) >= buttons_.size()) return nullptr;
    return buttons_[std::size_t(index)];
}
