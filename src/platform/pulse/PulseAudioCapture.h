#pragma once

#include "platform/AudioCapture.h"
#include "platform/pulse/PulseContext.h"

#include <chrono>
#include <memory>

/// The default source of the sound server as a record stream of 32-bit float, 16 kHz, mono:
/// the server converts. The stream lives on the process's shared PulseContext, whose thread is
/// the audio thread. open() decides from what the context already knows and never waits; start()
/// waits at most startTimeout for the server to run the stream. Asks for 10 ms fragments, so
/// frames reach the file within about 20 ms. The stream stays on the source it started on: when
/// that source or the server goes away, the failure handler runs.
class PulseAudioCapture final : public AudioCapture
{
public:
    explicit PulseAudioCapture(std::shared_ptr<PulseContext> pulse);
    ~PulseAudioCapture() override;

    void open() override;
    void start(FramesHandler onFrames, FailureHandler onFailure) override;
    void stop() override;

    /// A healthy server runs a stream within milliseconds; one that takes longer is hung or
    /// overloaded, and the key-down must not wait for it.
    static constexpr std::chrono::milliseconds startTimeout{400};
    static constexpr std::chrono::milliseconds fragment{10};

    /// The name of the server's default source when it can serve as a microphone; throws
    /// AudioCaptureError (`noInputDevice`) when there is no server, no default source, or the
    /// default source is a monitor (what the server falls back to without a microphone).
    static QByteArray microphoneSource(const PulseContext::Snapshot &server);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
