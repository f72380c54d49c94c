#pragma once

#include "ui/kit/DesktopEntry.h"
#include "ui/kit/Workspace.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

/// Finds the installed application that handles a URL scheme by the freedesktop desktop entries
/// that declare "x-scheme-handler/<scheme>" in their MimeType key.
class ClientLocator {
public:
    /// Searches the applications folders given, the first one first.
    explicit ClientLocator(QStringList applicationFolders = xdgApplicationFolders());

    /// "applications" in $XDG_DATA_HOME (default ~/.local/share), then in each of $XDG_DATA_DIRS
    /// (default /usr/local/share:/usr/share), in that order.
    static QStringList xdgApplicationFolders();

    /// The first visible entry that handles the scheme. An entry shadows those of the same
    /// desktop-file id in later folders, so a user's own copy can hide or replace a system one.
    std::optional<InstalledApplication> applicationForScheme(const QString& scheme) const;

    const QStringList& applicationFolders() const { return applicationFolders_; }

private:
    struct Found {
        QString path;
        DesktopEntry entry;
    };
    /// The entries that count, in search order, read again only when a folder changed.
    const std::vector<Found>& entries() const;
    std::vector<QDateTime> folderTimes() const;

    QStringList applicationFolders_;
    mutable std::vector<Found> entries_;
    mutable std::optional<std::vector<QDateTime>> entriesTimes_;
};
