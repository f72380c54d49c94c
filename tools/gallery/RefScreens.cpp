// The commits, branches and tags tabs of a repository whose cache lacks some commits, and the
// ref pop-up opened over the commits tab.

#include "Gallery.h"

#include "Core/Bytes.h"
#include "Core/Object.h"
#include "Store.h"
#include "cloud/AppState.h"
#include "ui/CommitsInfo.h"
#include "ui/RefListInfo.h"
#include "ui/RefsPopUp.h"
#include "ui/testing/RepositoryFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <array>
#include <chrono>
#include <stdexcept>
#include <string>

namespace {

// Builds a repository with a chain of twelve commits, selects it, and saves its commits, branches
// and tags views and the commits view with the ref pop-up open. makeRepository turns the sample
// table into commit objects and records each of them in the repository's outline, but stores only
// those marked as cached. The views therefore know the ids of commits whose content they cannot
// read. The URL it returns goes to selectLoaded before the first view is built, so each view
// starts with the repository already selected.
struct SampleCommit {
    const char* message;
    const char* author;
    const char* committer;
    double ageSeconds;
    bool cached;
};

// Oldest first, because each commit takes the one before it as its parent. The refs below pick
// commits by position, for example 7 for "Release 1.2", so an entry inserted in the middle moves
// the targets of the tags and branches after it.
constexpr std::array<SampleCommit, 12> sampleCommits{{
    {"Initial import\n", "Hana Ito <hana@example.com>", "Hana Ito <hana@example.com>", 400 * 86400.0, true},
    {"Add the pack reader\n", "Gus Hale <gus@example.com>", "Gus Hale <gus@example.com>", 90 * 86400.0, true},
    {"Read deltas\n", "Finn Roy <finn@example.com>", "Finn Roy <finn@example.com>", 40 * 86400.0, false},
    {"Document the cache\n\nWhat it keeps and for how long.\n", "Eve Park <eve@example.com>",
     "Eve Park <eve@example.com>", 20 * 86400.0, true},
    {"Keep the selection on reload\n", "Dana Moss <dana@example.com>", "Ann Lee <ann@example.com>", 5 * 86400.0, false},
    {"<b>x</b> & friends\n", "Bob Stone <bob@example.com>", "Bob Stone <bob@example.com>", 2 * 86400.0, false},
    {"Fix the pack reader\n\nIt read one byte too far when the last object was a delta.\n",
     "Chen Wu <chen@example.com>", "Ann Lee <ann@example.com>", 86400.0, true},
    {"Release 1.2\n", "Dana Moss <dana@example.com>", "Dana Moss <dana@example.com>", 7200, true},
    {"Merge branch 'feature/x'\n", "Ann Lee <ann@example.com>", "Ann Lee <ann@example.com>", 3600, false},
    {"Show placeholders while commits download\n", "Bob Stone <bob@example.com>", "Ann Lee <ann@example.com>", 600,
     true},
    {"Add the clone button\n", "Ann Lee <ann@example.com>", "Ann Lee <ann@example.com>", 120, true},
    {"Sort refs by code point\n", "Chen Wu <chen@example.com>", "Chen Wu <chen@example.com>", 20, true},
}};

// Gives the form git uses in commits and tags: the person, seconds since 1970 and a zone, here
// always UTC. An age of 7200 yields the time two hours before the call.
std::string signature(const char* person, double ageSeconds) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now).count() - static_cast<long long>(ageSeconds);
    return std::string(person) + " " + std::to_string(seconds) + " +0000";
}

