/*
 * Moves the selected repository's head first and posts the matching event second, so a listener
 * that reads the repository on that event finds the new head.
 */
#include "ui/HeadMoves.h"

#include "ui/kit/AppStateAccess.h"

void selectBranch(AppStateAccess& state, const std::string& name) {
    state.selectedRepository()->selectBranch(name);
    state.post(Event::BranchSelected{name});
}

void selectTag(AppStateAccess& state, const std::string& name) {
    state.selectedRepository()->setHead("ref: refs/tags/" + name);
    state.post(Event::TagSelected{name});
}

void selectCommit(AppStateAccess& state, const std::string& id) {
    state.selectedRepository()->setHead(id);
    state.post(Event::CommitSelected{id});
}
