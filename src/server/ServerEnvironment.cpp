/*
 * Takes the services' back end and cache from the application state.
 */
#include "server/ServerCommand.h"

#include "cloud/AppState.h"

ServerEnvironment applicationServerEnvironment() {
    AppState& state = appState();
    return ServerEnvironment{state.backend(), state.store()};
}
