#pragma once

#include "ui/kit/ClientLocator.h"
#include "ui/testing/FakeWorkspace.h"

/// A workspace that finds applications as the desktop does, by the desktop entries of the XDG
/// folders (or those given), and opens nothing: the opener records the URLs.
class LocatingWorkspace final : public Workspace {
public:
    explicit LocatingWorkspace(ClientLocator locator = ClientLocator()) : locator(std::move(locator)) {}

    bool openUrl(const QUrl& url) override { return opener.openUrl(url); }
    std::optional<InstalledApplication> applicationForScheme(const QString& scheme) const override {
        return locator.applicationForScheme(scheme);
    }

    ClientLocator locator;
    FakeWorkspace opener;
};
