/*
 * Builds a row from two nested layouts: the title and info line stacked on the left with all spare
 * width, and the id segments at their own width on the right.
 */
#include "ui/IdRowCell.h"

#include "ui/IdSegments.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SmallFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

IdRowCell::IdRowCell(QWidget* parent, QWidget* infoView)
    : QWidget(parent),
      titleField(makePlainLabel({}, this)),
      infoView(infoView),
      actionsButton(new IdSegments(this)) {
    infoView->setParent(this);
    infoView->setFont(smallFont(infoView->font()));
    // With the Ignored policy a long text's width hint does not count, so it neither widens the
    // row nor squeezes the segments.
    for (QWidget* text : {static_cast<QWidget*>(titleField), infoView}) {
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    texts->addWidget(titleField);
    texts->addWidget(infoView);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(8);
    layout->addLayout(texts, 1);
    layout->addWidget(actionsButton, 0, Qt::AlignVCenter);
}
