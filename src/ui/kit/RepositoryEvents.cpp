/*
 * Compares URLs, not objects; a selected repository must exist when a RepositoryModified event
 * arrives.
 */
#include "ui/kit/RepositoryEvents.h"

#include "ui/kit/AppStateAccess.h"

bool modifiesSelectedRepository(const Event& event, const AppStateAccess& state) {
    const auto* modified = event.get<Event::RepositoryModified>();
    return modified && modified->url == state.selectedRepository()->url;
}
