// The repository list, the selected repository's header and the clone popover, over fixture
// repositories in the gallery's local cloud (Alice's own ones and one Bob shares with her).

#include "Gallery.h"

#include "Store.h"
#include "cloud/AppState.h"
#include "cloud/CloudKitHelpers.h"
#include "platform/cloudkit/CloudKit.h"
#include "ui/CloneController.h"
#include "ui/RepositoryInfo.h"
#include "ui/RepositoryList.h"
#include "ui/kit/ActionButton.h"
#include "ui/kit/KeyDownTableView.h"
#include "ui/testing/LocatingWorkspace.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <functional>
#include <stdexcept>

namespace {

/// A list shown and loaded until its status line reads the text.
void saveList(Gallery& gallery, const QString& status, const QString& name,
              const std::function<void(RepositoryList&)>& before = nullptr) {
    RepositoryList list(gallery.context());
    list.resize(260, 420);
    list.show();
    // The text is compared exactly, singular and plural included. If the list settles on another
    // status, the wait ends with an exception after the default 30 seconds.
    pumpUntil([&] { return list.statusTextField()->text() == status; }, "the list's load");
    // Runs once the list has loaded and before the picture is taken, so changes made here are not
    // undone by the first load.
    if (before) before(list);
    gallery.save(list, name);
}

/// Bob makes a repository and shares it with Alice, who joins it.
void joinSharedRepository(Gallery& gallery, const std::string& name) {
    const auto cloud = gallery.root() / "cloud";
    PersonNameComponents names;
    names.givenName = "Bob";
    names.familyName = "Stone";
    // The account has to exist in the cloud folder before a container is opened for it on the next
    // line.
    CKContainer::setUpAccount(cloud, "bob", "bob@example.com", names);
    // Bob works on the same cloud folder as Alice, which is how his share can reach her, but with
    // a cache folder of his own, so his objects do not land in hers.
    auto bob = Backend::make(CKContainer::open(cloud, "bob"), std::make_shared<Store>(gallery.root() / "bob-cache"));
    bob->createRepositorySync(name);
    bob->addContributorSync("alice@example.com", *bob->fetchRepositorySync(name, CKCurrentUserDefaultName));
    // Fetched again because the contributor was added through another copy of the record, fetched
    // before the share changed.
    const auto link = bob->fetchRepositorySync(name, CKCurrentUserDefaultName)->shareURL;
    if (!link) throw std::runtime_error("gallery: the shared repository has no link");
    auto alice = appState().backend();
    // The link is resolved through Alice's container, so it is her account that joins.
    alice->acceptShareSync(fetchShareMetadata(*alice->container(), *link));
}

/// Alice's repository with two branches, two tags and three commits in its outline.
void makeDescribedRepository(const std::string& name) {
    auto backend = appState().backend();
    backend->createRepositorySync(name);
    auto repository = backend->fetchRepositorySync(name, CKCurrentUserDefaultName);
    // Made-up ids of 40 equal digits, the length of a SHA-1 in hex. They appear in the outline
    // only; no objects are written for them.
    const std::string c1(40, '1'), c2(40, '2'), c3(40, '3'), tree(40, 'e');
    repository->refs = {
        {"refs/heads/master", c3}, {"refs/heads/dev", c2}, {"refs/tags/v1.0", c1}, {"refs/tags/v1.1", c2}};
    // A straight line, c3 on c2 on c1, in which all three share one empty tree.
    repository->commits = {{c1, {tree, {}}}, {c2, {tree, {c1}}}, {c3, {tree, {c2}}}};
    repository->trees = {{tree, {}}};
    repository->packs = {{"pack-1", 48 * 1000 * 1000}};
    backend->saveRepository(repository);
    // Done on a fresh copy after the save. It brings the participants to two, which
    // saveHeaderAndPopover waits for. In this group joinSharedRepository has already set up the
    // account with this address.
    backend->addContributorSync("bob@example.com", *backend->fetchRepositorySync(name, CKCurrentUserDefaultName));
}

/// A round application icon of one colour with a letter, as a fixture entry's Icon.
QString writeIcon(const QString& path, const QColor& color, const QString& letter) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; the clear fill also keeps the corners outside the
    // circle transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(2, 2, 60, 60));
    // Text is drawn with the pen, which was switched off to give the circle no outline.
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, letter);
    // Painting has to be finished before the image is saved.
    painter.end();
    if (!image.save(path)) throw std::runtime_error("gallery: cannot write " + path.toStdString());
    return path;
}

