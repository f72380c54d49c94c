#pragma once

#include <string>

class AppStateAccess;

// The three ways the window moves the selected repository's head; each tells every view.

/// The head becomes the branch; posts branchSelected.
void selectBranch(AppStateAccess& state, const std::string& name);
/// The head becomes "ref: refs/tags/" and the name; posts tagSelected.
void selectTag(AppStateAccess& state, const std::string& name);
/// The head becomes the bare commit id; posts commitSelected.
void selectCommit(AppStateAccess& state, const std::string& id);
