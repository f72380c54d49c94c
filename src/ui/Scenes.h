#pragma once

class SceneRegistry;

/// Registers every scene of the window, the stand-in of its main storyboard.
void registerScenes(SceneRegistry& registry);
