#pragma once

#include "platform/AudioServerProbe.h"

#include <memory>

class PulseContext;

/// The shared PulseContext's snapshot as the permission checks need it.
class PulseAudioServerProbe final : public AudioServerProbe
{
public:
    explicit PulseAudioServerProbe(std::shared_ptr<PulseContext> pulse);

    AudioServerState state() const override;
    void recheck() override;

private:
    std::shared_ptr<PulseContext> m_pulse;
};
