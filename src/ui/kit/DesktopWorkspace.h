#pragma once

#include "ui/kit/ClientLocator.h"
#include "ui/kit/Workspace.h"

/// The freedesktop workspace: URLs go through QDesktopServices (xdg-open); applications are
/// found by the desktop entries that register a scheme's handler.
class DesktopWorkspace final : public Workspace {
public:
    /// Finds applications with the locator, by default over the XDG applications folders.
    explicit DesktopWorkspace(ClientLocator locator = ClientLocator());

    bool openUrl(const QUrl& url) override;
    std::optional<InstalledApplication> applicationForScheme(const QString& scheme) const override;

private:
    ClientLocator locator_;
};
