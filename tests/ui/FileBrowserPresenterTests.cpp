/*
 * Drives a FileBrowserPresenter without a widget and checks the rows, the path and the cell texts
 * it gives. A test commits entries through the fixture, then calls select(), which puts the
 * repository into the shared state and has the presenter read it; after that it opens rows or path
 * steps, or passes in events. The fixture and the presenter work on the same store and the same
 * Repository object, so a test can change either one between two calls. The ListingChange that
 * comes back says whether the whole listing was reloaded or which rows to redraw, and a default
 * one means that nothing changed.
 */
#include "cloud/Event.h"
#include "ui/FileBrowserPresenter.h"
#include "ui/testing/FakeUIEnvironment.h"
#include "ui/testing/RepositoryFixture.h"

#include <gtest/gtest.h>

namespace {

class FileBrowserPresenterTest : public ::testing::Test {
protected:
    FileBrowserPresenterTest() : fixture(*environment.store, "demo") {}

    /// Selects the fixture's repository and lets the presenter load it.
    void select() {
        environment.state.selected = fixture.repository;
        presenter.repositoryChanged();
    }

    // The row names in display order, so that comparing them checks the sorting as well. A
    // placeholder row yields an empty string here.
    std::vector<std::string> names() const {
        std::vector<std::string> shown;
        for (const auto& item : presenter.items()) shown.push_back(item.name);
        return shown;
    }
    std::vector<std::string> pathNames() const {
        std::vector<std::string> shown;
        for (const auto& item : presenter.path()) shown.push_back(item.name);
        return shown;
    }

    // The order of these members matters: the fixture and the presenter are both built on the
    // environment's store, so the environment has to be constructed first and destroyed last.
    FakeUIEnvironment environment;
    RepositoryFixture fixture;
    FileBrowserPresenter presenter{environment.state, *environment.store};
};

// Gives the first row of that name, or -1. The callers pass the result straight on, so the name
// must be in the current listing; look it up again after a reload, since rows move.
int rowNamed(const FileBrowserPresenter& presenter, const std::string& name) {
    for (std::size_t row = 0; row < presenter.items().size(); ++row) {
        if (presenter.items()[row].name == name) return int(row);
    }
    return -1;
}

} // namespace

TEST_F(FileBrowserPresenterTest, TheHeadsRootTreeIsListedSortedByNameWithTheRepositoryAsFirstStep) {
    const std::string root =
        fixture.commit({fixtureFile("b.txt", "b"), fixtureDirectory("Docs", {fixtureFile("x", "")}),
                        fixtureFile("a.txt", "a"), fixtureFile("C.md", "c")});
    select();
    ASSERT_EQ(presenter.path().size(), 1u);
    // The first step carries the id of the root tree, which commit() returned, and not the id of
    // the commit.
    EXPECT_EQ(presenter.path()[0], (FileBrowserItem{root, "demo", true, FileType::directory}));
    // The locale's order: letter case does not come first; directories are not put ahead.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt", "C.md", "Docs"}));
    // With one step in the path the refs show and the path stays hidden; the path appears once a
    // directory has been opened.
    EXPECT_TRUE(presenter.showsRefs());
    EXPECT_FALSE(presenter.showsPath());
}

TEST_F(FileBrowserPresenterTest, ARepositoryWithoutBranchesShowsNothingAndHidesRefsAndPath) {
    fixture.commit({fixtureDirectory("src", {fixtureFile("main.c", "int main;")})});
    select();
    presenter.openItem(0);
    ASSERT_TRUE(presenter.showsPath());

    // Just the refs are dropped. The commits and trees stay in the repository, so the empty
    // listing comes from the head no longer leading to a commit.
    fixture.repository->refs.clear();
    EXPECT_TRUE(presenter.repositoryChanged().reloaded);
    EXPECT_TRUE(presenter.items().empty());
    EXPECT_FALSE(presenter.showsRefs());
    EXPECT_FALSE(presenter.showsPath());
    // The old path went too: its tree loading late lists nothing of the other repository.
    EXPECT_TRUE(presenter.path().empty());
    presenter.handle(Event::ObjectsLoaded{{fixture.idOf("src")}});
    EXPECT_TRUE(presenter.items().empty());
}

