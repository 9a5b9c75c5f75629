#pragma once

#include "platform/AccessibilityStatus.h"

class FakeAccessibilityStatus : public AccessibilityStatus
{
public:
    bool isEnabled() override { return enabled; }
    bool enable() override
    {
        if (!accepting)
            return false;
        enabled = true;
        return true;
    }
    bool enabled = true;
    bool accepting = true;
};
