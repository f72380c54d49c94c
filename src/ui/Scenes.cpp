/*
 * Adds the window's controllers to a SceneRegistry by type, one add call per class; no controller
 * is constructed in the function itself.
 */
#include "ui/Scenes.h"

#include "ui/AddRepositoryController.h"
#include "ui/CloneController.h"
#include "ui/CommitsInfo.h"
#include "ui/ContributorsInfo.h"
#include "ui/FileBrowser.h"
#include "ui/PreviewController.h"
#include "ui/RefListInfo.h"
#include "ui/RefsPopUp.h"
#include "ui/RepositoryInfo.h"
#include "ui/RepositoryList.h"
#include "ui/kit/SceneRegistry.h"

// One line per controller, each with its include above; keep both lists sorted.

void registerScenes(SceneRegistry& registry) {
    registry.add<AddRepositoryController>();
    // BranchesInfo here and TagsInfo below have no include bearing their own names.
    registry.add<BranchesInfo>();
    registry.add<CloneController>();
    registry.add<CommitsInfo>();
    registry.add<ContributorsInfo>();
    registry.add<FileBrowser>();
    registry.add<PreviewController>();
    registry.add<RefsPopUp>();
    registry.add<RepositoryInfo>();
    registry.add<RepositoryList>();
    registry.add<TagsInfo>();
}