TEST_F(FileBrowserPresenterTest, AHeadMissingFromTheCommitsShowsNoRows) {
    fixture.commit({fixtureFile("a", "a")});
    // Forty digits have the form of an id, but no commit has this one. It is set after commit(),
    // which would otherwise leave the branch on a real commit.
    fixture.repository->refs["refs/heads/master"] = std::string(40, '1');
    select();
    EXPECT_TRUE(presenter.path().empty());
    EXPECT_TRUE(presenter.items().empty());
}

TEST_F(FileBrowserPresenterTest, OpeningDirectoriesAndPathComponentsWalksTheTree) {
    fixture.commit(
        {fixtureDirectory("a", {fixtureDirectory("b/c", {fixtureFile("deep.txt", "d")})}), fixtureFile("f", "")});
    select();
    // A row that is a file opens nothing, and neither does row 7 of a listing with two rows; both
    // leave the path and the rows as they were.
    EXPECT_EQ(presenter.openItem(rowNamed(presenter, "f")), ListingChange{});
    EXPECT_EQ(presenter.openItem(7), ListingChange{});
    EXPECT_TRUE(presenter.openItem(rowNamed(presenter, "a")).reloaded);
    // Row 0 now belongs to the listing of "a", whose sole entry is "b/c".
    EXPECT_TRUE(presenter.openItem(0).reloaded);
    // A name holding "/" is one step, whatever it looks like.
    EXPECT_EQ(pathNames(), (std::vector<std::string>{"demo", "a", "b/c"}));
    EXPECT_EQ(names(), std::vector<std::string>{"deep.txt"});
    EXPECT_TRUE(presenter.showsPath());

    // The path has three steps, numbered 0 to 2, so 3 is the first number past its end.
    EXPECT_EQ(presenter.openPathComponent(3), ListingChange{});
    EXPECT_EQ(presenter.openPathComponent(-1), ListingChange{});
    // Opening step 1 keeps steps 0 and 1 and drops what lies below: demo, a, b/c becomes demo, a.
    EXPECT_TRUE(presenter.openPathComponent(1).reloaded);
    EXPECT_EQ(pathNames(), (std::vector<std::string>{"demo", "a"}));
    presenter.openPathComponent(0);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "f"}));
    EXPECT_FALSE(presenter.showsPath());
}

TEST_F(FileBrowserPresenterTest, PlaceholdersStandForAnUncachedTreeUntilObjectsLoadedNamesIt) {
    // Set ahead of the commit it applies to: the root tree object stays out of the store, and the
    // presenter has nothing but the repository's outline to list from.
    fixture.outlineOnly = {""};
    const std::string root = fixture.commit(
        {fixtureFile("z.txt", "z"), fixtureDirectory("lib", {fixtureFile("l", "l")}), fixtureFile("a.txt", "a")});
    select();
    ASSERT_EQ(presenter.items().size(), 3u);
    // Sub-trees first, then blobs, in the outline's order.
    EXPECT_EQ(presenter.items()[0], (FileBrowserItem{fixture.idOf("lib"), "", false, FileType::loading}));
    // Ids are compared because the outline gives placeholders no names. The blobs do not follow
    // the order of the commit call, where z.txt came first.
    EXPECT_EQ(presenter.items()[1].id, fixture.idOf("a.txt"));
    EXPECT_EQ(presenter.items()[2].id, fixture.idOf("z.txt"));
    for (int row = 0; row < 3; ++row) {
        const FileCellData cell = presenter.cellData(row);
        // The item's own name is empty; the cell puts ten block characters in its place, the same
        // for a directory as for a file.
        EXPECT_EQ(cell.name, QString(10, QChar(0x2588)));
        EXPECT_EQ(cell.imageName, "file");
        EXPECT_TRUE(cell.isPlaceholder);
        EXPECT_FALSE(cell.info);
        EXPECT_FALSE(presenter.isFileRow(row)) << "placeholders are neither previewed nor dragged";
    }

    // Another object's arrival redraws only its row.
    EXPECT_EQ(presenter.handle(Event::ObjectsLoaded{{fixture.idOf("a.txt"), "other"}}), (ListingChange{false, {1}}));
    // The object has to be in the store before the event names it, because the presenter reads the
    // tree while handling the event. The reload then replaces the placeholders, and lib moves from
    // the first row to its place by name.
    environment.store->writeObject(fixture.objects.at(root));
    EXPECT_EQ(presenter.handle(Event::ObjectsLoaded{{root}}), (ListingChange{true, {}}));
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "lib", "z.txt"}));
}

