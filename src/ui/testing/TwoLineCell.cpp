/*
 * Stacks a title label above a run label in a vertical layout; both are children of the cell, so
 * Qt deletes them with it, and the setters just pass new content on.
 */
#include "ui/testing/TwoLineCell.h"

#include "ui/kit/PlainText.h"
#include "ui/kit/RunLabel.h"

#include <QLabel>
#include <QVBoxLayout>

TwoLineCell::TwoLineCell(QWidget* parent)
    : QWidget(parent),
      title_(makePlainLabel({}, this)),
      detail_(new RunLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);
    layout->addWidget(title_);
    layout->addWidget(detail_);
}

void TwoLineCell::setTitle(const QString& title) { title_->setText(title); }

void TwoLineCell::setDetail(AttributedText detail) { detail_->setAttributedText(std::move(detail)); }
