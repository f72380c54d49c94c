#include "ui/kit/RunLabel.h"

#include "ui/kit/PlainText.h"

#include <QCursor>
#include <QEvent>
#include <QToolTip>

RunLabel::RunLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkHovered, this, [this](const QString& link) {
        const QString tip = toolTipOfLink(link);
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(QCursor::pos(), tip, this);
    });
}

void RunLabel::setAttributedText(AttributedText text) {
    text_ = std::move(text);
    render();
}

QString RunLabel::toolTipOfLink(const QString& link) const {
    const auto run = text_.runOfLink(link);
    if (!run) return {};
    return toolTipText(text_.runs()[*run].toolTip.value_or(QString()));
}

void RunLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) render();
}

void RunLabel::render() { setText(text_.html(palette().color(foregroundRole()))); }
