#pragma once

/// The desktop's accessibility switch (AT-SPI `org.a11y.Status` `IsEnabled` on the session
/// bus). Any thread; each call asks the bus, with a short time-out.
class AccessibilityStatus
{
public:
    virtual ~AccessibilityStatus() = default;
    virtual bool isEnabled() = 0;
    /// Switches it on; true when the bus accepted the change. Programs started afterwards
    /// expose their text.
    virtual bool enable() = 0;
};
