#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The keys of a desktop entry's "[Desktop Entry]" group that the window reads.
struct DesktopEntry {
    QString name;
    QString icon;
    QStringList mimeTypes;
    /// "Hidden=true": the entry counts as deleted.
    bool hidden = false;
    /// "NoDisplay=true": left out of menus, yet it still handles its types (URL handlers often are).
    bool noDisplay = false;

    /// Reads the file; none when it cannot be read or has no "[Desktop Entry]" group.
    static std::optional<DesktopEntry> read(const QString& path);
    /// Parses the text of a desktop entry file.
    static std::optional<DesktopEntry> parse(const QString& text);

    bool handlesScheme(const QString& scheme) const;
};
