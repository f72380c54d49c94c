#include "ui/kit/ClientLocator.h"

#include "ui/kit/DesktopEntry.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <cstdlib>

namespace {

QString environment(const char* name) { return QString::fromLocal8Bit(std::getenv(name)); }

/// The desktop-file id of an entry: its path below the applications folder, "/" turned to "-".
QString desktopFileId(const QDir& folder, const QString& path) {
    QString id = folder.relativeFilePath(path);
    id.replace(u'/', u'-');
    return id;
}

QIcon iconOf(const DesktopEntry& entry) {
    if (entry.icon.isEmpty()) return {};
    return QFileInfo(entry.icon).isAbsolute() ? QIcon(entry.icon) : QIcon::fromTheme(entry.icon);
}

} // namespace

ClientLocator::ClientLocator(QStringList applicationFolders) : applicationFolders_(std::move(applicationFolders)) {}

QStringList ClientLocator::xdgApplicationFolders() {
    QString dataHome = environment("XDG_DATA_HOME");
    // Relative paths are invalid in these variables and are ignored.
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList dataDirs = environment("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts);
    dataDirs.removeIf([](const QString& folder) { return QDir::isRelativePath(folder); });
    if (dataDirs.isEmpty()) dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};

    QStringList folders{dataHome};
    folders += dataDirs;
    for (QString& folder : folders) folder = QDir::cleanPath(folder + QStringLiteral("/applications"));
    folders.removeDuplicates();
    return folders;
}

std::vector<QDateTime> ClientLocator::folderTimes() const {
    std::vector<QDateTime> times;
    for (const QString& folder : applicationFolders_) times.push_back(QFileInfo(folder).lastModified());
    return times;
}

const std::vector<ClientLocator::Found>& ClientLocator::entries() const {
    // The header asks on every selection and push; installing an application touches its folder.
    std::vector<QDateTime> times = folderTimes();
    if (entriesTimes_ == times) return entries_;
    entries_.clear();
    QSet<QString> seen;
    for (const QString& folderPath : applicationFolders_) {
        const QDir folder(folderPath);
        QDirIterator files(folderPath, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (files.hasNext()) paths.push_back(files.next());
        // The directory's order is the file system's: sorted, the answer does not change with it.
        paths.sort();
        for (const QString& path : paths) {
            const QString id = desktopFileId(folder, path);
            if (seen.contains(id)) continue;
            seen.insert(id);
            auto entry = DesktopEntry::read(path);
            if (!entry || entry->hidden) continue;
            if (entry->name.isEmpty()) entry->name = id;
            entries_.push_back({path, std::move(*entry)});
        }
    }
    entriesTimes_ = std::move(times);
    return entries_;
}

std::optional<InstalledApplication> ClientLocator::applicationForScheme(const QString& scheme) const {
    for (const Found& found : entries()) {
        if (found.entry.handlesScheme(scheme))
            return InstalledApplication{found.entry.name, found.path, iconOf(found.entry)};
    }
    return std::nullopt;
}
