#pragma once

#include "cloud/Event.h"

#include <functional>
#include <memory>

class AppStateAccess;

/// A receiver that hands each event to a function; a view keeps it as a shared_ptr member,
/// so the bus (which holds it weakly) stops delivering when the view is gone.
class EventForwarder final : public EventDelegate {
public:
    explicit EventForwarder(std::function<void(const Event&)> handler) : handler_(std::move(handler)) {}
    void handle(const Event& event) override { handler_(event); }

    /// Makes a forwarder and registers it with the state.
    static std::shared_ptr<EventForwarder> registered(AppStateAccess& state, std::function<void(const Event&)> handler);

private:
    std::function<void(const Event&)> handler_;
};

/// Whether the event is a change of the selected repository: repositoryModified naming its URL.
/// A push to another repository, or a contributor change elsewhere, is not.
bool modifiesSelectedRepository(const Event& event, const AppStateAccess& state);
