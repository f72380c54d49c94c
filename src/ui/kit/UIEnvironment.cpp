/*
 * Fills the scene registry at construction, before context() can be called.
 */
#include "ui/kit/UIEnvironment.h"

#include "ui/Scenes.h"

UIEnvironment::UIEnvironment() { registerScenes(scenes); }
