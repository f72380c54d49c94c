#include "ui/kit/EventClosure.h"

#include "ui/kit/AppStateAccess.h"

namespace {

std::shared_ptr<EventClosure> registeredWith(AppStateAccess& state, std::shared_ptr<EventClosure> receiver) {
    state.registerDelegate(receiver);
    return receiver;
}

} // namespace

std::shared_ptr<EventClosure> EventClosure::registered(AppStateAccess& state,
                                                       std::function<void(const Event&)> handler) {
    return registeredWith(state, std::make_shared<EventClosure>(std::move(handler)));
}

std::shared_ptr<EventClosure> EventClosure::registered(AppStateAccess& state, QObject& view,
                                                       std::function<void(const Event&)> handler) {
    return registeredWith(state, std::make_shared<EventClosure>(view, std::move(handler)));
}
