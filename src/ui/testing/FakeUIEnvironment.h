#pragma once

#include "Store.h"
#include "ui/kit/SceneRegistry.h"
#include "ui/kit/UIContext.h"
#include "ui/testing/FakeMediaPlayerFactory.h"
#include "ui/testing/FakeWorkspace.h"
#include "ui/testing/FixedClock.h"
#include "ui/testing/MemoryClipboard.h"
#include "ui/testing/RecordingAppState.h"

#include <QTemporaryDir>

#include <memory>

/// A UI context of stand-ins for tests: a recording state, a real cache in a temporary folder,
/// a fake workspace, an in-memory clipboard, a clock fixed at 2024-01-05 12:00 UTC and an empty
/// scene registry that the test fills, and media players that only record what they are asked to play.
class FakeUIEnvironment {
public:
    FakeUIEnvironment();

    UIContext context() { return {state, store, workspace, clipboard, clock, scenes, mediaPlayers}; }

    /// The fixed clock's time.
    static Clock::TimePoint referenceTime();

    QTemporaryDir folder;
    RecordingAppState state;
    std::shared_ptr<Store> store;
    FakeWorkspace workspace;
    MemoryClipboard clipboard;
    FixedClock clock;
    SceneRegistry scenes;
    FakeMediaPlayerFactory mediaPlayers;
};
