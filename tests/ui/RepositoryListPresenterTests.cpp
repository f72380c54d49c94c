/*
 * Checks which table operations, rows, cells and status the list's presenter derives from events,
 * with no widget involved. A test puts repositories into the fake state, hands the presenter an
 * event, and compares the operations it returns and what its accessors then report. The state has
 * to change first, because RepositoriesModified carries no data and RepositoryModified only a URL,
 * and the presenter looks the repositories up. In the other direction, selections reach the state
 * as recorded calls and requests for a sheet as posted events.
 */
#include "ui/RepositoryListPresenter.h"

#include "ui/support/QtPrinters.h"
#include "ui/support/RepositoryFixtures.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

using Presenter = RepositoryListPresenter;
using Kind = Presenter::Operation::Kind;
using Operations = Presenter::Operations;

class RepositoryListPresenterTest : public ::testing::Test {
protected:
    // Leaves out the last row, which is the add row. Before a load numberOfRows() is 1, so the
    // loop does not run and the result is empty.
    std::vector<QString> names() const {
        std::vector<QString> found;
        for (int row = 0; row + 1 < presenter.numberOfRows(); ++row) found.push_back(presenter.cell(row).name);
        return found;
    }

    /// Lists the repositories in the state and loads them as the first full load does.
    template <typename... Repositories>
    void load(const Repositories&... repositories) {
        // listIn() adds to what the state already holds, so a second load() shows the earlier
        // repositories as well unless the test clears repositoryMap first.
        listIn(environment.state, repositories...);
        presenter.handle(Event::RepositoriesModified{});
    }

    FakeUIEnvironment environment;
    // Built from the environment's state and clock, so it has to be declared after it.
    Presenter presenter{environment.state, environment.clock};
};

} // namespace

TEST_F(RepositoryListPresenterTest, StartsLoadingWithOnlyTheAddRow) {
    EXPECT_EQ(presenter.status(), (Presenter::Status{"Loading repositories…", true}));
    EXPECT_EQ(presenter.numberOfRows(), 1);
    EXPECT_FALSE(presenter.isRepositoryRow(0));
    EXPECT_EQ(presenter.repositoryAt(0), nullptr);
}

TEST_F(RepositoryListPresenterTest, TheStatusCountsTheRepositories) {
    // Only 1 takes the singular; 0 is plural, and 11 guards against looking at the last digit
    // alone.
    const struct {
        std::size_t count;
        const char* text;
    } cases[] = {{0, "0 Repositories"}, {1, "1 Repository"}, {2, "2 Repositories"}, {11, "11 Repositories"}};
    for (const auto& entry : cases) EXPECT_EQ(Presenter::countText(entry.count), entry.text);

    presenter.handle(Event::RepositoriesModified{});
    EXPECT_EQ(presenter.status(), (Presenter::Status{"0 Repositories", false}));
    load(listedRepository("one"));
    EXPECT_EQ(presenter.status(), (Presenter::Status{"1 Repository", false}));
}

TEST_F(RepositoryListPresenterTest, RowsAreSortedByTheLocalesCollation) {
    const Operations operations = [&] {
        // Comparing bytes would put "Alpha" ahead of "alpha" and "Émile" after "zeta"; the
        // expected order has them right after "alpha" and between "beta" and "zeta".
        listIn(environment.state, listedRepository("beta"), listedRepository("Alpha"), listedRepository("alpha"),
               listedRepository("Émile"), listedRepository("zeta"), listedRepository("10"), listedRepository("9"));
        return presenter.handle(Event::RepositoriesModified{});
    }();
    EXPECT_EQ(operations, (Operations{{Kind::reloadData}}));
    // Case and accents are secondary differences; digits compare as text.
    EXPECT_EQ(names(), (std::vector<QString>{"10", "9", "alpha", "Alpha", "beta", "Émile", "zeta"}));
    EXPECT_EQ(presenter.numberOfRows(), 8);
    EXPECT_EQ(presenter.status().text, "7 Repositories");
}

