#pragma once

#include "platform/AudioServerProbe.h"

#include <optional>

class FakeAudioServerProbe : public AudioServerProbe
{
public:
    /// `current` when set; otherwise a server with a microphone, or none reachable.
    AudioServerState state() const override;
    void recheck() override { ++rechecks; }

    bool available = true;
    std::optional<AudioServerState> current;
    int rechecks = 0;
};
