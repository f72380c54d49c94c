/*
 * Wraps a function as a registered event receiver, and tells by URL whether a modification event
 * concerns the selected repository.
 */
#include "ui/RepositoryEvents.h"

#include "ui/kit/AppStateAccess.h"

std::shared_ptr<EventForwarder> EventForwarder::registered(AppStateAccess& state,
                                                           std::function<void(const Event&)> handler) {
    auto forwarder = std::make_shared<EventForwarder>(std::move(handler));
    state.registerDelegate(forwarder);
    return forwarder;
}

bool modifiesSelectedRepository(const Event& event, const AppStateAccess& state) {
    const auto* modified = event.get<Event::RepositoryModified>();
    // For other kinds of event the pointer is null and the selected repository is not looked up.
    return modified && modified->url == state.selectedRepository()->url;
}
