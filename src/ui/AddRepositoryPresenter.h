#pragma once

#include <QString>

#include <optional>
#include <string>

/// The text rules of the create and join sheet, free of widgets: every field is trimmed of white
/// space and line ends at both ends first.
namespace addrepository {

enum Tab : int { createTab = 0, joinTab = 1 };

/// What the create tab shows under the name: nothing for an empty name, else the reason a
/// name is refused or the git URL a repository of that name gets.
struct CreatePreview {
    bool visible = false;
    QString text;

    bool operator==(const CreatePreview&) const = default;
};

/// How the sheet opens: a share link on the clipboard opens the join tab filled in with it,
/// whatever tab was asked for; otherwise the asked tab (its lowest bit), with an empty join field.
struct Opening {
    int tab = createTab;
    QString joinText;

    bool operator==(const Opening&) const = default;
};

QString trimmed(const QString& text);

CreatePreview createPreview(const QString& nameText);
/// "Join repository " and the quoted name a share link carries, or "Join a repository".
QString joinLabel(const QString& linkText);
Opening opening(int requestedTab, const QString& clipboardText);

/// The name to create: none when it is empty after trimming or holds a "/".
std::optional<std::string> nameToCreate(const QString& nameText);
/// The link to join: none unless the trimmed text parses as a URL.
std::optional<std::string> linkToJoin(const QString& linkText);

/// Whether the text, trimmed, is a share link of the local cloud.
bool isShareLink(const QString& text);

} // namespace addrepository
