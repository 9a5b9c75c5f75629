#pragma once

#include "platform/AccessibilityStatus.h"

#include <memory>

/// Reads and sets `org.a11y.Status` `IsEnabled` on the AT-SPI bus launcher (`org.a11y.Bus`)
/// with asynchronous calls, keeping the last answer for the checks that cannot wait.
class DBusAccessibilityStatus : public AccessibilityStatus
{
public:
    DBusAccessibilityStatus();

    bool isEnabled() override;
    QCoro::Task<bool> refresh() override;
    QCoro::Task<bool> enable() override;

    /// What the bus answers within the time-out; a call sent while one is under way shares it.
    struct State
    {
        bool enabled = false;
        bool asking = false;
    };

private:
    // Shared with the calls in flight, which may outlive this object.
    std::shared_ptr<State> m_state;
};
