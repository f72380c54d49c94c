// The contributors tab: the owner's view with pending and accepted contributors and the open
// invitation form, and the view of a contributor of another user's repository.

#include "Gallery.h"

#include "Store.h"
#include "cloud/AppState.h"
#include "cloud/CloudKitHelpers.h"
#include "platform/cloudkit/CKContainer.h"
#include "ui/ContributorInfoCells.h"
#include "ui/ContributorsInfo.h"
#include "ui/SharingPopUp.h"
#include "ui/kit/KeyDownTableView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>

#include <stdexcept>

namespace {

PersonNameComponents names(const char* given, const char* family) {
    PersonNameComponents components;
    components.givenName = given;
    components.familyName = family;
    return components;
}

/// Another user of the gallery's cloud, with a back end and cache of its own.
std::shared_ptr<Backend> otherUser(Gallery& gallery, const std::string& account, const std::string& email,
                                   const PersonNameComponents& components) {
    const auto cloud = gallery.root() / "cloud";
    // The account is set up before its container is opened. The cloud folder is the gallery's own,
    // so shares reach the other users, while the cache folder is named after the account, as
    // `cache-bob` for bob.
    CKContainer::setUpAccount(cloud, account, email, components);
    return Backend::make(CKContainer::open(cloud, account),
                         std::make_shared<Store>(gallery.root() / ("cache-" + account) / "Objects"));
}

/// Joins the user's share of the repository through its link.
void join(Backend& backend, const Repository& repository) {
    if (!repository.shareURL) throw std::runtime_error("no share link for " + repository.name);
    backend.acceptShareSync(fetchShareMetadata(*backend.container(), *repository.shareURL));
}

void selectListed(Gallery& gallery, const std::string& url) {
    gallery.state().loadRepositories();
    // The list is filled while events are pumped, so selecting has to wait until the URL is in it.
    // Both waits throw on a timeout, so no picture is taken of a half-loaded view.
    pumpUntil([&] { return gallery.state().repositories().contains(url); }, "the repository list");
    gallery.state().select(url);
    pumpUntil([&] { return gallery.state().selectedRepository()->url == url; }, "the selection");
}

void ownerView(Gallery& gallery) {
    Backend& own = *appState().backend();
    auto bob = otherUser(gallery, "bob", "bob@example.com", names("Bob", "Stone"));
    // Carol's back end is not kept, because she never joins: that leaves her invitation pending
    // for the menu picture, while Bob and Dana accept below.
    otherUser(gallery, "carol", "carol@example.com", names("Carol", "Wu"));
    auto dana = otherUser(gallery, "dana", "dana@example.com", names("Dana", "Moss"));
    own.createRepositorySync("demo");
    // The repository is fetched anew in each pass, so that every addition starts from what the
    // previous one left. The fetch after the loop then gives the joins their share link.
    for (const char* email : {"bob@example.com", "carol@example.com", "dana@example.com"})
        own.addContributorSync(email, *own.fetchRepositorySync("demo", CKCurrentUserDefaultName));
    const auto demo = own.fetchRepositorySync("demo", CKCurrentUserDefaultName);
    join(*bob, *demo);
    join(*dana, *demo);
    selectListed(gallery, demo->url);

    ContributorsInfo view(gallery.context());
    view.resize(560, 300);
    gallery.save(view, QStringLiteral("contributors-owner"));
    // The menu of the pending contributor (Carol, the third row).
    if (auto* pending = dynamic_cast<ContributorInfoParticipantCell*>(view.tableView()->cellForRow(2))) {
        QMenu& menu = *pending->actionPopUp()->menu();
        menu.resize(menu.sizeHint());
        gallery.save(menu, QStringLiteral("contributors-pending-menu"));
        // Saving shows the menu in order to grab it, so it is hidden again before the form is
        // pictured.
        menu.hide();
    }

    view.inviteContributorAction();
    // Counted after the invitation has been opened, since the form is the last row of the table.
    const int last = view.tableView()->numberOfRows() - 1;
    if (auto* form = dynamic_cast<ContributorInfoInviteFormCell*>(view.tableView()->cellForRow(last))) {
        form->emailTextField()->setText(QStringLiteral("erin@example.com"));
        form->emailDidChange();
    }
    gallery.save(view, QStringLiteral("contributors-owner-invite-form"));
}

// Frank owns the repository, and the gallery's own account, Alice, joins it. Bob is added too but
// does not join here; his account comes from ownerView, which the group runs first.
void contributorView(Gallery& gallery) {
    auto frank = otherUser(gallery, "frank", "frank@example.com", names("Frank", "Hale"));
    frank->createRepositorySync("tools");
    frank->addContributorSync("alice@example.com", *frank->fetchRepositorySync("tools", CKCurrentUserDefaultName));
    frank->addContributorSync("bob@example.com", *frank->fetchRepositorySync("tools", CKCurrentUserDefaultName));
    join(*appState().backend(), *frank->fetchRepositorySync("tools", CKCurrentUserDefaultName));
    std::string url;
    gallery.state().loadRepositories();
    pumpUntil(
        [&] {
            // The list is keyed by URL, but the repository is recognised by its name here, so the
            // key is looked up on each try until it turns up.
            for (const auto& [key, repository] : gallery.state().repositories()) {
                if (repository->name == "tools") url = key;
            }
            return !url.empty();
        },
        "the shared repository");
    selectListed(gallery, url);

    ContributorsInfo view(gallery.context());
    view.resize(560, 200);
    gallery.save(view, QStringLiteral("contributors-contributor"));
}

// Constructing this object enters the group in the list of groups; nothing here calls it by name.
const GalleryGroup contributors("contributors", [](Gallery& gallery) {
    ownerView(gallery);
    contributorView(gallery);
});

} // namespace