TEST_F(FileBrowserPresenterTest, ATreeNeitherCachedNorInTheOutlineHasNoRows) {
    fixture.commit({fixtureFile("a", "a")});
    select();
    EXPECT_TRUE(presenter.listTree(std::string(40, 'e')).empty());
}

TEST_F(FileBrowserPresenterTest, CellsShowItemCountsAndFileSizes) {
    // The third entry is a directory with a file of its own. The count covers direct entries, so
    // "three" shows 3 items and not 4.
    std::vector<FixtureEntry> three{fixtureFile("1", "1"), fixtureFile("2", "2"),
                                    fixtureDirectory("3", {fixtureFile("x", "")})};
    fixture.commit({fixtureDirectory("one", {fixtureFile("only", "")}), fixtureDirectory("three", three),
                    fixtureDirectory("zero", {}), fixtureFile("small.txt", std::string(999, 'x')),
                    fixtureFile("big.bin", std::string(1500, 'x')), fixtureFile("empty", "")});
    select();
    // Finds the row anew at each call and returns an optional text, where no value means that the
    // field is hidden.
    const auto info = [&](const std::string& name) { return presenter.cellData(rowNamed(presenter, name)).info; };
    EXPECT_EQ(info("one"), QString("1 item"));
    EXPECT_EQ(info("three"), QString("3 items"));
    EXPECT_EQ(info("zero"), QString("0 items"));
    EXPECT_EQ(info("small.txt"), QString("999 bytes"));
    // Sizes count in thousands and are rounded: 1500 / 1000 = 1.5 gives 2 KB, whereas 1500 / 1024
    // would have rounded to 1. The 999 bytes above stay just below the first step.
    EXPECT_EQ(info("big.bin"), QString("2 KB"));
    EXPECT_EQ(info("empty"), QString("Zero KB"));
    const FileCellData directory = presenter.cellData(rowNamed(presenter, "one"));
    EXPECT_EQ(directory.imageName, "file-directory");
    EXPECT_EQ(directory.name, "one");
    EXPECT_FALSE(directory.isPlaceholder);

    // Unknown to the outline: the field is hidden.
    fixture.repository->blobs.clear();
    // The listing is not reloaded after these changes, so the texts below show that counts and
    // sizes are read from the repository when a cell is asked for, not kept with the row.
    fixture.repository->trees.erase(fixture.idOf("one"));
    EXPECT_FALSE(info("one"));
    EXPECT_FALSE(info("small.txt"));
}

