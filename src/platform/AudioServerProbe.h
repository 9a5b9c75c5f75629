#pragma once

/// Whether a sound server (PulseAudio, or PipeWire's PulseAudio service) is reachable and
/// has a default source to record from. Any thread; blocks for at most a couple of seconds.
class AudioServerProbe
{
public:
    virtual ~AudioServerProbe() = default;
    virtual bool hasDefaultSource() = 0;
};
