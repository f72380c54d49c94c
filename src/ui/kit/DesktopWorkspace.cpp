#include "ui/kit/DesktopWorkspace.h"

#include "ui/kit/DesktopEntry.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

DesktopWorkspace::DesktopWorkspace(QStringList applicationFolders)
    : applicationFolders_(std::move(applicationFolders)) {}

QStringList DesktopWorkspace::defaultApplicationFolders() {
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

bool DesktopWorkspace::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

std::optional<InstalledApplication> DesktopWorkspace::applicationForScheme(const QString& scheme) const {
    // Earlier folders take precedence, as in the XDG search order.
    for (const QString& folder : applicationFolders_) {
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const auto entry = DesktopEntry::read(path);
            if (!entry || entry->hidden || !entry->handlesScheme(scheme)) continue;
            QIcon icon = QFileInfo(entry->icon).isAbsolute() ? QIcon(entry->icon) : QIcon::fromTheme(entry->icon);
            return InstalledApplication{entry->name, path, icon};
        }
    }
    return std::nullopt;
}
