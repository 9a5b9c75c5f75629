#pragma once

#include "platform/AudioServerProbe.h"

class FakeAudioServerProbe : public AudioServerProbe
{
public:
    bool hasDefaultSource() override { return available; }
    bool available = true;
};
