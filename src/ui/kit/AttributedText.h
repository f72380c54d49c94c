#pragma once

#include "ui/kit/LabelColors.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

/// A run's colour: fixed, or one of the label colours.
struct RunColor {
    RunColor(const QColor& color) : value(color) {}
    RunColor(Qt::GlobalColor color) : value(QColor(color)) {}
    RunColor(LabelColor color) : value(color) {}

    /// The colour drawn over text of the colour given.
    QColor resolved(const QColor& textColor) const;
    friend bool operator==(const RunColor&, const RunColor&) = default;

    std::variant<QColor, LabelColor> value;
};

/// Text made of runs, each with its own optional font, colour and tooltip. It is rendered as
/// escaped rich text, so the runs' texts always show literally.
class AttributedText {
public:
    struct Run {
        QString text;
        std::optional<QFont> font;
        std::optional<RunColor> color;
        std::optional<QString> toolTip;
    };

    /// Appends one run; each attribute applies only when given.
    void appendText(const QString& text, std::optional<QFont> font = std::nullopt,
                    std::optional<RunColor> color = std::nullopt, std::optional<QString> toolTip = std::nullopt);

    const std::vector<Run>& runs() const { return runs_; }
    bool isEmpty() const { return runs_.empty(); }
    QString plainText() const;
    /// Rich text of the runs, every text escaped, label colours resolved against the text colour;
    /// runs without a colour take the text colour of whatever draws them.
    QString html(const QColor& textColor) const;

    /// The run that holds the character at the position of plainText(); none outside.
    std::optional<std::size_t> runAt(int position) const;

private:
    std::vector<Run> runs_;
};
