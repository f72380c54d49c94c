#pragma once

#include "ui/kit/Clipboard.h"
#include "ui/kit/Clock.h"
#include "ui/kit/DesktopWorkspace.h"
#include "ui/kit/LiveAppState.h"
#include "ui/kit/MultimediaPlayerFactory.h"
#include "ui/kit/SceneRegistry.h"
#include "ui/kit/UIContext.h"

/// The application's UI context: the real state, cache, desktop, clipboard and clock, and every
/// scene registered. Made after the main-queue adapter is installed.
class UIEnvironment {
public:
    UIEnvironment();

    UIContext context() { return {state, state.store(), workspace, clipboard, clock, scenes, mediaPlayers}; }

    LiveAppState state;
    DesktopWorkspace workspace;
    SystemClipboard clipboard;
    SystemClock clock;
    SceneRegistry scenes;
    MultimediaPlayerFactory mediaPlayers;
};
