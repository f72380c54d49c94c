#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>

#include <optional>

/// An application installed on the machine that handles a URL scheme.
struct InstalledApplication {
    QString name;
    /// The desktop entry that declares it.
    QString desktopFile;
    QIcon icon;
};

/// The desktop's services the window uses: opening URLs and finding installed applications.
class Workspace {
public:
    virtual ~Workspace() = default;
    /// Hands the URL to the desktop; false when nothing took it.
    virtual bool openUrl(const QUrl& url) = 0;
    /// The installed application that handles URLs of the scheme, if any.
    virtual std::optional<InstalledApplication> applicationForScheme(const QString& scheme) const = 0;
};
