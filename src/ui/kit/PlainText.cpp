/*
 * Turns text into forms that Qt shows literally.
 */
#include "ui/kit/PlainText.h"

#include <QLabel>

#include <string>

QString mnemonicEscaped(const QString& title) {
    QString escaped = title;
    // "Save & Push" becomes "Save && Push".
    escaped.replace(u'&', QStringLiteral("&&"));
    return escaped;
}

QString toolTipText(const QString& text) {
    // Wrapping an empty text would give a non-empty string, and RunLabel hides its tooltip only on
    // an empty one.
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainText(QLabel& label, const QString& text) {
    // The format comes first, so the new text is not examined for markup.
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

QLabel* makePlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    setPlainText(*label, text);
    return label;
}

QString qtText(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
