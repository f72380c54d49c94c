#pragma once

#include "cloud/Event.h"
#include "ui/kit/ElapsedTimeFormatter.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class AppStateAccess;
class Clock;
class Repository;

/// The rules of the repository list: its rows in name order (the locale's collation) followed by
/// the add row, what each event does to them, the status line and each row's texts. The list
/// widget applies the table operations it hands back.
class RepositoryListPresenter {
public:
    struct Operation {
        enum class Kind { reloadData, reloadAllRows, reloadRow, insertRow, removeRow, selectRow, scrollRowToVisible };
        Kind kind;
        /// The row of the operation; -1 for operations on all rows, and for selecting none.
        int row = -1;

        friend bool operator==(const Operation&, const Operation&) = default;
    };
    using Operations = std::vector<Operation>;

    struct Status {
        QString text;
        bool busy = false;

        friend bool operator==(const Status&, const Status&) = default;
    };

    /// What a repository's row shows.
    struct Cell {
        QString name;
        /// "Creating…" for a placeholder, else the relative modification date.
        QString detail;
        bool shared = false;

        friend bool operator==(const Cell&, const Cell&) = default;
    };

    static constexpr const char* loadingText = "Loading repositories…";
    static constexpr const char* failedText = "Failed to load repositories";
    static constexpr const char* signedOutText = "Signed Out";

    /// Starts loading: the status reads "Loading repositories…", busy.
    RepositoryListPresenter(AppStateAccess& state, const Clock& clock);

    /// The effect of a bus event on the rows; the status may change with it.
    Operations handle(const Event& event);
    /// All rows again from the application state, sorted; the selection is lost.
    Operations reload();

    /// The repositories and the add row.
    int numberOfRows() const { return int(repositories_.size()) + 1; }
    bool isRepositoryRow(int row) const { return row >= 0 && row < int(repositories_.size()); }
    /// Null for the add row and rows out of range.
    std::shared_ptr<Repository> repositoryAt(int row) const;
    int indexOf(const std::string& url) const;
    Cell cell(int row) const;
    const Status& status() const { return status_; }

    /// The table's selection changed to the row (-1 for none): a repository row is selected for
    /// the whole window.
    void selectionChanged(int row);
    /// Asks for the confirmation to delete the row's repository; nothing for other rows.
    void confirmDelete(int row);
    void confirmDelete(const std::shared_ptr<Repository>& repository);
    void showCreateRepository();

    /// The status line's text for n repositories: "1 Repository", "0 Repositories", ...
    static QString countText(std::size_t count);

private:
    Operations added(const std::shared_ptr<Repository>& repository);
    Operations modified(const std::string& url);
    Operations deleted(const std::string& url);
    Operations selected(const std::optional<std::string>& url) const;
    Operations listModified();
    void sort();
    void updateStatus();

    AppStateAccess& state_;
    ElapsedTimeFormatter dateFormatter_;
    std::vector<std::shared_ptr<Repository>> repositories_;
    Status status_;
    /// Until a load succeeds, or the account is found signed out.
    bool firstLoadPending_ = true;
};
