/*
 * Fills a commit's cell from a prepared row, drawing names in bold and placeholders in a fainter
 * colour.
 */
#include "ui/CommitsCell.h"

#include "ui/CommitsList.h"
#include "ui/IdSegments.h"
#include "ui/kit/LabelColors.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/RunLabel.h"

#include <QLabel>

// The cast relies on the RunLabel passed to the base being its infoView; another kind of view here
// would make runs_ invalid.
CommitsCell::CommitsCell(QWidget* parent) : IdRowCell(parent, new RunLabel), runs_(static_cast<RunLabel*>(infoView)) {}

void CommitsCell::setRow(const CommitRow& row) {
    actionsButton->setId(row.id, QStringLiteral("Copy id to clipboard"));
    setPlainText(*titleField, row.title);
    titleField->setToolTip(toolTipText(row.titleToolTip));
    // Colours are looked up on each call, so a row set again takes the current palette.
    const QColor infoColor = row.placeholder ? quaternaryLabelColor(*this) : secondaryLabelColor(*this);
    setTextColor(*titleField, row.placeholder ? quaternaryLabelColor(*this) : labelColor(*this));
    QFont regular = runs_->font();
    QFont bold = regular;
    bold.setBold(true);
    AttributedText info;
    for (const CommitRow::Run& run : row.info)
        info.appendText(run.text, run.isName ? bold : regular, infoColor, run.toolTip);
    runs_->setAttributedText(std::move(info));
}
