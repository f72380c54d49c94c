#include "ui/kit/AttributedText.h"

namespace {

const QString linkPrefix = QStringLiteral("#run-");

QString style(const AttributedText::Run& run, const QColor& defaultColor) {
    QString css;
    if (run.font) {
        const QFont& font = *run.font;
        css += QStringLiteral("font-family:'%1';").arg(font.family().toHtmlEscaped());
        if (font.pointSizeF() > 0) css += QStringLiteral("font-size:%1pt;").arg(font.pointSizeF());
        else if (font.pixelSize() > 0) css += QStringLiteral("font-size:%1px;").arg(font.pixelSize());
        css += QStringLiteral("font-weight:%1;").arg(font.bold() ? 700 : 400);
        if (font.italic()) css += QStringLiteral("font-style:italic;");
    }
    const QColor color = run.color.value_or(defaultColor);
    if (run.color || run.toolTip) css += QStringLiteral("color:%1;").arg(color.name(QColor::HexArgb));
    if (run.toolTip) css += QStringLiteral("text-decoration:none;");
    return css;
}

QString escapedText(const QString& text) {
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br/>"));
    return escaped;
}

} // namespace

void AttributedText::appendText(const QString& text, std::optional<QFont> font, std::optional<QColor> color,
                                std::optional<QString> toolTip) {
    runs_.push_back({text, std::move(font), std::move(color), std::move(toolTip)});
}

QString AttributedText::plainText() const {
    QString text;
    for (const Run& run : runs_) text += run.text;
    return text;
}

QString AttributedText::linkOfRun(std::size_t index) { return linkPrefix + QString::number(index); }

std::optional<std::size_t> AttributedText::runOfLink(const QString& link) const {
    if (!link.startsWith(linkPrefix)) return std::nullopt;
    bool ok = false;
    const qulonglong index = link.mid(linkPrefix.size()).toULongLong(&ok);
    if (!ok || index >= runs_.size()) return std::nullopt;
    return std::size_t(index);
}

QString AttributedText::html(const QColor& defaultColor) const {
    QString html = QStringLiteral("<qt>");
    for (std::size_t index = 0; index < runs_.size(); ++index) {
        const Run& run = runs_[index];
        const QString css = style(run, defaultColor);
        const QString body = escapedText(run.text);
        if (run.toolTip) {
            html += QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>").arg(linkOfRun(index), css, body);
        } else if (!css.isEmpty()) {
            html += QStringLiteral("<span style=\"%1\">%2</span>").arg(css, body);
        } else {
            html += body;
        }
    }
    return html + QStringLiteral("</qt>");
}
