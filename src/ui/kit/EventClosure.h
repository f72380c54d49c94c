#pragma once

#include "cloud/Event.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AppStateAccess;

/// An event receiver that runs a closure. A controller holds the shared pointer and registers it;
/// the registry keeps it weakly, so the closure runs only while the controller exists.
class EventClosure final : public EventDelegate {
public:
    explicit EventClosure(std::function<void(const Event&)> handler) : handler_(std::move(handler)) {}
    /// Runs the closure only while the view exists, for a view that can be gone while the
    /// registry still delivers to it.
    EventClosure(QObject& view, std::function<void(const Event&)> handler)
        : guarded_(true),
          view_(&view),
          handler_(std::move(handler)) {}

    void handle(const Event& event) override {
        if (!guarded_ || view_) handler_(event);
    }

    /// Makes a receiver and registers it with the state.
    static std::shared_ptr<EventClosure> registered(AppStateAccess& state, std::function<void(const Event&)> handler);
    /// Makes a receiver guarded by the view and registers it with the state.
    static std::shared_ptr<EventClosure> registered(AppStateAccess& state, QObject& view,
                                                    std::function<void(const Event&)> handler);

private:
    bool guarded_ = false;
    QPointer<QObject> view_;
    std::function<void(const Event&)> handler_;
};
