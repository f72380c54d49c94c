#pragma once

#include "Core/Commit.h"
#include "cloud/Event.h"
#include "cloud/FirstParentWalk.h"
#include "ui/kit/ElapsedTimeFormatter.h"

#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class AppStateAccess;
class Clock;
class Store;

/// What a commit row shows.
struct CommitRow {
    /// One piece of the info line; names are drawn bold.
    struct Run {
        QString text;
        bool isName = false;
        std::optional<QString> toolTip;

        bool operator==(const Run&) const = default;
    };

    std::string id;
    /// The commit is not in the cache yet: the texts are runs of "█".
    bool placeholder = false;
    QString title;
    QString titleToolTip;
    std::vector<Run> info;
};

/// How many commits the commits list walks at a reload and at each later step.
struct CommitWalkSteps {
    std::size_t first = 256;
    std::size_t next = 10000;
};

/// The first-parent history of the selected repository's head, one row per commit, and the
/// rows drawn as placeholders until their commits arrive in the cache.
///
/// A reload lists the first screenful of the history at once and the rest a piece per turn of
/// the main loop (continueWalk), so that opening a history of any length costs its first rows.
class CommitsList {
public:
    /// What the table must do after an event.
    struct Change {
        bool reloadAll = false;
        /// Rows to redraw, ascending.
        std::vector<int> rows;
    };

    CommitsList(AppStateAccess& state, std::shared_ptr<Store> store, const Clock& clock, CommitWalkSteps steps = {});

    Change handle(const Event& event);
    /// Takes the history of the head again; no rows when the repository has no branch.
    void reload();
    /// Lists the next piece of the history; the number of rows added at the end.
    int continueWalk();
    /// Whether rows of the history remain to be listed.
    bool walking() const { return walk_ && !walk_->ended(); }

    bool hasBranches() const { return hasBranches_; }
    int count() const { return static_cast<int>(commits_.size()); }
    const std::vector<std::string>& commits() const { return commits_; }
    /// The ids of rows drawn as placeholders, with their rows.
    const std::unordered_map<std::string, int>& pending() const { return pending_; }

    /// The row's texts from the cache; a missing commit makes the row pending.
    CommitRow row(int index);

    /// The row's text of a cached commit (the same e-mail twice shows the committer only).
    CommitRow cachedRow(const std::string& id, const Commit& commit) const;
    /// The row of a commit not in the cache.
    static CommitRow placeholderRow(const std::string& id);

private:
    std::vector<int> takeLoadedRows(const std::set<std::string>& ids);

    AppStateAccess& state_;
    std::shared_ptr<Store> store_;
    ElapsedTimeFormatter dateFormatter_;
    CommitWalkSteps steps_;
    /// The repository walked, kept while its walk runs.
    std::shared_ptr<Repository> repository_;
    std::optional<FirstParentWalk> walk_;
    std::vector<std::string> commits_;
    std::unordered_map<std::string, int> pending_;
    bool hasBranches_ = false;
};
