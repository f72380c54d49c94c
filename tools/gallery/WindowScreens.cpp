// The whole main window with a repository selected, once on each of its five tabs.

#include "Gallery.h"

#include "cloud/AppState.h"
#include "ui/AppDelegate.h"
#include "ui/MainWindowController.h"
#include "ui/RepositoryInfo.h"
#include "ui/kit/ActionButton.h"
#include "ui/testing/RepositoryFixture.h"
#include "ui/testing/SampleFiles.h"

#include <QApplication>
#include <QMenuBar>
#include <QTest>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

/// A repository in the cloud whose objects are all in the gallery's cache: a few files in
/// directories, one commit with a branch and a tag beside master.
std::string makeRepository(Gallery& gallery) {
    // The fixture writes its objects to the gallery's store, but its repository is separate from
    // the one created in the cloud below and serves as the source of the outline.
    RepositoryFixture fixture(*gallery.context().store, "website");
    fixture.commit({
        fixtureFile("README.md", "# Website\n\nThe pages and their pictures.\n"),
        fixtureDirectory("pages",
                         {fixtureFile("index.html", "<h1>Hello</h1>\n"), fixtureFile("about.html", "<p>Us</p>\n")}),
        fixtureDirectory("images", {fixtureFile("logo.png", pngBytes({48, 48}, Qt::darkCyan).toStdString())}),
        fixtureFile("build.sh", "#!/bin/sh\nmake site\n"),
    });
    auto backend = appState().backend();
    backend->createRepositorySync("website");
    auto repository = backend->fetchRepositorySync("website", CKCurrentUserDefaultName);
    // Throws if the fixture's commit did not set master.
    const std::string head = fixture.repository->refs.at("refs/heads/master");
    // The outline is copied so that the cloud's record names the same ids as the objects in the
    // cache; the refs set below would otherwise point at a commit the record does not list.
    repository->commits = fixture.repository->commits;
    repository->trees = fixture.repository->trees;
    repository->blobs = fixture.repository->blobs;
    // Replaces all refs at once; the three share one commit, so each list has something to show
    // without more history.
    repository->refs = {{"refs/heads/master", head}, {"refs/heads/draft", head}, {"refs/tags/v1", head}};
    backend->saveRepository(repository);
    return repository->url;
}

const GalleryGroup window("window", [](Gallery& gallery) {
    const UIContext context = gallery.context();
    MainWindowController window(context, appState().backend()->container());
    AppDelegate delegate(context, [] {});
    delegate.installMenus(*window.menuBar(), &window);
    window.resize(1000, 640);
    // The window already exists here, so it learns of the repository through the selection, as it
    // would in use.
    gallery.selectLoaded(makeRepository(gallery));

    // The view is found by its type among the window's children, and its buttons are used to
    // switch tabs.
    auto* info = window.findChild<RepositoryInfo*>();
    if (!info) throw std::runtime_error("the main window has no repository view");
    const std::vector<std::pair<ActionButton*, const char*>> tabs{
        {info->repositoryButton(), "window-files"},          {info->commitsButton(), "window-commits"},
        {info->branchesButton(), "window-branches"},         {info->tagsButton(), "window-tags"},
        {info->contributorsButton(), "window-contributors"},
    };
    for (const auto& [button, name] : tabs) {
        // A real click, so the tab changes the same way as for a user. The window is reused, and
        // each picture therefore starts from the state the previous tab left.
        QTest::mouseClick(button, Qt::LeftButton);
        // Gives the new tab ten short turns of the event loop, each limited to about 10 ms, to
        // fill and lay itself out. No condition is checked, so content that takes longer would be
        // missing from the picture.
        for (int pass = 0; pass < 10; ++pass) QApplication::processEvents(QEventLoop::AllEvents, 10);
        gallery.save(window, name);
    }
});

} // namespace
