#pragma once

#include <memory>

class AppStateAccess;
class Clipboard;
class Clock;
class MediaPlayerFactory;
class SceneRegistry;
class Store;
class Workspace;

/// Everything a view may reach outside itself. Each view gets it at construction and keeps a
/// copy; nothing in the window reaches for the globals directly. The referents outlive the views.
struct UIContext {
    AppStateAccess& state;
    std::shared_ptr<Store> store;
    Workspace& workspace;
    Clipboard& clipboard;
    const Clock& clock;
    const SceneRegistry& scenes;
    const MediaPlayerFactory& mediaPlayers;
};
