/*
 * Builds a flat list of items from the selected repository's branches, tags and commit, with the
 * index of the selected one. Events enter through handle and user choices through choose, which
 * passes a branch or tag on to the application state. The names and commits are kept apart from
 * the items, so the list can be rebuilt without reading the repository again. Each change of
 * content runs rebuildMenu first and selectItem second, because a rebuild puts the selection back
 * to index 0.
 */
#include "ui/RefsMenu.h"

#include "Core/SHA1.h"
#include "ui/HeadMoves.h"
#include "ui/RefOrder.h"
#include "ui/kit/AppStateAccess.h"
#include "ui/kit/RepositoryEvents.h"

namespace {

// The head is either text such as "ref: refs/heads/main", which selects the branch item "main", or
// a bare commit id. The two longer prefixes start with refHeadPrefix, which alone tells a named
// ref from a detached head.
const std::string branchHeadPrefix = "ref: refs/heads/";
const std::string tagHeadPrefix = "ref: refs/tags/";
const std::string refHeadPrefix = "ref: ";

} // namespace

RefsMenu::RefsMenu(AppStateAccess& state) : state_(state) {}

bool RefsMenu::handle(const Event& event) {
    if (event.get<Event::RepositorySelected>() || modifiesSelectedRepository(event, state_)) {
        reloadFromRepository();
        return true;
    }
    if (const auto* branch = event.get<Event::BranchSelected>()) {
        // Only the commit section goes away. The branch and tag names stay as last read, so a name
        // that is not among them leaves the selection on the first header.
        commits_.clear();
        rebuildMenu();
        selectItem(branchTag, branch->name);
        return true;
    }
    if (const auto* tag = event.get<Event::TagSelected>()) {
        commits_.clear();
        rebuildMenu();
        selectItem(tagTag, tag->name);
        return true;
    }
    if (const auto* commit = event.get<Event::CommitSelected>()) {
        // The id is stored shortened and rebuildMenu shortens it again, so the search below relies
        // on a short id passing through shortID unchanged.
        commits_ = {shortID(commit->id)};
        rebuildMenu();
        selectItem(commitTag, shortID(commit->id));
        return true;
    }
    return false;
}

void RefsMenu::reloadFromRepository() {
    const auto repository = state_.selectedRepository();
    branches_ = refOrdered(repository->branches());
    tags_ = refOrdered(repository->tagNames());
    const std::string& head = repository->state.head;
    // A detached head keeps its commit in the menu, so that the pop-up shows it rather than
    // the first header.
    commits_.clear();
    if (!head.empty() && !head.starts_with(refHeadPrefix)) commits_.push_back(head);
    rebuildMenu();
    // A head such as "ref: refs/notes/x" matches neither prefix and added no commit above, so the
    // last branch finds no item and index 0 stays selected.
    if (head.starts_with(branchHeadPrefix))
        selectItem(branchTag, head.substr(branchHeadPrefix.size()));
    else if (head.starts_with(tagHeadPrefix))
        selectItem(tagTag, head.substr(tagHeadPrefix.size()));
    else
        selectItem(commitTag, shortID(head));
}

void RefsMenu::rebuildMenu() {
    items_.clear();
    // This section is added even without branches, so index 0 exists after every rebuild. Branches
    // a and b with tag v1 give: 0 header, 1 a, 2 b, 3 separator, 4 header, 5 v1.
    addSection("Branches", branches_, branchTag);
    if (!tags_.empty()) {
        items_.push_back({RefsMenuItem::Kind::separator, 0, {}});
        addSection("Tags", tags_, tagTag);
    }
    if (!commits_.empty()) {
        items_.push_back({RefsMenuItem::Kind::separator, 0, {}});
        std::vector<std::string> shortIDs;
        for (const auto& commit : commits_) shortIDs.push_back(shortID(commit));
        addSection("Commits", shortIDs, commitTag);
    }
    // A rebuilt pop-up shows its first item until something else is selected.
    selected_ = 0;
}

void RefsMenu::addSection(const char* header, const std::vector<std::string>& titles, int tag) {
    items_.push_back({RefsMenuItem::Kind::header, 0, header});
    for (const auto& title : titles) items_.push_back({RefsMenuItem::Kind::ref, tag, title});
}

void RefsMenu::selectItem(int tag, const std::string& title) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // The tag is compared as well as the title, since a branch and a tag may share a name.
        // Without a match the selection stays as it was.
        if (items_[i].kind == RefsMenuItem::Kind::ref && items_[i].tag == tag && items_[i].title == title) {
            selected_ = static_cast<int>(i);
            return;
        }
    }
}

void RefsMenu::choose(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    selected_ = index;
    const RefsMenuItem& item = items_[static_cast<std::size_t>(index)];
    if (item.kind != RefsMenuItem::Kind::ref) return;
    if (item.tag == branchTag)
        selectBranch(state_, item.title);
    else if (item.tag == tagTag)
        selectTag(state_, item.title);
}
