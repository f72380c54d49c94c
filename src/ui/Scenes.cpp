#include "ui/Scenes.h"

#include "ui/CommitsInfo.h"
#include "ui/RefListInfo.h"
#include "ui/kit/SceneRegistry.h"

// One line per controller, each with its include above; keep both lists sorted.

void registerScenes(SceneRegistry& registry) {
    registry.add<BranchesInfo>();
    registry.add<CommitsInfo>();
    registry.add<TagsInfo>();
}
