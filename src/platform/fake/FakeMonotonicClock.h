#pragma once

#include "platform/MonotonicClock.h"

#include <atomic>

/// A clock that moves only when told, so a test can hold a key for half a second at once.
class FakeMonotonicClock : public MonotonicClock
{
public:
    std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(m_now.load()); }
    void advance(std::chrono::nanoseconds by) { m_now += by.count(); }

private:
    std::atomic<std::chrono::nanoseconds::rep> m_now{0};
};