void writeDesktopEntry(const QString& folder, const QString& file, const QString& name, const QString& scheme,
                       const QString& icon) {
    QDir().mkpath(folder);
    QFile entry(folder + u'/' + file);
    if (!entry.open(QIODevice::WriteOnly)) throw std::runtime_error("gallery: cannot write " + file.toStdString());
    // The three values are filled in by a single arg call, so a "%1" inside a name would not be
    // replaced again. "%u" is no numbered place and stays in the file, as the desktop entry format
    // expects. The MimeType line is what makes the entry a handler for the scheme.
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=client %u\nIcon=%2\n"
                               "MimeType=x-scheme-handler/%3;\nNoDisplay=true\n")
                    .arg(name, icon, scheme)
                    .toUtf8());
}

void saveHeaderAndPopover(Gallery& gallery) {
    const QString dataHome = QString::fromStdString((gallery.root() / "xdg-data").string());
    const QString applications = dataHome + QStringLiteral("/applications");
    QDir().mkpath(applications);
    writeDesktopEntry(
        applications, QStringLiteral("github-desktop.desktop"), QStringLiteral("GitHub Desktop"),
        QStringLiteral("x-github-client"),
        writeIcon(dataHome + QStringLiteral("/github.png"), QColor(0x6e, 0x40, 0xc9), QStringLiteral("G")));
    writeDesktopEntry(
        applications, QStringLiteral("sourcetree.desktop"), QStringLiteral("Sourcetree"), QStringLiteral("sourcetree"),
        writeIcon(dataHome + QStringLiteral("/sourcetree.png"), QColor(0x20, 0x6b, 0xc4), QStringLiteral("S")));
    // Set once the entries are written and before the popover is opened. The second variable names
    // a folder that is never created here, which keeps applications installed on the machine out
    // of the picture. Both stay set for the rest of the process.
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    qputenv("XDG_DATA_DIRS", (dataHome + QStringLiteral("/none")).toUtf8());
    LocatingWorkspace workspace;
    // Takes over everything from the gallery's context except the workspace, which is replaced by
    // the local one declared above; that one has to live as long as the views using it.
    const UIContext base = gallery.context();
    const UIContext context{base.state, base.store,  workspace,        base.clipboard,
                            base.clock, base.scenes, base.mediaPlayers};

    makeDescribedRepository("vorlane");
    gallery.state().loadRepositories();
    // The URL is taken from a temporary object with the same name and serves as the key in the
    // list of repositories.
    const std::string url = Repository("vorlane").url;
    pumpUntil(
        [&] {
            // Being listed is not enough: the wait also needs both participants and the refs, so
            // that the header has its details to show.
            const auto& listed = gallery.state().repositories();
            const auto found = listed.find(url);
            return found != listed.end() && found->second->participants.size() == 2 && !found->second->refs.empty();
        },
        "the described repository");
    gallery.state().select(url);

    RepositoryInfo info(context);
    info.resize(760, 300);
    info.show();
    pumpUntil([&] { return info.repositoryButton()->isVisible(); }, "the header");
    gallery.save(info, QStringLiteral("repository-header"));

    info.cloneAction();
    // Any other window that shows closes the popup, which then deletes itself.
    QPointer<CloneController> popover = info.findChild<CloneController*>();
    if (!popover) throw std::runtime_error("gallery: no clone popover");
    // The pointer turns null if the popover is deleted during the wait; the condition then stays
    // false and the wait ends with an exception.
    pumpUntil([&] { return popover && popover->isVisible(); }, "the popover");
    // Stays null on platforms other than xcb, which skips the second picture below.
    QPixmap onScreen;
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        // On a real display the popover is a window of its own: the screen shows it under its button.
        // The window system draws the popup a few turns after it is shown.
        QDeadlineTimer drawn(300);
        while (!drawn.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The smallest rectangle around both windows in screen coordinates: a 760 by 300 header at
        // (100, 100) and a 320 by 200 popover at (300, 350) give 760 by 450.
        const QRect area = QRect(info.mapToGlobal(QPoint(0, 0)), info.size()).united(popover->frameGeometry());
        // Window 0 stands for the whole screen, so the grab holds both windows as they lie over
        // each other. It must come before the saves, which show other windows.
        onScreen = info.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    }
    gallery.save(*popover, QStringLiteral("clone-popover"));
    // Saving may already have closed and deleted the popover, hence the test.
    if (popover) popover->close();
    if (!onScreen.isNull()) {
        QLabel screen;
        screen.setPixmap(onScreen);
        // On a screen with a scale of 2, a grab of 1520 by 900 pixels gives a label of 760 by 450.
        screen.resize(onScreen.deviceIndependentSize().toSize());
        gallery.save(screen, QStringLiteral("clone-popover-on-screen"));
    }

    gallery.state().select(std::nullopt);
    pumpUntil([&] { return !info.topStack()->isVisible(); }, "the empty selection");
    gallery.save(info, QStringLiteral("repository-header-nothing-selected"));
}

