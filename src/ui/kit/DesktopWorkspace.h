#pragma once

#include "ui/kit/Workspace.h"

#include <QStringList>

/// The freedesktop workspace: URLs go through QDesktopServices (xdg-open); applications are
/// found by the desktop entries that register a scheme's handler.
class DesktopWorkspace final : public Workspace {
public:
    /// Searches the folders of desktop entries given, by default the XDG applications folders.
    explicit DesktopWorkspace(QStringList applicationFolders = defaultApplicationFolders());

    static QStringList defaultApplicationFolders();

    bool openUrl(const QUrl& url) override;
    std::optional<InstalledApplication> applicationForScheme(const QString& scheme) const override;

private:
    QStringList applicationFolders_;
};
