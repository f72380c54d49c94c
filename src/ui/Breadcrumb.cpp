/*
 * Builds a row of path buttons and shortens it in the middle when space runs out. setEntries()
 * makes every widget once, including the "…" pair, and fit() then only shows or hides them, so a
 * resize needs no rebuilding. The button and separator vectors run in parallel, and fit() relies
 * on that.
 */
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
    // Narrower than all its entries is what fit() is for.
    layout_->setSizeConstraint(QLayout::SetNoConstraint);
    layout_->addStretch(1);
}

QLabel* Breadcrumb::makeSeparator() {
    auto* separator = makePlainLabel(QStringLiteral("\u203A"), this);
    separator->setContentsMargins(2, 0, 2, 0);
    return separator;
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
        // takeAt() hands over ownership of the item; deleting it leaves its widget alone, which is
        // why the widget is dealt with separately above.
        delete item;
    }
    buttons_.clear();
    separators_.clear();
    ellipsis_ = makePlainLabel(QStringLiteral("\u2026"), this);
    ellipsis_->setContentsMargins(4, 0, 2, 0);
    ellipsisSeparator_ = makeSeparator();
    for (int index = 0; index < names.size(); ++index) {
        QWidget* separator = index > 0 ? makeSeparator() : nullptr;
        if (separator) layout_->addWidget(separator);
        // The "…" pair sits behind the first separator: entries A, B, C are laid out as A › … › B
        // › C, and hiding the pair leaves A › B › C.
        if (index == 1) {
            layout_->addWidget(ellipsis_);
            layout_->addWidget(ellipsisSeparator_);
        }
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Elided before escaping, so that the cut cannot split an escaped "&" and the width is
        // measured on the text as shown.
        const QString elided = button->fontMetrics().elidedText(names[index], Qt::ElideMiddle, longestButtonWidth);
        button->setText(mnemonicEscaped(elided));
        button->setToolTip(toolTipText(names[index]));
        connect(button, &QToolButton::clicked, this, [this, index] {
            if (entryClicked) entryClicked(index);
        });
        layout_->addWidget(button);
        buttons_.push_back(button);
        separators_.push_back(separator);
    }
    layout_->addStretch(1);
    fit();
}

QWidget* Breadcrumb::buttonAt(int index) const {
    if (index < 0 || std::size_t(index) >= buttons_.size()) return nullptr;
    return buttons_[std::size_t(index)];
}

void Breadcrumb::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
}

void Breadcrumb::fit() {
    // A resize can come before the first setEntries(), while ellipsis_ is still null.
    if (buttons_.empty()) return;
    const QMargins margins = layout_->contentsMargins();
    int needed = margins.left() + margins.right();
    for (std::size_t index = 0; index < buttons_.size(); ++index) {
        needed += buttons_[index]->sizeHint().width();
        if (separators_[index]) needed += separators_[index]->sizeHint().width();
    }
    // Entries 1, 2, ... go until the rest fits with "…" in their place; the last one stays.
    std::size_t hidden = 0;
    // Example with buttons of 100, separators of 10, a "…" of 20 and a width of 300: four entries
    // need 8 + 400 + 30 = 438. Hiding entry 1 leaves 328 + 30, still too wide; hiding entry 2
    // leaves 218 + 30 = 248, which fits as A › … › D.
    const int ellipsisWidth = ellipsis_->sizeHint().width() + ellipsisSeparator_->sizeHint().width();
    while (needed + (hidden > 0 ? ellipsisWidth : 0) > width() && hidden + 2 < buttons_.size()) {
        ++hidden;
        // The separator behind the hidden entry goes with it, as separator 1 must stay in front of
        // "…". The loop's condition keeps hidden + 1 a valid index; with two entries nothing is
        // hidden.
        needed -= buttons_[hidden]->sizeHint().width() + separators_[hidden + 1]->sizeHint().width();
    }
    // Shown: the first, its separator, "…" and one separator, then the entries after the hidden.
    buttons_[0]->show();
    for (std::size_t index = 1; index < buttons_.size(); ++index) {
        buttons_[index]->setVisible(index > hidden);
        separators_[index]->setVisible(index == 1 || index > hidden + 1);
    }
    ellipsis_->setVisible(hidden > 0);
    ellipsisSeparator_->setVisible(hidden > 0);
}
