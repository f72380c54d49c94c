#pragma once

#include "cloud/Event.h"

#include <functional>
#include <memory>

/// An event receiver that runs a closure. A controller holds the shared pointer and registers it;
/// the registry keeps it weakly, so the closure runs only while the controller exists.
class EventClosure final : public EventDelegate {
public:
    explicit EventClosure(std::function<void(const Event&)> handler) : handler_(std::move(handler)) {}
    void handle(const Event& event) override { handler_(event); }

private:
    std::function<void(const Event&)> handler_;
};
