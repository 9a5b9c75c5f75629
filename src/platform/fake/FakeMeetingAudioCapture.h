#pragma once

#include "platform/MeetingAudioCapture.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/// A meeting capture driven by hand: a test plays audio into it, holds it, or makes it fail.
/// The controls are shared, so a test keeps them after handing the capture to a recorder.
/// play() and fail() run the handlers on a separate thread, as the real capture does, and
/// return when they are done; a recorder then handles the frames on the main thread's next
/// turn (QCoreApplication::processEvents()).
class FakeMeetingAudioCapture : public MeetingAudioCapture
{
public:
    struct Controls
    {
        /// Thrown by the next starts once the capture runs, as a backend that had started some
        /// of its streams would: the caller has to stop() it.
        std::optional<AudioCaptureError> startError;
        /// While set, a start waits (as one waiting for a slow sound server would).
        std::atomic<bool> holdStarts = false;
        int starts = 0;
        int stops = 0;
        std::optional<AudioSource> source; ///< of the last start that succeeded

        bool isRunning() const;
        bool isPaused() const;
        /// Hands the samples on in chunks of `chunk` frames (the real capture's are at least
        /// 320); also while paused, as frames already on their way would be. False when not
        /// running (the samples go nowhere).
        bool play(const std::vector<float> &samples, qsizetype chunk = 320);
        /// The capture broke off: the failure handler runs once; false when not running.
        bool fail(const QString &message);

        /// A sine of `seconds` at 16 kHz.
        static std::vector<float> tone(double seconds, float amplitude = 0.5f, double frequency = 440);
        static std::vector<float> silence(double seconds);

    private:
        friend class FakeMeetingAudioCapture;
        mutable std::mutex mutex;
        bool running = false;
        bool paused = false;
        FramesHandler onFrames;
        FailureHandler onFailure;
    };

    explicit FakeMeetingAudioCapture(std::shared_ptr<Controls> controls = std::make_shared<Controls>());
    ~FakeMeetingAudioCapture() override;

    std::shared_ptr<Controls> controls() const { return m_controls; }

    QCoro::Task<void> start(AudioSource source, FramesHandler onFrames, FailureHandler onFailure) override;
    void setPaused(bool paused) override;
    void stop() override;

private:
    std::shared_ptr<Controls> m_controls;
};