/// Leaves the account without repositories, whatever screens of other groups made before.
void removeAllRepositories(Gallery& gallery) {
    auto backend = appState().backend();
    for (const auto& repository : backend->loadRepositoriesSync()) backend->deleteRepositorySync(*repository);
    // The selected repository may be among those just deleted.
    gallery.state().select(std::nullopt);
}

// The steps build on each other: the status texts expect 0, 1, 3 and then 16 repositories, so
// adding or moving a creation changes the counts after it.
const GalleryGroup repositories("repositories", [](Gallery& gallery) {
    removeAllRepositories(gallery);
    // The fault is used up by the next operation, so it is armed after the removal and right
    // before the list that should fail. The second list then loads normally.
    appState().backend()->container()->faults().failNextOperation(CKError::Code::networkFailure);
    saveList(gallery, QStringLiteral("Failed to load repositories"), QStringLiteral("repository-list-failed"));
    saveList(gallery, QStringLiteral("0 Repositories"), QStringLiteral("repository-list-empty"));

    appState().backend()->createRepositorySync("vorlane-site");
    saveList(gallery, QStringLiteral("1 Repository"), QStringLiteral("repository-list-one"));

    joinSharedRepository(gallery, "bobs <b>notes</b> & sketches");
    appState().backend()->createRepositorySync("Arbeitsplan");
    saveList(gallery, QStringLiteral("3 Repositories"), QStringLiteral("repository-list-shared-placeholder"),
             [&](RepositoryList& list) {
                 // The repository is announced by an event and never created in the cloud, so
                 // later counts leave it out. Three loaded and one announced make four, yet the
                 // wait is for five rows: rows and repositories are not the same number.
                 gallery.state().post(Event::RepositoryAdded{std::make_shared<Repository>("new idea")});
                 pumpUntil([&] { return list.tableView()->numberOfRows() == 5; }, "the placeholder");
             });

    for (const char* name : {"album", "backup-scripts", "dotfiles", "Émile's thesis", "game-jam-2024", "homepage",
                             "kernel-patches", "lecture-notes", "mobile-app", "photos-2023", "recipes",
                             "a repository with a rather long name that does not fit", "zettelkasten"})
        appState().backend()->createRepositorySync(name);
    // The 3 repositories from before and the 13 created in the loop make 16.
    saveList(gallery, QStringLiteral("16 Repositories"), QStringLiteral("repository-list-many"),
             [&](RepositoryList& list) { list.tableView()->selectRow(3); });

    // Comes last because it creates another repository, which would upset the counts above, and
    // changes the environment.
    saveHeaderAndPopover(gallery);
});

} // namespace
