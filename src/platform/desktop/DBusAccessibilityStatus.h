#pragma once

#include "platform/AccessibilityStatus.h"

/// Reads and sets `org.a11y.Status` `IsEnabled` on the AT-SPI bus launcher (`org.a11y.Bus`).
class DBusAccessibilityStatus : public AccessibilityStatus
{
public:
    bool isEnabled() override;
    bool enable() override;
};
