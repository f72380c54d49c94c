/*
 * Keeps the rows of the repository list in name order and turns changes into table operations for
 * a widget to apply. handle() sends a bus event to a private method that updates repositories_ and
 * status_ where needed before it returns the operations, so rows and counts asked for afterwards
 * match the new list. Loaded repositories are read from the application state, while selections
 * and requests to delete or create go back through it. The add row is not stored: it is the index
 * just past the last repository.
 */
#include "ui/RepositoryListPresenter.h"

#include "cloud/Repository.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/PlainText.h"

#include <QCollator>
#include <QUrl>

#include <algorithm>

namespace {

using Kind = RepositoryListPresenter::Operation::Kind;

/// The path of a repository URL, the part that tells repositories of one host apart.
QString urlPath(const std::string& url) { return QUrl(qtText(url)).path(QUrl::FullyEncoded); }

// Taken by value, so the caller's order stays. Listed paths come in name order and loaded ones in
// the state's order, so both are sorted before they are compared; repeats count, so /a, /a differs
// from /a.
std::vector<QString> sortedPaths(std::vector<QString> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

RepositoryListPresenter::RepositoryListPresenter(AppStateAccess& state, const Clock& clock)
    : state_(state),
      dateFormatter_(clock),
      status_{QString::fromUtf8(loadingText), true} {}

RepositoryListPresenter::Operations RepositoryListPresenter::handle(const Event& event) {
    if (auto* value = event.get<Event::RepositoryAdded>()) return added(value->repository);
    if (auto* value = event.get<Event::RepositoryModified>()) return modified(value->url);
    if (auto* value = event.get<Event::RepositoryDeleted>()) return deleted(value->url);
    if (auto* value = event.get<Event::RepositorySelected>()) return selected(value->url);
    if (event.get<Event::RepositoriesModified>()) return listModified();
    // The rows stay as they are. Clearing firstLoadPending_ keeps a later load failure from
    // replacing this status.
    if (event.get<Event::ShowSignedOut>()) {
        firstLoadPending_ = false;
        status_ = {QString::fromUtf8(signedOutText), false};
        return {};
    }
    if (auto* value = event.get<Event::ShowError>()) {
        // Without this the first failed load would read as loading for ever.
        if (firstLoadPending_ && value->text == failedText) status_ = {QString::fromUtf8(failedText), false};
        return {};
    }
    return {};
}

RepositoryListPresenter::Operations RepositoryListPresenter::reload() {
    repositories_.clear();
    for (const auto& [url, repository] : state_.repositories()) repositories_.push_back(repository);
    sort();
    updateStatus();
    Operations operations{{Kind::reloadData}};
    // The selected repository went with the load (a joined one's placeholder, say): the row in
    // its place shows another one, which a click could then no longer select.
    const auto selected = state_.selectedRepository();
    // A selected repository with an empty id stays selected even when its url is not among the
    // loaded ones.
    if (selected && !selected->id.empty() && !state_.repositories().contains(selected->url)) {
        operations.push_back({Kind::selectRow, -1});
        state_.select(std::nullopt);
    }
    return operations;
}

RepositoryListPresenter::Operations RepositoryListPresenter::added(const std::shared_ptr<Repository>& repository) {
    if (!repository) return {};
    // A placeholder may stand beside a listed repository of the same name until the next load.
    repositories_.push_back(repository);
    sort();
    Operations operations;
    // Looked up only after sort(): adding beta to alpha and gamma gives row 1, which all three
    // operations use.
    const int row = indexOf(repository->url);
    if (row >= 0) operations = {{Kind::insertRow, row}, {Kind::selectRow, row}, {Kind::scrollRowToVisible, row}};
    updateStatus();
    return operations;
}

// The row takes the state's current instance but keeps its place; a url missing from either the
// rows or the state changes nothing.
RepositoryListPresenter::Operations RepositoryListPresenter::modified(const std::string& url) {
    const int row = indexOf(url);
    if (row < 0) return {};
    const auto found = state_.repositories().find(url);
    if (found == state_.repositories().end()) return {};
    repositories_[std::size_t(row)] = found->second;
    return {{Kind::reloadRow, row}};
}

// The operation carries the index from before the erase. An unknown url yields no operation,
// though the status is still refreshed.
RepositoryListPresenter::Operations RepositoryListPresenter::deleted(const std::string& url) {
    const int row = indexOf(url);
    Operations operations;
    if (row >= 0) {
        repositories_.erase(repositories_.begin() + row);
        operations.push_back({Kind::removeRow, row});
    }
    updateStatus();
    return operations;
}

// No url, or one that is not listed, gives row -1, which clears the table's selection.
RepositoryListPresenter::Operations RepositoryListPresenter::selected(const std::optional<std::string>& url) const {
    return {{Kind::selectRow, url ? indexOf(*url) : -1}};
}

RepositoryListPresenter::Operations RepositoryListPresenter::listModified() {
    std::vector<QString> listed;
    for (const auto& repository : repositories_) listed.push_back(urlPath(repository->url));
    std::vector<QString> loaded;
    for (const auto& [url, repository] : state_.repositories()) loaded.push_back(urlPath(url));
    if (listed.empty() || sortedPaths(listed) != sortedPaths(loaded)) return reload();
    // The same repositories: the rows keep their places and the selection, and show the loaded
    // instances, whose dates and participants may have changed.
    for (auto& repository : repositories_) {
        const auto found = state_.repositories().find(repository->url);
        if (found != state_.repositories().end()) repository = found->second;
    }
    updateStatus();
    return {{Kind::reloadAllRows}};
}

// Stable, so repositories with equal names keep their order: one appended by added() lands below
// its namesakes.
void RepositoryListPresenter::sort() {
    QCollator collator{QLocale()};
    std::stable_sort(repositories_.begin(), repositories_.end(),
                     [&](const std::shared_ptr<Repository>& a, const std::shared_ptr<Repository>& b) {
                         return collator.compare(qtText(a->name), qtText(b->name)) < 0;
                     });
}

// Counts repositories_ as it stands, so callers change the rows first. It also ends the first
// load, after which a failed load no longer alters the status.
void RepositoryListPresenter::updateStatus() {
    firstLoadPending_ = false;
    status_ = {countText(repositories_.size()), false};
}

QString RepositoryListPresenter::countText(std::size_t count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" Repository") : QStringLiteral(" Repositories"));
}

