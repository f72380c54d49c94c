/*
 * Draws attributed text through a QTextDocument that render() fills with HTML made for the current
 * text colour. A new text, font or palette therefore has to go through render() again. Painting
 * and hit testing both use documentOrigin(), so the run found under the pointer is the one drawn
 * there.
 */
#include "ui/kit/RunLabel.h"

#include "ui/kit/PlainText.h"

#include <QAbstractTextDocumentLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QTextOption>
#include <QToolTip>

RunLabel::RunLabel(QWidget* parent) : QWidget(parent) {
    // Without a margin the size hint is that of the text alone.
    document_.setDocumentMargin(0);
    document_.setUndoRedoEnabled(false);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    document_.setDefaultTextOption(option);
    document_.setDefaultFont(font());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RunLabel::setAttributedText(AttributedText text) {
    text_ = std::move(text);
    render();
}

void RunLabel::render() {
    document_.setHtml(text_.html(palette().color(foregroundRole())));
    updateGeometry();
    update();
}

QPointF RunLabel::documentOrigin() const {
    // A 20 high document in a 30 high widget starts at y = 5; one taller than the widget starts at
    // 0 and loses its bottom, not its top.
    return QPointF(0, std::max(0.0, (height() - document_.size().height()) / 2));
}

std::optional<std::size_t> RunLabel::runAt(QPoint point) const {
    // ExactHit gives -1 beside the text, where a fuzzy hit would give the nearest character.
    const int position = document_.documentLayout()->hitTest(QPointF(point) - documentOrigin(), Qt::ExactHit);
    return position < 0 ? std::nullopt : text_.runAt(position);
}

QString RunLabel::toolTipAt(QPoint point) const {
    const auto run = runAt(point);
    if (!run) return {};
    return toolTipText(text_.runs()[*run].toolTip.value_or(QString()));
}

QSize RunLabel::sizeHint() const { return document_.size().toSize(); }

// Zero width lets a layout squeeze the label; paintEvent clips what does not fit.
QSize RunLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

bool RunLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            // Takes down the tip of a run the pointer has just left.
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void RunLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.translate(documentOrigin());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    document_.documentLayout()->draw(&painter, context);
}

void RunLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The font must be set before render(), which announces the new size.
    if (event->type() == QEvent::FontChange) document_.setDefaultFont(font());
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) render();
}
