#pragma once

#include "cloud/Event.h"
#include "cloud/Repository.h"

#include <QString>

#include <array>
#include <cstddef>

class AppStateAccess;
class Workspace;

/// The rules of the selected repository's header: what it shows, which tab follows which event,
/// and what its buttons do.
class RepositoryInfoPresenter {
public:
    /// The scenes of the tabs, in the order of Repository::View.
    static const std::array<QString, 5>& tabScenes();

    struct Header {
        /// False when nothing is selected: the header, the counts and the tabs are hidden.
        bool visible = false;
        QString name;
        /// "Estimated size: " and the byte count; empty for a repository of no size.
        QString sizeToolTip;
        QString url;
        bool cloneVisible = false;
        QString commits;
        QString branches;
        QString tags;
        QString contributors;
        Repository::View view = Repository::View::files;

        friend bool operator==(const Header&, const Header&) = default;
    };

    /// What the header does about an event.
    struct Reaction {
        enum class Kind { none, updateInfo, selectView };
        Kind kind = Kind::none;
        Repository::View view = Repository::View::files;

        friend bool operator==(const Reaction&, const Reaction&) = default;
    };

    RepositoryInfoPresenter(AppStateAccess& state, const Workspace& workspace);

    /// The header of the selected repository.
    Header header() const;
    /// The reaction to an event while the tab of that index shows (-1 for none). A branch, tag
    /// or commit chosen on the branches, tags or contributors tab asks for the files tab.
    Reaction handle(const Event& event, int currentTab);

    /// Remembers the view in the selected repository and posts showView; the tab changes when
    /// the event comes back.
    void showView(Repository::View view);
    /// The selected repository's git URL, as the clipboard gets it.
    QString copyText() const;

    /// "1 Commit", "0 Commits", ...
    static QString countTitle(std::size_t count, const char* singular, const char* plural);

private:
    AppStateAccess& state_;
    const Workspace& workspace_;
};
