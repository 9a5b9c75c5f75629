#pragma once

#include "platform/MeetingAudioCapture.h"

#include <chrono>
#include <memory>

class PulseContext;
class PulseRunningApplications;

/// A meeting's sound from the shared PulseContext, as record streams of 32-bit float, 16 kHz,
/// mono (the server converts). The microphone is the default source (never a monitor); all
/// applications are the monitor of the default sink, by name; one application is a monitor
/// stream of each of its sink inputs, mixed, re-attached as its sink inputs start, end or move.
/// Frames reach the handler in chunks of at least 20 ms.
class PulseMeetingCapture final : public MeetingAudioCapture
{
public:
    PulseMeetingCapture(std::shared_ptr<PulseContext> pulse, std::shared_ptr<PulseRunningApplications> applications);
    ~PulseMeetingCapture() override;

    QCoro::Task<void> start(AudioSource source, FramesHandler onFrames, FailureHandler onFailure) override;
    void setPaused(bool paused) override;
    void stop() override;

    /// How long a start waits for the server to answer before it counts as hung.
    static constexpr std::chrono::milliseconds startTimeout{2000};
    static constexpr qsizetype minimumChunk = 320;
    /// An application's stream this far behind its others has nothing to play.
    static constexpr qsizetype maximumLag = 1600;

    struct Private;

private:
    std::unique_ptr<Private> d;
};
