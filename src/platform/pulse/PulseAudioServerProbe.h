#pragma once

#include "platform/AudioServerProbe.h"

/// Connects to the PulseAudio server (never spawning one), asks for the default source and
/// checks that it exists. Gives up after two seconds.
class PulseAudioServerProbe : public AudioServerProbe
{
public:
    bool hasDefaultSource() override;
};
