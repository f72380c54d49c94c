#pragma once

#include <QString>

#include <string>

class QLabel;
class QWidget;

// Text from other users (repository, branch, tag and file names, commit texts, e-mails, server
// errors) must never be read as markup or mnemonics by Qt. These helpers make it literal.

/// "&" doubled, for the titles of buttons, actions and menu items, which Qt reads as mnemonics.
QString mnemonicEscaped(const QString& title);

/// A tooltip that shows the text literally: Qt guesses whether a tooltip is rich text, so the
/// text is escaped and marked as rich text, keeping its line breaks and spaces.
QString toolTipText(const QString& text);

/// Sets the label's text as plain text.
void setPlainText(QLabel& label, const QString& text);

/// A label that shows its text literally.
QLabel* makePlainLabel(const QString& text, QWidget* parent = nullptr);

/// Std string to QString, as UTF-8.
QString qtText(const std::string& text);