TEST_F(FileBrowserPresenterTest, KindsByModeThenByTheTypeOfTheName) {
    struct Case {
        const char* name;
        std::uint16_t mode;
        FileType kind;
        const char* image;
    };
    // The modes are git's, in octal: 040000 is a directory, 0100644 and 0100755 are plain and
    // executable files, 0120000 is a symbolic link and 0160000 a submodule. The directory mode
    // wins over the name, so x.zip is no archive there; for the other modes the extension decides,
    // in either letter case. An unknown or absent extension gives text, and so does .html.
    const Case cases[] = {
        {"x.zip", 040000, FileType::directory, "file-directory"},
        {"photo.jpg", 0100644, FileType::image, "file-media"},
        {"PHOTO.JPG", 0100644, FileType::image, "file-media"},
        {"clip.mov", 0100644, FileType::image, "file-media"},
        {"song.mp3", 0100644, FileType::image, "file-media"},
        {"bundle.zip", 0100644, FileType::archive, "file-zip"},
        {"paper.pdf", 0100644, FileType::pdf, "file-pdf"},
        {"main.cpp", 0100644, FileType::code, "file-code"},
        {"View.swift", 0100755, FileType::code, "file-code"},
        {"run.sh", 0100755, FileType::code, "file-code"},
        {"notes.qqqz", 0100644, FileType::text, "file"},
        {"README", 0100644, FileType::text, "file"},
        {"link.png", 0120000, FileType::image, "file-media"},
        {"module.zip", 0160000, FileType::archive, "file-zip"},
        {"page.html", 0100644, FileType::text, "file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileTypeOf(c.name, c.mode), c.kind) << c.name;
        EXPECT_EQ(imageNameOf(fileTypeOf(c.name, c.mode)), c.image) << c.name;
        EXPECT_NE(fileTypeOf(c.name, c.mode), FileType::binary) << c.name;
    }
}

TEST_F(FileBrowserPresenterTest, SymlinksAndSubmodulesAreListedAsFilesOfTheirName) {
    // A link's content is the path it points to. The kind comes from the link's own name,
    // latest.png, and the target is not followed.
    FixtureEntry link{"latest.png", 0120000, "photo.png", {}};
    // For a submodule the third value is a commit id of another repository, and the row takes it
    // as its own id unchanged.
    FixtureEntry module{"vendor", 0160000, std::string(40, 'c'), {}};
    fixture.commit({link, module});
    select();
    ASSERT_EQ(names(), (std::vector<std::string>{"latest.png", "vendor"}));
    EXPECT_EQ(presenter.items()[0],
              (FileBrowserItem{fixture.idOf("latest.png"), "latest.png", false, FileType::image}));
    EXPECT_EQ(presenter.items()[1], (FileBrowserItem{std::string(40, 'c'), "vendor", false, FileType::text}));
    EXPECT_TRUE(presenter.isFileRow(1));
}

TEST_F(FileBrowserPresenterTest, EventsOfOtherRepositoriesChangeNothing) {
    fixture.commit({fixtureDirectory("src", {fixtureFile("a.c", "")})});
    select();
    presenter.openItem(0);
    // The url differs from the selected repository's, so the open directory must survive the
    // event.
    EXPECT_EQ(presenter.handle(Event::RepositoryModified{"git://localhost/other"}), ListingChange{});
    EXPECT_EQ(pathNames(), (std::vector<std::string>{"demo", "src"}));
    EXPECT_EQ(presenter.handle(Event::ParticipantsModified{}), ListingChange{});

    // Its own change and a new selection go back to the root of the head.
    EXPECT_TRUE(presenter.handle(Event::RepositoryModified{"git://localhost/demo"}).reloaded);
    EXPECT_EQ(pathNames(), std::vector<std::string>{"demo"});
    // The event before led back to the root, so src is opened again; otherwise the next check
    // would pass without the path having been reset.
    presenter.openItem(0);
    presenter.handle(Event::RepositorySelected{"git://localhost/demo"});
    EXPECT_EQ(pathNames(), std::vector<std::string>{"demo"});
}

TEST_F(FileBrowserPresenterTest, ChoosingABranchTagOrCommitLoadsItsRoot) {
    const std::string oldRoot = fixture.commit({fixtureFile("old", "")});
    // Read from the ref because commit() returns the root tree's id. It must be taken before the
    // second commit moves master on; the tag then keeps the first commit reachable by name.
    const std::string oldCommit = fixture.repository->refs["refs/heads/master"];
    fixture.repository->refs["refs/tags/v1"] = oldCommit;
    const std::string newRoot = fixture.commit({fixtureFile("new", "")});
    select();
    struct Case {
        Event event;
        std::string head;
        std::string root;
        std::string name;
    };
    // The listing starts at "new" and the cases go old, new, old, so each one has to change what
    // is shown. A chosen commit is written to the head as a bare id, a branch or tag as "ref: "
    // and the full ref name.
    const Case cases[] = {
        {Event::CommitSelected{oldCommit}, oldCommit, oldRoot, "old"},
        {Event::BranchSelected{"master"}, "ref: refs/heads/master", newRoot, "new"},
        {Event::TagSelected{"v1"}, "ref: refs/tags/v1", oldRoot, "old"},
    };
    for (const Case& c : cases) {
        // The head is moved before the event is handled, so that it already leads to the chosen
        // commit when the presenter loads the root.
        fixture.repository->setHead(c.head);
        EXPECT_TRUE(presenter.handle(c.event).reloaded) << c.head;
        ASSERT_EQ(presenter.path().size(), 1u);
        EXPECT_EQ(presenter.path().front().id, c.root) << c.head;
        EXPECT_EQ(names(), std::vector<std::string>{c.name}) << c.head;
    }
}

TEST(FileBrowserTexts, ItemCountsAndPlaceholders) {
    EXPECT_EQ(itemCountText(0), "0 items");
    EXPECT_EQ(itemCountText(1), "1 item");
    EXPECT_EQ(itemCountText(2), "2 items");
    EXPECT_EQ(placeholderName(), QString::fromUtf8("██████████"));
}
