#include "ui/Scenes.h"

#include "ui/AddRepositoryController.h"
#include "ui/ContributorsInfo.h"
#include "ui/kit/SceneRegistry.h"

// One line per controller, each with its include above; keep both lists sorted.

void registerScenes(SceneRegistry& registry) {
    registry.add<AddRepositoryController>();
    registry.add<ContributorsInfo>();
}
