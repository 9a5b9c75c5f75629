#pragma once

#include "models/AudioSource.h"
#include "platform/AudioCapture.h"

#include <QCoroTask>
#include <functional>
#include <memory>

/// The sound of a meeting as 32-bit float, 16,000 Hz, one channel: the default microphone,
/// what one application plays (every stream of it, mixed, followed as its streams come, go and
/// move, also when it starts to play only later), or what all applications play (the default
/// output). One capture per start()/stop()
/// cycle. Control calls come from the main thread; the handlers run on the capture's own
/// thread and never after stop() has returned.
class MeetingAudioCapture
{
public:
    /// Frames of converted audio, 20 ms of them or more (the real capture's; a fake may differ);
    /// `samples` lives for the call only.
    using FramesHandler = AudioCapture::FramesHandler;
    /// The capture broke off for good (server gone, device removed); at most once.
    using FailureHandler = AudioCapture::FailureHandler;

    virtual ~MeetingAudioCapture() = default;

    /// Starts capturing `source`; completes once frames can flow. An application id that no
    /// running application has captures all applications. Throws AudioCaptureError:
    /// `noInputDevice` (microphone: no server, no default source, or a monitor as default
    /// source), `noOutputDevice` (all applications: no default sink or no monitor of it),
    /// `notAvailable`, or `platform` with the sound server's words.
    virtual QCoro::Task<void> start(AudioSource source, FramesHandler onFrames, FailureHandler onFailure) = 0;
    /// Holds the streams (no frames) or lets them run again. Safe in any state.
    virtual void setPaused(bool paused) = 0;
    /// Stops and releases everything; once it returns no handler runs. Safe in any state.
    virtual void stop() = 0;

    using Factory = std::function<std::unique_ptr<MeetingAudioCapture>()>;
};
