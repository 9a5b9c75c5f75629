#pragma once

#include "platform/AudioCapture.h"

#include <memory>

/// The default PulseAudio (or PipeWire) source as a record stream of 32-bit float, 16 kHz,
/// mono: the server converts. Runs on a pa_threaded_mainloop, whose thread is the audio
/// thread. Asks for 10 ms fragments, so frames reach the file within about 20 ms. The stream
/// stays on the source it started on: when that source or the server goes away, the failure
/// handler runs.
class PulseAudioCapture final : public AudioCapture
{
public:
    PulseAudioCapture();
    ~PulseAudioCapture() override;

    void open() override;
    void start(FramesHandler onFrames, FailureHandler onFailure) override;
    void stop() override;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
