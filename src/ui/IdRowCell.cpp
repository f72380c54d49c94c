#include "ui/IdRowCell.h"

#include "ui/IdSegments.h"
#include "ui/kit/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

IdRowCell::IdRowCell(QWidget* parent, QLabel* infoField)
    : QWidget(parent), titleField(makePlainLabel({}, this)), infoField(infoField), actionsButton(new IdSegments(this)) {
    infoField->setParent(this);
    QFont small = infoField->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    infoField->setFont(small);
    for (QLabel* label : {titleField, infoField}) {
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    texts->addWidget(titleField);
    texts->addWidget(infoField);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(8);
    layout->addLayout(texts, 1);
    layout->addWidget(actionsButton, 0, Qt::AlignVCenter);
}