std::shared_ptr<Repository> RepositoryListPresenter::repositoryAt(int row) const {
    return isRepositoryRow(row) ? repositories_[std::size_t(row)] : nullptr;
}

int RepositoryListPresenter::indexOf(const std::string& url) const {
    const auto found =
        std::find_if(repositories_.begin(), repositories_.end(),
                     [&](const std::shared_ptr<Repository>& repository) { return repository->url == url; });
    return found == repositories_.end() ? -1 : int(found - repositories_.begin());
}

RepositoryListPresenter::Cell RepositoryListPresenter::cell(int row) const {
    const auto repository = repositoryAt(row);
    if (!repository) return {};
    Cell cell;
    cell.name = qtText(repository->name);
    // Having no participants wins over a date, so such a row reads as being created even when
    // modificationDate is set; with participants but no date, detail stays empty.
    if (repository->participants.empty()) {
        cell.detail = QStringLiteral("Creating…");
    } else if (repository->modificationDate) {
        cell.detail = dateFormatter_.string(ElapsedTimeFormatter::Date(*repository->modificationDate));
    }
    // One participant alone does not make a repository shared; two do.
    cell.shared = repository->participants.size() > 1;
    return cell;
}

// Row -1 and the add row leave the selection in the state untouched.
void RepositoryListPresenter::selectionChanged(int row) {
    if (const auto repository = repositoryAt(row)) state_.select(repository->url);
}

void RepositoryListPresenter::confirmDelete(int row) { confirmDelete(repositoryAt(row)); }

// Only posts the request; the row goes when RepositoryDeleted reaches handle().
void RepositoryListPresenter::confirmDelete(const std::shared_ptr<Repository>& repository) {
    if (repository) state_.post(Event::ShowConfirmDeleteRepository{repository});
}

void RepositoryListPresenter::showCreateRepository() { state_.post(Event::ShowCreateRepository{}); }
