#pragma once

#include "foundation/UserFacingError.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

/// Why a capture could not open or start.
class AudioCaptureError : public UserFacingError
{
public:
    enum class Kind {
        noInputDevice, ///< no sound server, no default source, or a source without rate or channels
        formatCreationFailed,
        converterCreationFailed,
        noOutputDevice, ///< no default sink, or one without a monitor (application audio)
        notAvailable,   ///< this build or desktop cannot capture application audio at all
        platform,       ///< anything else; the text is the sound server's
    };
    AudioCaptureError(Kind kind, const QString &message);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

/// Records the default microphone as 32-bit float, 16,000 Hz, one channel (the sound server
/// converts). One recording per open()/start()/stop() cycle. Control calls come from the main
/// thread; the handlers run on the capture's own audio thread.
class AudioCapture
{
public:
    /// Frames of converted audio; `samples` holds `frames` floats and lives for the call only.
    using FramesHandler = std::function<void(const float *samples, qsizetype frames)>;
    /// The capture broke off (server gone, source removed); called at most once, no frames follow.
    using FailureHandler = std::function<void(const QString &message)>;

    virtual ~AudioCapture();

    /// Checks that a default input exists and can deliver the format, from what is already known
    /// of the sound server: it never waits for the server. Throws AudioCaptureError.
    virtual void open() = 0;
    /// Starts delivering frames at once; returns when the stream runs. Waits for the server a
    /// fraction of a second at most. Throws AudioCaptureError (kind `platform` for a stream the
    /// server refuses or does not answer for). Requires a successful open().
    virtual void start(FramesHandler onFrames, FailureHandler onFailure) = 0;
    /// Stops and releases everything; once it returns no handler runs. Safe in any state.
    virtual void stop() = 0;

    using Factory = std::function<std::unique_ptr<AudioCapture>()>;
};