TEST_F(RepositoryListPresenterTest, EachEventChangesTheRowsAsListed) {
    // Each case starts from the list "alpha", "gamma" (row 0 and 1).
    auto placeholder = placeholderRepository("beta");
    // Another instance with the URL of the listed "gamma", now shown as shared; the row's name
    // stays the same while its content changes.
    auto modifiedGamma = listedRepository("gamma", 1);
    // Events are made by functions, as some of them first change the state. They have to run after
    // load() has set up the starting rows, not while this table is built.
    const struct {
        const char* label;
        std::function<Event()> event;
        Operations operations;
        std::vector<QString> names;
        QString status;
    } cases[] = {
        {"added: inserted at its place, selected, scrolled to",
         [&] { return Event(Event::RepositoryAdded{placeholder}); },
         {{Kind::insertRow, 1}, {Kind::selectRow, 1}, {Kind::scrollRowToVisible, 1}},
         {"alpha", "beta", "gamma"},
         "3 Repositories"},
        {"added beside a listed one of the same name",
         [&] { return Event(Event::RepositoryAdded{placeholderRepository("alpha")}); },
         {{Kind::insertRow, 0}, {Kind::selectRow, 0}, {Kind::scrollRowToVisible, 0}},
         {"alpha", "alpha", "gamma"},
         "3 Repositories"},
        {"modified: the row redrawn in place",
         [&] {
             listIn(environment.state, modifiedGamma);
             return Event(Event::RepositoryModified{modifiedGamma->url});
         },
         {{Kind::reloadRow, 1}},
         {"alpha", "gamma"},
         "2 Repositories"},
        {"modified for an unknown URL: nothing",
         [&] { return Event(Event::RepositoryModified{Repository("nowhere").url}); },
         {},
         {"alpha", "gamma"},
         "2 Repositories"},
        {"modified for a listed URL the state no longer holds: nothing",
         [&] {
             // Removed from the state but not announced as deleted: the row and the count stay
             // until a RepositoryDeleted event names the URL.
             environment.state.repositoryMap.erase(Repository("alpha").url);
             return Event(Event::RepositoryModified{Repository("alpha").url});
         },
         {},
         {"alpha", "gamma"},
         "2 Repositories"},
        {"deleted: removed",
         [&] { return Event(Event::RepositoryDeleted{Repository("alpha").url}); },
         {{Kind::removeRow, 0}},
         {"gamma"},
         "1 Repository"},
        {"deleted for an unknown URL: only the status",
         [&] { return Event(Event::RepositoryDeleted{Repository("nowhere").url}); },
         {},
         {"alpha", "gamma"},
         "2 Repositories"},
        {"selected: that row",
         [&] { return Event(Event::RepositorySelected{Repository("gamma").url}); },
         {{Kind::selectRow, 1}},
         {"alpha", "gamma"},
         "2 Repositories"},
        {"selected an unknown URL: none",
         [&] { return Event(Event::RepositorySelected{Repository("nowhere").url}); },
         {{Kind::selectRow, -1}},
         {"alpha", "gamma"},
         "2 Repositories"},
        {"selection cleared: none",
         [&] { return Event(Event::RepositorySelected{std::nullopt}); },
         {{Kind::selectRow, -1}},
         {"alpha", "gamma"},
         "2 Repositories"},
        {"an equal set: rows redrawn in place",
         [&] { return Event(Event::RepositoriesModified{}); },
         {{Kind::reloadAllRows}},
         {"alpha", "gamma"},
         "2 Repositories"},
        {"another set: everything reloaded",
         [&] {
             listIn(environment.state, listedRepository("delta"));
             return Event(Event::RepositoriesModified{});
         },
         {{Kind::reloadData}},
         {"alpha", "delta", "gamma"},
         "3 Repositories"},
        {"signed out: only the status",
         [&] { return Event(Event::ShowSignedOut{}); },
         {},
         {"alpha", "gamma"},
         "Signed Out"},
        {"a later failed load keeps the count",
         [&] {
             // The same text replaces the status while the first load is pending, as
             // AFailedFirstLoadSaysSoInsteadOfLoadingForEver shows; once a list is there, it does
             // not.
             return Event(Event::ShowError{"Failed to load repositories", nullptr});
         },
         {},
         {"alpha", "gamma"},
         "2 Repositories"},
        {"other events: nothing",
         [&] { return Event(Event::BranchSelected{"main"}); },
         {},
         {"alpha", "gamma"},
         "2 Repositories"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        // The presenter is shared by the cases and still holds what the last one left, so the map
        // is emptied before load() restores the two rows and their count.
        environment.state.repositoryMap.clear();
        load(listedRepository("gamma"), listedRepository("alpha"));
        ASSERT_EQ(names(), (std::vector<QString>{"alpha", "gamma"}));
        // entry.event() is evaluated before handle() is entered, so a case's change to the state
        // is in place when the presenter looks.
        EXPECT_EQ(presenter.handle(entry.event()), entry.operations);
        EXPECT_EQ(names(), entry.names);
        EXPECT_EQ(presenter.status().text, entry.status);
        EXPECT_FALSE(presenter.status().busy);
    }
}

TEST_F(RepositoryListPresenterTest, AModifiedRepositoryTakesItsRowsPlace) {
    load(listedRepository("alpha"), listedRepository("gamma"));
    auto renamed = listedRepository("gamma");
    renamed->name = "zzz";
    listIn(environment.state, renamed);
    presenter.handle(Event::RepositoryModified{renamed->url});
    EXPECT_EQ(presenter.repositoryAt(1), renamed);
    // A replacement keeps the row where it is, sorted or not.
    EXPECT_EQ(names(), (std::vector<QString>{"alpha", "zzz"}));
}

TEST_F(RepositoryListPresenterTest, AnEqualSetShowsTheLoadedInstancesInTheSameRows) {
    load(listedRepository("alpha"), listedRepository("gamma"));
    auto alpha = listedRepository("alpha", 2, std::chrono::hours(3));
    auto gamma = listedRepository("gamma");
    listIn(environment.state, alpha, gamma);
    // Sets are equal when they hold the same URLs, though both instances are new here. The
    // presenter still has to swap them in, or the rows would go on showing the old date and
    // sharing.
    EXPECT_EQ(presenter.handle(Event::RepositoriesModified{}), (Operations{{Kind::reloadAllRows}}));
    EXPECT_EQ(presenter.repositoryAt(0), alpha);
    EXPECT_EQ(presenter.repositoryAt(1), gamma);
    EXPECT_EQ(presenter.cell(0), (Presenter::Cell{"alpha", "3 hours ago", true}));
}

TEST_F(RepositoryListPresenterTest, AnEqualSetAfterSigningOutShowsTheCountAgain) {
    load(listedRepository("alpha"));
    // Signing out replaces the count in the status, and the equal set that follows adds or removes
    // no row, so the status has to be set on this path too.
    presenter.handle(Event::ShowSignedOut{});
    presenter.handle(Event::RepositoriesModified{});
    EXPECT_EQ(presenter.status(), (Presenter::Status{"1 Repository", false}));
}

TEST_F(RepositoryListPresenterTest, AFailedFirstLoadSaysSoInsteadOfLoadingForEver) {
    // A failure to do something else says nothing about the load, so the status stays busy. The
    // load's own error text, below, ends it.
    presenter.handle(Event::ShowError{"Failed to create \u201cx\u201d", nullptr});
    EXPECT_EQ(presenter.status(), (Presenter::Status{"Loading repositories…", true}));
    presenter.handle(Event::ShowError{"Failed to load repositories", nullptr});
    EXPECT_EQ(presenter.status(), (Presenter::Status{"Failed to load repositories", false}));
    load(listedRepository("alpha"));
    EXPECT_EQ(presenter.status(), (Presenter::Status{"1 Repository", false}));
}

TEST_F(RepositoryListPresenterTest, SignedOutBeforeAnyLoad) {
    presenter.handle(Event::ShowSignedOut{});
    EXPECT_EQ(presenter.status(), (Presenter::Status{"Signed Out", false}));
    // While the status is "Signed Out", a failed load does not replace it.
    presenter.handle(Event::ShowError{"Failed to load repositories", nullptr});
    EXPECT_EQ(presenter.status(), (Presenter::Status{"Signed Out", false}));
}

TEST_F(RepositoryListPresenterTest, CellsShowNameDateAndSharing) {
    auto noDate = listedRepository("undated");
    noDate->modificationDate.reset();
    // Ages are measured from the fake clock. Seconds and hours give relative texts, while 40 days
    // give a date: Nov 26, 2023 plus 40 days puts the clock at Jan 5, 2024.
    const struct {
        std::shared_ptr<Repository> repository;
        Presenter::Cell cell;
    } cases[] = {
        {listedRepository("solo", 0, std::chrono::seconds(30)), {"solo", "just now", false}},
        {listedRepository("pair", 1, std::chrono::hours(5)), {"pair", "5 hours ago", true}},
        {listedRepository("team", 3, std::chrono::hours(24 * 40)), {"team", "Nov 26, 2023", true}},
        {placeholderRepository("new one"), {"new one", "Creating…", false}},
        {noDate, {"undated", "", false}},
        {listedRepository("<b>x</b> & y"), {"<b>x</b> & y", "just now", false}},
    };
    for (const auto& entry : cases) {
        environment.state.repositoryMap.clear();
        load(entry.repository);
        EXPECT_EQ(presenter.cell(0), entry.cell) << entry.repository->name;
    }
    // Row 1 is the add row, as the last case left one repository listed.
    EXPECT_EQ(presenter.cell(1), Presenter::Cell{});
}

TEST_F(RepositoryListPresenterTest, SelectionAndDeletionReachTheState) {
    auto alpha = listedRepository("alpha");
    load(alpha, listedRepository("beta"));
    // Of these six calls three have an effect: row 1 is selected, row 0 is offered for deletion
    // and the create sheet is requested. Row -1 and the add row at 2 leave neither a call nor an
    // event.
    presenter.selectionChanged(1);
    presenter.selectionChanged(-1);
    presenter.selectionChanged(2); // the add row
    presenter.confirmDelete(0);
    presenter.confirmDelete(2);
    presenter.showCreateRepository();
    EXPECT_EQ(environment.state.calls, (std::vector<std::string>{"select(" + Repository("beta").url + ")"}));
    ASSERT_EQ(environment.state.posted.size(), 2u);
    const auto* confirm = environment.state.posted[0].get<Event::ShowConfirmDeleteRepository>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->repository, alpha);
    EXPECT_NE(environment.state.posted[1].get<Event::ShowCreateRepository>(), nullptr);
}

