#include "ui/kit/DesktopWorkspace.h"

#include <QDesktopServices>

DesktopWorkspace::DesktopWorkspace(ClientLocator locator) : locator_(std::move(locator)) {}

bool DesktopWorkspace::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

std::optional<InstalledApplication> DesktopWorkspace::applicationForScheme(const QString& scheme) const {
    return locator_.applicationForScheme(scheme);
}
