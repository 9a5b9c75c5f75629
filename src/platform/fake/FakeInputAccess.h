#pragma once

#include "platform/InputAccess.h"

class FakeInputAccess : public InputAccess
{
public:
    bool isAvailable() override { return available; }
    bool available = true;
};
