#pragma once

#include <chrono>

/// Time that only moves forward, for measured durations (how long a key was held). Any thread.
class MonotonicClock
{
public:
    virtual ~MonotonicClock() = default;
    /// Since an arbitrary fixed point; only differences mean anything.
    virtual std::chrono::nanoseconds now() const = 0;
};
