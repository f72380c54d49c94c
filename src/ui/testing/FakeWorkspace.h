#pragma once

#include "ui/kit/Workspace.h"

#include <QMap>
#include <QStringList>

/// A workspace that opens nothing: it records the URLs and answers as told.
class FakeWorkspace final : public Workspace {
public:
    QList<QUrl> openedUrls;
    bool opens = true;
    QMap<QString, InstalledApplication> applications;

    bool openUrl(const QUrl& url) override {
        openedUrls.push_back(url);
        return opens;
    }
    std::optional<InstalledApplication> applicationForScheme(const QString& scheme) const override {
        const auto found = applications.find(scheme);
        if (found == applications.end()) return std::nullopt;
        return *found;
    }
};
