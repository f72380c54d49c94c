#pragma once

#include "ui/kit/Clock.h"

/// A clock that stands still where it is set.
class FixedClock final : public Clock {
public:
    explicit FixedClock(TimePoint time = {}) : time(time) {}
    TimePoint now() const override { return time; }
    TimePoint time;
};
