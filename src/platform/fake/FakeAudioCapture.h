#pragma once

#include "platform/AudioCapture.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/// A microphone driven by hand. The controls are shared, so a test keeps them after handing
/// the capture to a recorder. deliver() and fail() run the handlers on a separate thread, as
/// an audio thread would, and return when they are done.
class FakeAudioCapture : public AudioCapture
{
public:
    struct Controls
    {
        std::optional<AudioCaptureError> openError;
        std::optional<AudioCaptureError> startError;
        int opens = 0;
        int starts = 0;
        int stops = 0;

        bool isRunning() const;
        /// False when not running (the samples go nowhere).
        bool deliver(const std::vector<float> &samples);
        bool fail(const QString &message);

    private:
        friend class FakeAudioCapture;
        mutable std::mutex mutex;
        bool running = false;
        FramesHandler onFrames;
        FailureHandler onFailure;
    };

    explicit FakeAudioCapture(std::shared_ptr<Controls> controls = std::make_shared<Controls>());
    ~FakeAudioCapture() override;

    std::shared_ptr<Controls> controls() const { return m_controls; }

    void open() override;
    void start(FramesHandler onFrames, FailureHandler onFailure) override;
    void stop() override;

private:
    std::shared_ptr<Controls> m_controls;
};
