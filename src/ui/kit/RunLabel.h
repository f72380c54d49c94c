#pragma once

#include "ui/kit/AttributedText.h"

#include <QLabel>

/// A label that shows attributed text; hovering a run that has a tooltip shows that tooltip.
class RunLabel : public QLabel {
    Q_OBJECT
public:
    explicit RunLabel(QWidget* parent = nullptr);

    void setAttributedText(AttributedText text);
    const AttributedText& attributedText() const { return text_; }

    /// The tooltip of the run an anchor names, escaped for display; empty for none.
    QString toolTipOfLink(const QString& link) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    AttributedText text_;
};
