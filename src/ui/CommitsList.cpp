/*
 * Lists the first-parent history of the selected repository's head as rows over commit ids, and
 * takes their texts from the store's commit cache. An event enters through handle, which either
 * rebuilds the ids with reload or answers with the placeholder rows whose commits have arrived.
 * pending_ links the two sides: row adds an id whose commit is missing, takeLoadedRows removes it
 * again, and reload empties it. continueWalk adds nothing unless a reload has left a walk
 * unfinished.
 */
#include "ui/CommitsList.h"

#include "Store.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/RepositoryEvents.h"

#include <algorithm>

CommitsList::CommitsList(AppStateAccess& state, std::shared_ptr<Store> store, const Clock& clock, CommitWalkSteps steps)
    : state_(state),
      store_(std::move(store)),
      dateFormatter_(clock, QStringLiteral("on ")),
      steps_(steps) {}

CommitsList::Change CommitsList::handle(const Event& event) {
    if (event.get<Event::RepositorySelected>() || event.get<Event::BranchSelected>() ||
        event.get<Event::TagSelected>() || event.get<Event::CommitSelected>() ||
        modifiesSelectedRepository(event, state_)) {
        reload();
        return {true, {}};
    }
    if (const auto* loaded = event.get<Event::ObjectsLoaded>()) return {false, takeLoadedRows(loaded->ids)};
    return {};
}

std::vector<int> CommitsList::takeLoadedRows(const std::set<std::string>& ids) {
    // A prefetch names thousands of objects in many events: walk the smaller of the two sets.
    std::vector<int> rows;
    if (pending_.empty() || ids.empty()) return rows;
    // With 3 ids and 40 pending rows this takes 3 lookups; with 5000 ids and 40 pending rows the
    // other branch takes 40.
    if (ids.size() <= pending_.size()) {
        for (const auto& id : ids) {
            auto found = pending_.find(id);
            if (found == pending_.end()) continue;
            rows.push_back(found->second);
            pending_.erase(found);
        }
    } else {
        for (auto entry = pending_.begin(); entry != pending_.end();) {
            if (ids.contains(entry->first)) {
                rows.push_back(entry->second);
                // erase returns the entry after the removed one; stepping on from the removed
                // entry itself would be undefined.
                entry = pending_.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    // Neither the order of the ids nor that of the hash map follows the rows, and Change promises
    // ascending rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CommitsList::reload() {
    repository_ = state_.selectedRepository();
    hasBranches_ = !repository_->branches().empty();
    pending_.clear();
    commits_.clear();
    // Dropped before the early return, so that walking() is false for a repository without
    // branches.
    walk_.reset();
    if (!hasBranches_) return;
    walk_.emplace(repository_->commits, repository_->headCommit());
    walk_->next(commits_, steps_.first);
}

int CommitsList::continueWalk() {
    if (!walking()) return 0;
    const std::size_t before = commits_.size();
    walk_->next(commits_, steps_.next);
    return static_cast<int>(commits_.size() - before);
}

CommitRow CommitsList::row(int index) {
    const std::string& id = commits_.at(static_cast<std::size_t>(index));
    if (auto commit = store_->commits[id]) return cachedRow(id, *commit);
    pending_[id] = index;
    return placeholderRow(id);
}

CommitRow CommitsList::placeholderRow(const std::string& id) {
    CommitRow row;
    row.id = id;
    row.placeholder = true;
    row.title = QString(20, QChar(0x2588));
    row.info = {{QString(15, QChar(0x2588)), false, std::nullopt}};
    return row;
}

CommitRow CommitsList::cachedRow(const std::string& id, const Commit& commit) const {
    CommitRow row;
    row.id = id;
    row.title = qtText(commit.title());
    row.titleToolTip = qtText(commit.body).trimmed();
    // The e-mails decide, not the names: for Ann and Bob with different e-mails the line reads
    // "Ann authored and Bob committed", otherwise "Bob committed".
    if (commit.author.email != commit.committer.email) {
        row.info.push_back({qtText(commit.author.name), true, qtText(commit.author.email)});
        row.info.push_back({QStringLiteral(" authored and "), false, std::nullopt});
    }
    row.info.push_back({qtText(commit.committer.name), true, qtText(commit.committer.email)});
    row.info.push_back({QStringLiteral(" committed"), false, std::nullopt});
    if (commit.committer.timestamp) {
        row.info.push_back(
            {QStringLiteral(" ") + dateFormatter_.string(commit.committer.timestamp), false, std::nullopt});
    }
    return row;
}
