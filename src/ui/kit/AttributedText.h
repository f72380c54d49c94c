#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>
#include <vector>

/// Text made of runs, each with its own optional font, colour and tooltip. It is rendered as
/// escaped rich text, so the runs' texts always show literally.
class AttributedText {
public:
    struct Run {
        QString text;
        std::optional<QFont> font;
        std::optional<QColor> color;
        std::optional<QString> toolTip;
    };

    /// Appends one run; each attribute applies only when given.
    void appendText(const QString& text, std::optional<QFont> font = std::nullopt,
                    std::optional<QColor> color = std::nullopt, std::optional<QString> toolTip = std::nullopt);

    const std::vector<Run>& runs() const { return runs_; }
    bool isEmpty() const { return runs_.empty(); }
    QString plainText() const;
    /// Rich text of the runs: every text escaped, each run with a tooltip an anchor named by
    /// linkOfRun, drawn in the default colour when the run has none.
    QString html(const QColor& defaultColor) const;

    static QString linkOfRun(std::size_t index);
    /// The run an anchor names; none for other links.
    std::optional<std::size_t> runOfLink(const QString& link) const;

private:
    std::vector<Run> runs_;
};