TEST_F(RepositoryListPresenterTest, ALoadWithoutTheSelectedRepositoryClearsTheSelection) {
    // A joined repository's placeholder is selected; the load lists the repository under its
    // owner's URL, at the same row. Kept, the row would name one repository and the window show another.
    auto placeholder = placeholderRepository("demo");
    environment.state.selected = placeholder;
    load(placeholder);
    // Drops what the first load recorded, so the calls checked below come from the second one.
    environment.state.calls.clear();
    auto joined = listedRepository("demo");
    joined->owner = "_0123456789abcdef0123456789abcdef";
    joined->url = "git://localhost/_0123456789abcdef0123456789abcdef/demo";
    environment.state.repositoryMap.clear();
    listIn(environment.state, joined);
    // The name is the same but the URL differs, so this counts as another set. selectRow -1 clears
    // the table and select(none) the state; one without the other would leave them disagreeing.
    EXPECT_EQ(presenter.handle(Event::RepositoriesModified{}), (Operations{{Kind::reloadData}, {Kind::selectRow, -1}}));
    EXPECT_EQ(environment.state.calls, std::vector<std::string>{"select(none)"});

    // While the selected repository is listed, or none is selected, a load leaves the selection alone.
    environment.state.calls.clear();
    environment.state.selected = joined;
    listIn(environment.state, listedRepository("other"));
    EXPECT_EQ(presenter.handle(Event::RepositoriesModified{}), (Operations{{Kind::reloadData}}));
    // A default Repository stands for no selection. It is not listed either, but there is nothing
    // to clear, so no selectRow follows.
    environment.state.selected = std::make_shared<Repository>();
    listIn(environment.state, listedRepository("third"));
    EXPECT_EQ(presenter.handle(Event::RepositoriesModified{}), (Operations{{Kind::reloadData}}));
    EXPECT_TRUE(environment.state.calls.empty());
}
