#include "ui/kit/AttributedText.h"

namespace {

QString cssColor(const QColor& color) {
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QString style(const AttributedText::Run& run, const QColor& textColor) {
    QString css;
    if (run.font) {
        const QFont& font = *run.font;
        css += QStringLiteral("font-family:'%1';").arg(font.family().toHtmlEscaped());
        if (font.pointSizeF() > 0)
            css += QStringLiteral("font-size:%1pt;").arg(font.pointSizeF());
        else if (font.pixelSize() > 0)
            css += QStringLiteral("font-size:%1px;").arg(font.pixelSize());
        css += QStringLiteral("font-weight:%1;").arg(font.bold() ? 700 : 400);
        if (font.italic()) css += QStringLiteral("font-style:italic;");
    }
    if (run.color) css += QStringLiteral("color:%1;").arg(cssColor(run.color->resolved(textColor)));
    return css;
}

QString escapedText(const QString& text) {
    QString escaped = text.toHtmlEscaped();
    // One character either way, so positions in the document match plainText().
    escaped.replace(u'\n', QStringLiteral("<br/>"));
    return escaped;
}

} // namespace

void AttributedText::appendText(const QString& text, std::optional<QFont> font, std::optional<RunColor> color,
                                std::optional<QString> toolTip) {
    runs_.push_back({text, std::move(font), std::move(color), std::move(toolTip)});
}

QString AttributedText::plainText() const {
    QString text;
    for (const Run& run : runs_) text += run.text;
    return text;
}

std::optional<std::size_t> AttributedText::runAt(int position) const {
    if (position < 0) return std::nullopt;
    qsizetype end = 0;
    for (std::size_t index = 0; index < runs_.size(); ++index) {
        end += runs_[index].text.size();
        if (position < end) return index;
    }
    return std::nullopt;
}

QColor RunColor::resolved(const QColor& textColor) const {
    if (const auto* fixed = std::get_if<QColor>(&value)) return *fixed;
    return labelColor(textColor, std::get<LabelColor>(value));
}

QString AttributedText::html(const QColor& textColor) const {
    QString html = QStringLiteral("<qt>");
    for (const Run& run : runs_) {
        const QString css = style(run, textColor);
        const QString body = escapedText(run.text);
        if (css.isEmpty())
            html += body;
        else
            html += QStringLiteral("<span style=\"%1\">%2</span>").arg(css, body);
    }
    return html + QStringLiteral("</qt>");
}
