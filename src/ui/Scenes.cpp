#include "ui/Scenes.h"

#include "ui/FileBrowser.h"
#include "ui/PreviewController.h"
#include "ui/kit/SceneRegistry.h"

// One line per controller, each with its include above; keep both lists sorted.

void registerScenes(SceneRegistry& registry) {
    registry.add<FileBrowser>();
    registry.add<PreviewController>();
}
