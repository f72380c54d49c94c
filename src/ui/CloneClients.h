#pragma once

#include "ui/kit/Workspace.h"

#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <vector>

/// The git clients the clone popover offers, always in this order; the raw value is also the
/// tag of the client's button.
enum class CloneApp : int { xcode = 1, gitHub = 2, sourceTree = 3, gitTower2 = 4, gitTower3 = 5 };

struct CloneClient {
    CloneApp app;
    QString title;
    /// The URL scheme the client's desktop entry handles.
    QString scheme;
    /// The client's own URL that the repository URL is added to.
    QString base;
    /// Added as the query item "repo"; otherwise as one more path component.
    bool repositoryInQuery;
};

const std::array<CloneClient, 5>& cloneClients();
/// The client of a button's tag; none outside 1 to 5.
std::optional<CloneClient> cloneClientOfTag(int tag);

/// The URL that hands the repository's URL to the client; none when it cannot be formed. The
/// repository URL is taken as it stands: its escapes are kept, not escaped a second time.
std::optional<QUrl> cloneURL(const CloneClient& client, const QString& repositoryURL);

/// A client and the application on the machine that stands for it.
struct InstalledCloneClient {
    CloneClient client;
    InstalledApplication application;
};

/// The clients found on the machine, in order; Xcode left out when asked to skip it.
std::vector<InstalledCloneClient> installedCloneClients(const Workspace& workspace, bool skipXcode);
/// Whether any client is found, tried in order and stopping at the first.
bool cloneAppInstalled(const Workspace& workspace, bool skipXcode);