/// A repository in the cloud with a history of the sample commits, some of them left out of
/// the cache (and out of the cloud, so they stay placeholders), and branches and tags.
std::string makeRepository(Gallery& gallery) {
    auto backend = appState().backend();
    auto store = gallery.context().store;
    backend->createRepositorySync("vorlane");
    // Saved as a git connection saves it: from the record as stored.
    auto repository = backend->fetchRepositorySync("vorlane", CKCurrentUserDefaultName);
    std::string parent;
    std::vector<std::string> ids;
    for (const SampleCommit& sample : sampleCommits) {
        CommitSpec spec{.message = sample.message,
                        .author = signature(sample.author, sample.ageSeconds),
                        .committer = signature(sample.committer, sample.ageSeconds)};
        // The first commit finds the id empty and becomes the root; the later ones get exactly one
        // parent, the "Merge branch" commit included.
        if (!parent.empty()) spec.parents = {parent};
        Object commit = commitObject(spec);
        if (sample.cached) store->writeObject(commit);
        // Done for commits left out of the store too; without this entry the chain would break at
        // the first of them.
        repository->commits[commit.id] = {spec.tree, spec.parents};
        // The id comes from the object itself, not from storing it, so a child can name a parent
        // that was never written.
        parent = commit.id;
        ids.push_back(commit.id);
    }
    // An annotated tag built by hand: header lines, an empty line, then the message. Its age of
    // 7000 seconds puts it 200 seconds after the commit it names, which is 7200 seconds old.
    Object release(ObjectType::tag, toBytes("object " + ids[7] + "\ntype commit\ntag v1.2\ntagger " +
                                            signature("Dana Moss <dana@example.com>", 7000) + "\n\nRelease 1.2\n"));
    store->writeObject(release);
    repository->tags[release.id] = {ids[7], ObjectType::commit};
    // v1.2 points at the tag object, the other tags directly at commits, and before-deltas at one
    // that is not cached. The literal with the two hex escapes is split because "b" and "e" are
    // hex digits too and would be read as part of the second escape. A capital and a non-ASCII
    // branch name show how the views sort such names.
    repository->refs = {
        {"refs/heads/master", ids.back()},
        {"refs/heads/feature/x", ids[9]},
        {"refs/heads/release/1.2", ids[7]},
        {"refs/heads/Hotfix", ids[6]},
        {"refs/heads/\xc3\xbc"
         "ber-fix",
         ids[3]},
        {"refs/tags/v1.2", release.id},
        {"refs/tags/v1.1", ids[3]},
        {"refs/tags/v1.0", ids[1]},
        {"refs/tags/before-deltas", ids[2]},
    };
    backend->saveRepository(repository);
    return repository->url;
}

/// The view with its open pop-up drawn over it where the pop-up window stands.
QPixmap withOpenPopUp(QWidget& view, RefsPopUp& popUp) {
    popUp.showPopup();
    // The pop-up needs some turns of the event loop to be laid out and painted before it can be
    // grabbed.
    for (int pass = 0; pass < 5; ++pass) QApplication::processEvents();
    QWidget* popup = popUp.view()->window();
    QPixmap under = view.grab();
    const QPoint at = view.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
    // Grows the picture where the pop-up reaches past the right or bottom edge: a 760 by 560 view
    // with a 300 by 250 pop-up at (500, 400) gives 800 by 650.
    QPixmap picture(under.size().expandedTo(QSize(at.x() + popup->width(), at.y() + popup->height())));
    // The grown part is covered by neither grab and would otherwise hold undefined pixels.
    picture.fill(view.palette().color(QPalette::Window));
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, under);
    painter.drawPixmap(at, popup->grab());
    painter.end();
    popUp.hidePopup();
    return picture;
}

const GalleryGroup refs("refs", [](Gallery& gallery) {
    gallery.selectLoaded(makeRepository(gallery));

    CommitsInfo commits(gallery.context());
    commits.resize(760, 560);
    gallery.save(commits, "commits-placeholders-and-loaded");

    QLabel popUpPicture;
    // The picture is wrapped in a label because save takes a widget; with no size set, the label
    // is saved at its size hint.
    popUpPicture.setPixmap(withOpenPopUp(commits, *commits.refPopUp()));
    gallery.save(popUpPicture, "commits-refs-popup-open");

    BranchesInfo branches(gallery.context());
    branches.resize(560, 300);
    gallery.save(branches, "branches");

    TagsInfo tags(gallery.context());
    tags.resize(560, 300);
    gallery.save(tags, "tags");
});

} // namespace
