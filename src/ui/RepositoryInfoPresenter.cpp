/*
 * Works out the texts, visibility and current tab of the repository header from the application
 * state, without touching a widget. The current view is stored in the repository itself, so it
 * comes back when that repository is selected again. A change of view is first written there and
 * then posted as an event; the tab moves only when that event returns through handle.
 */
#include "ui/RepositoryInfoPresenter.h"

#include "ui/CloneClients.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/ByteCountFormatter.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/RepositoryEvents.h"

const std::array<QString, 5>& RepositoryInfoPresenter::tabScenes() {
    static const std::array<QString, 5> scenes{QStringLiteral("FileBrowser"), QStringLiteral("CommitsInfo"),
                                               QStringLiteral("BranchesInfo"), QStringLiteral("TagsInfo"),
                                               QStringLiteral("ContributorsInfo")};
    return scenes;
}

RepositoryInfoPresenter::RepositoryInfoPresenter(AppStateAccess& state, const Workspace& workspace)
    : state_(state),
      workspace_(workspace) {}

QString RepositoryInfoPresenter::countTitle(std::size_t count, const char* singular, const char* plural) {
    // Only 1 takes the singular: 0 gives "0 Branches", 1 gives "1 Branch".
    return QString::number(count) + u' ' + QString::fromUtf8(count == 1 ? singular : plural);
}

RepositoryInfoPresenter::Header RepositoryInfoPresenter::header() const {
    const auto repository = state_.selectedRepository();
    Header header;
    // An empty id stands for no selection; the default header returned then has visible false.
    if (repository->id.empty()) return header;
    header.visible = true;
    header.name = qtText(repository->name);
    if (const auto size = repository->size(); size >= 1)
        header.sizeToolTip = QStringLiteral("Estimated size: ") + fileByteCount(size);
    header.url = qtText(repository->url);
    header.cloneVisible = cloneAppInstalled(workspace_, repository->refs.empty());
    header.commits = countTitle(repository->commits.size(), "Commit", "Commits");
    header.branches = countTitle(repository->branches().size(), "Branch", "Branches");
    header.tags = countTitle(repository->tagNames().size(), "Tag", "Tags");
    header.contributors = countTitle(repository->participants.size(), "Contributor", "Contributors");
    header.view = repository->state.selectedView;
    return header;
}

RepositoryInfoPresenter::Reaction RepositoryInfoPresenter::handle(const Event& event, int currentTab) {
    using Kind = Reaction::Kind;
    // Only the selected repository's header shows: a push elsewhere changes nothing here.
    if (event.get<Event::RepositorySelected>() || modifiesSelectedRepository(event, state_)) return {Kind::updateInfo};
    // A ref or commit was chosen. On the files and commits tabs the view stays as it is.
    if (event.get<Event::BranchSelected>() || event.get<Event::TagSelected>() || event.get<Event::CommitSelected>()) {
        // This range test needs branches, tags and contributors to be neighbours in
        // Repository::View. Numbered like the tab scenes they are 2, 3 and 4, so 0, 1 and -1 fail.
        const bool refListShowing =
            currentTab >= int(Repository::View::branches) && currentTab <= int(Repository::View::contributors);
        if (refListShowing) {
            state_.selectedRepository()->state.selectedView = Repository::View::files;
            state_.post(Event::ShowView{Repository::View::files});
        }
        // No reaction is due even after the post: the ShowView event brings its own, below.
        return {};
    }
    // This moves the tab but does not store the view; whoever posts the event stores it first.
    if (const auto* show = event.get<Event::ShowView>()) return {Kind::selectView, show->view};
    return {};
}

void RepositoryInfoPresenter::showView(Repository::View view) {
    // Stored before posting, so that a header read while the event is handled already names the
    // new view.
    state_.selectedRepository()->state.selectedView = view;
    state_.post(Event::ShowView{view});
}

QString RepositoryInfoPresenter::copyText() const { return qtText(state_.selectedRepository()->url); }
