/*
 * Keeps a path of directories and the rows of its last entry, and turns events and clicks into
 * changes of both. Navigation edits path_ and then calls reloadListing, which rebuilds items_ from
 * the path's end; the returned ListingChange tells the table whether to reload or to redraw single
 * rows. Rows come from the store's trees or, failing that, from the repository's outlines, while
 * item counts and sizes are looked up afresh in cellData.
 */
#include "ui/FileBrowserPresenter.h"

#include "Store.h"
#include "cloud/Event.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/ByteCountFormatter.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/RepositoryEvents.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

constexpr int placeholderLength = 10;

std::vector<FileBrowserItem> sortedItems(const Tree& tree) {
    struct Named {
        QString key;
        FileBrowserItem item;
    };
    // The QString key is made once per entry, as the sort compares each name several times.
    std::vector<Named> named;
    named.reserve(tree.entries.size());
    for (const TreeEntry& entry : tree.entries) {
        named.push_back({qtText(entry.name),
                         {entry.id, entry.name, isDirectoryMode(entry.mode), fileTypeOf(entry.name, entry.mode)}});
    }
    const QCollator collator{QLocale()};
    // Names the collator holds equal keep the tree's order, so the listing does not shuffle
    // between reloads.
    std::stable_sort(named.begin(), named.end(),
                     [&](const Named& a, const Named& b) { return collator.compare(a.key, b.key) < 0; });
    std::vector<FileBrowserItem> items;
    items.reserve(named.size());
    for (auto& entry : named) items.push_back(std::move(entry.item));
    return items;
}

std::vector<FileBrowserItem> placeholders(const PartialTree& outline) {
    std::vector<FileBrowserItem> items;
    items.reserve(outline.trees.size() + outline.blobs.size());
    for (const auto* ids : {&outline.trees, &outline.blobs}) {
        // The id is kept so that the row can be matched later. isDirectory is false even for a
        // sub-tree, so openItem refuses the row until real entries replace the placeholders.
        for (InternedID id : *ids) items.push_back({id.hex(), {}, false, FileType::loading});
    }
    return items;
}

} // namespace

QString placeholderName() { return QString(placeholderLength, QChar(0x2588)); }

QString itemCountText(std::size_t count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

FileBrowserPresenter::FileBrowserPresenter(AppStateAccess& state, Store& store) : state_(state), store_(store) {}

const FileBrowserItem* FileBrowserPresenter::item(int row) const {
    if (row < 0 || std::size_t(row) >= items_.size()) return nullptr;
    return &items_[std::size_t(row)];
}

ListingChange FileBrowserPresenter::handle(const Event& event) {
    if (event.get<Event::RepositorySelected>() || modifiesSelectedRepository(event, state_)) return repositoryChanged();
    if (event.get<Event::BranchSelected>() || event.get<Event::TagSelected>() || event.get<Event::CommitSelected>())
        return loadHead();
    if (const auto* loaded = event.get<Event::ObjectsLoaded>()) {
        // The shown directory's own tree has arrived: placeholders can become named entries and
        // rows may move, so redrawing by row number would not do.
        if (!path_.empty() && loaded->ids.contains(path_.back().id)) return reloadListing();
        ListingChange change;
        // Otherwise order and number of the rows stay, and just those whose own object arrived are
        // redrawn: {1, 4} when the event holds the ids of rows 1 and 4.
        for (std::size_t row = 0; row < items_.size(); ++row) {
            if (loaded->ids.contains(items_[row].id)) change.rows.push_back(int(row));
        }
        return change;
    }
    return {};
}

ListingChange FileBrowserPresenter::repositoryChanged() {
    showsRefs_ = !state_.selectedRepository()->branches().empty();
    if (showsRefs_) return loadHead();
    // The path goes too: a late objectsLoaded of its tree would list another repository's files.
    path_.clear();
    items_.clear();
    return {.reloaded = true};
}

ListingChange FileBrowserPresenter::loadHead() {
    const auto repository = state_.selectedRepository();
    path_.clear();
    const auto commit = repository->commits.find(repository->headCommit());
    // When the repository lacks the head commit the path stays empty, and reloadListing then gives
    // no rows.
    if (commit != repository->commits.end())
        path_.push_back({commit->second.tree, repository->name, true, FileType::directory});
    return reloadListing();
}

ListingChange FileBrowserPresenter::reloadListing() {
    items_ = path_.empty() ? std::vector<FileBrowserItem>() : listTree(path_.back().id);
    return {.reloaded = true};
}

ListingChange FileBrowserPresenter::openPathComponent(int index) {
    if (index < 0 || std::size_t(index) >= path_.size()) return {};
    // Keeps the chosen entry itself: with four entries and index 1, two remain and the second is
    // listed.
    path_.resize(std::size_t(index) + 1);
    return reloadListing();
}

ListingChange FileBrowserPresenter::openItem(int row) {
    const FileBrowserItem* opened = item(row);
    if (!opened || !opened->isDirectory) return {};
    // opened points into items_, which reloadListing replaces, so the item is copied into the path
    // first.
    path_.push_back(*opened);
    return reloadListing();
}

std::vector<FileBrowserItem> FileBrowserPresenter::listTree(const std::string& id) const {
    if (const auto tree = store_.trees[id]) return sortedItems(*tree);
    const auto repository = state_.selectedRepository();
    const auto outline = repository->trees.find(id);
    if (outline != repository->trees.end()) return placeholders(outline->second);
    return {};
}

FileCellData FileBrowserPresenter::cellData(int row) const {
    const FileBrowserItem* shown = item(row);
    if (!shown) return {};
    if (shown->fileType == FileType::loading)
        return {std::string(imageNameOf(FileType::loading)), placeholderName(), true, {}};
    FileCellData data{std::string(imageNameOf(shown->fileType)), qtText(shown->name), false, {}};
    const auto repository = state_.selectedRepository();
    if (shown->isDirectory) {
        // A directory without an outline leaves the info unset, which hides the field instead of
        // showing "0 items".
        const auto outline = repository->trees.find(shown->id);
        if (outline != repository->trees.end())
            data.info = itemCountText(outline->second.trees.size() + outline->second.blobs.size());
    } else {
        const auto size = repository->blobs.find(shown->id);
        if (size != repository->blobs.end()) data.info = fileByteCount(size->second);
    }
    return data;
}

bool FileBrowserPresenter::isFileRow(int row) const {
    const FileBrowserItem* shown = item(row);
    // Placeholders of sub-trees also have isDirectory false, so the loading kind must be tested as
    // well.
    return shown && !shown->isDirectory && shown->fileType != FileType::loading;
}
