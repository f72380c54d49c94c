/*
 * Holds the table of git clients and answers from it which are installed and which URL opens a
 * repository in one. A button's tag leads through cloneClientOfTag() to an entry, and cloneURL()
 * turns that entry and the repository's URL into the address to open.
 */
#include "ui/CloneClients.h"

#include <QUrlQuery>

// Built on first use and shared afterwards. The two Tower entries have the same scheme, so a
// handler for it makes both count as installed.
const std::array<CloneClient, 5>& cloneClients() {
    // Hosts are written in lower case, as QUrl hands them on (host names know no case).
    static const std::array<CloneClient, 5> clients{{
        {CloneApp::xcode, QStringLiteral("Clone with Xcode"), QStringLiteral("xcode"), QStringLiteral("xcode://clone"),
         true},
        {CloneApp::gitHub, QStringLiteral("Clone with GitHub Desktop"), QStringLiteral("x-github-client"),
         QStringLiteral("x-github-client://openrepo/"), false},
        {CloneApp::sourceTree, QStringLiteral("Clone with Sourcetree"), QStringLiteral("sourcetree"),
         QStringLiteral("sourcetree://clonerepo/"), false},
        {CloneApp::gitTower2, QStringLiteral("Clone with Git Tower"), QStringLiteral("gittower"),
         QStringLiteral("gittower://openrepo/"), false},
        {CloneApp::gitTower3, QStringLiteral("Clone with Tower"), QStringLiteral("gittower"),
         QStringLiteral("gittower://openrepo/"), false},
    }};
    return clients;
}

std::optional<CloneClient> cloneClientOfTag(int tag) {
    for (const auto& client : cloneClients()) {
        if (int(client.app) == tag) return client;
    }
    return std::nullopt;
}

std::optional<QUrl> cloneURL(const CloneClient& client, const QString& repositoryURL) {
    // Strict parsing refuses malformed text instead of repairing it, so the client never gets a
    // URL that differs from the one given.
    const QUrl repository(repositoryURL, QUrl::StrictMode);
    if (repositoryURL.isEmpty() || !repository.isValid()) return std::nullopt;
    // The encoded text: its escapes stand for themselves and must reach the client as they are.
    const QString text = repository.toString(QUrl::FullyEncoded);
    QUrl url;
    if (client.repositoryInQuery) {
        url = QUrl(client.base, QUrl::StrictMode);
        QUrlQuery query;
        // The query's own delimiters in the value are escaped; other escapes are kept.
        QString value = text;
        // Left as it is, "&" in a/b&c.git would end the value at a/b, "#" would start the
        // fragment, and many readers take "+" for a space.
        value.replace(u'&', QStringLiteral("%26"))
            .replace(u'+', QStringLiteral("%2B"))
            .replace(u'#', QStringLiteral("%23"));
        query.addQueryItem(QStringLiteral("repo"), value);
        url.setQuery(query);
    } else {
        url = QUrl(client.base + text, QUrl::StrictMode);
    }
    if (!url.isValid()) return std::nullopt;
    return url;
}

std::vector<InstalledCloneClient> installedCloneClients(const Workspace& workspace, bool skipXcode) {
    std::vector<InstalledCloneClient> found;
    for (const auto& client : cloneClients()) {
        if (skipXcode && client.app == CloneApp::xcode) continue;
        if (auto application = workspace.applicationForScheme(client.scheme)) found.push_back({client, *application});
    }
    return found;
}

// Applies the same filter as installedCloneClients(), so for the same arguments it is true exactly
// when that list has entries; change both together.
bool cloneAppInstalled(const Workspace& workspace, bool skipXcode) {
    for (const auto& client : cloneClients()) {
        if (skipXcode && client.app == CloneApp::xcode) continue;
        if (workspace.applicationForScheme(client.scheme)) return true;
    }
    return false;
}
