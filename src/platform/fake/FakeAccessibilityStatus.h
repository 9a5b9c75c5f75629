#pragma once

#include "platform/AccessibilityStatus.h"

class FakeAccessibilityStatus : public AccessibilityStatus
{
public:
    bool isEnabled() override { return enabled; }
    QCoro::Task<bool> refresh() override
    {
        ++refreshes;
        co_return enabled;
    }
    QCoro::Task<bool> enable() override
    {
        if (!accepting)
            co_return false;
        enabled = true;
        co_return true;
    }
    bool enabled = true;
    bool accepting = true;
    int refreshes = 0;
};
