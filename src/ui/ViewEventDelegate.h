#pragma once

#include "cloud/Event.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

/// Hands the bus's events to a view while the view exists. The view holds it (the bus holds its
/// receivers weakly) and registers it.
class ViewEventDelegate final : public EventDelegate {
public:
    ViewEventDelegate(QObject& view, std::function<void(const Event&)> handler)
        : view_(&view), handler_(std::move(handler)) {}

    void handle(const Event& event) override {
        if (view_) handler_(event);
    }

private:
    QPointer<QObject> view_;
    std::function<void(const Event&)> handler_;
};
