#pragma once

#include "ui/kit/AttributedText.h"

#include <QTextDocument>
#include <QWidget>

/// One line of attributed text. Runs without a colour or with a label colour follow the
/// widget's text colour (so a selected row's highlight); hovering a run that has a tooltip shows that tooltip.
/// Mouse presses pass through to the parent, so a table row under it still selects.
class RunLabel : public QWidget {
    Q_OBJECT
public:
    explicit RunLabel(QWidget* parent = nullptr);

    void setAttributedText(AttributedText text);
    const AttributedText& attributedText() const { return text_; }
    QString text() const { return text_.plainText(); }

    /// The run drawn at the point of the widget; none where no text is.
    std::optional<std::size_t> runAt(QPoint point) const;
    /// The tooltip shown at the point, escaped for display; empty for none.
    QString toolTipAt(QPoint point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    /// Where the document's origin sits in the widget: left, centred vertically.
    QPointF documentOrigin() const;

    AttributedText text_;
    QTextDocument document_;
};
