#pragma once

#include <QCoroTask>

/// The desktop's accessibility switch (AT-SPI `org.a11y.Status` `IsEnabled` on the session
/// bus). Main thread. Nothing here waits for the bus: a slow or frozen bus must never stall the
/// window or the key watch.
class AccessibilityStatus
{
public:
    virtual ~AccessibilityStatus() = default;
    /// The bus's last answer (false before the first); asks afresh in the background, so a
    /// later call sees a change.
    virtual bool isEnabled() = 0;
    /// Asks the bus and completes with its answer; one that does not come in time leaves the
    /// last answer standing.
    virtual QCoro::Task<bool> refresh() = 0;
    /// Switches it on; completes with true when the bus accepted the change. Programs started
    /// afterwards expose their text.
    virtual QCoro::Task<bool> enable() = 0;
};
