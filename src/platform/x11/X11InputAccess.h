#pragma once

#include "platform/InputAccess.h"

/// Opens the display named by DISPLAY and checks for XInput 2 and XTest.
class X11InputAccess : public InputAccess
{
public:
    bool isAvailable() override;
};
