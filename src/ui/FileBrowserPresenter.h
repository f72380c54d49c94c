#pragma once

#include "ui/FileBrowserItem.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class AppStateAccess;
class Repository;
class Store;
struct Event;

/// What a file browser row shows.
struct FileCellData {
    std::string imageName;
    QString name;
    /// A placeholder's name is drawn faintly.
    bool isPlaceholder = false;
    /// The item count of a directory or the size of a file; none hides the field.
    std::optional<QString> info;
};

/// What the table has to do after a change of the browser's state.
struct ListingChange {
    /// Everything anew, scrolled to the beginning.
    bool reloaded = false;
    /// Rows to redraw in place, in order.
    std::vector<int> rows;

    bool operator==(const ListingChange&) const = default;
};

/// The rules of the file browser without widgets: which directory of which commit is shown, its
/// rows, and how events and the user's clicks change them.
class FileBrowserPresenter {
public:
    /// The state gives the selected repository; the store the parsed trees.
    FileBrowserPresenter(AppStateAccess& state, Store& store);

    /// From the root tree of the head commit down to the directory shown; empty for nothing.
    const std::vector<FileBrowserItem>& path() const { return path_; }
    /// The rows, for the last entry of the path.
    const std::vector<FileBrowserItem>& items() const { return items_; }
    /// Whether the ref pop-up shows: the selected repository has a branch.
    bool showsRefs() const { return showsRefs_; }
    /// Whether the path shows: inside a sub-directory of a repository with a branch.
    bool showsPath() const { return showsRefs_ && path_.size() >= 2; }
    /// The item at the row, or null outside the rows.
    const FileBrowserItem* item(int row) const;

    /// The reaction to an event of the bus. Changes of repositories other than the selected one
    /// change nothing.
    ListingChange handle(const Event& event);
    /// The selected repository changed: its head's root, or nothing without branches.
    ListingChange repositoryChanged();
    /// Back to the root tree of the head commit.
    ListingChange loadHead();
    /// The rows of the last entry of the path, anew.
    ListingChange reloadListing();
    /// Up to the path's entry (0 is the root); an index outside the path changes nothing.
    ListingChange openPathComponent(int index);
    /// Into the row's directory; a file row or a row outside the rows changes nothing.
    ListingChange openItem(int row);

    /// The tree's entries sorted by name when the tree is parsed, else placeholders of its
    /// outline (sub-trees, then blobs), else nothing.
    std::vector<FileBrowserItem> listTree(const std::string& id) const;

    FileCellData cellData(int row) const;
    /// Rows of files whose entry is loaded: previewed with Space, dragged out, saved.
    bool isFileRow(int row) const;

private:
    AppStateAccess& state_;
    Store& store_;
    std::vector<FileBrowserItem> path_;
    std::vector<FileBrowserItem> items_;
    bool showsRefs_ = false;
};

/// The text of a placeholder's name: ten full blocks.
QString placeholderName();
/// "1 item" or "N items".
QString itemCountText(std::size_t count);
