#pragma once

#include "foundation/UserFacingError.h"
#include "models/AudioBuffer.h"
#include "models/AudioSource.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MeetingAudioCapture;
class MonotonicClock;
class WavFileWriter;

/// The meeting recorder: captures the microphone or application audio as 16 kHz mono float,
/// hands every buffer to `onAudioBuffer` (the live path) and cuts the same audio into WAV
/// segment files at pauses in speech, handing each finished file to `onSegmentReady` (the batch
/// path). Publishes whether it records or is paused, the latest buffer's level and
/// the recorded time without pauses. Main-thread object; the capture runs on its own thread.
class StreamingAudioRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(float averagePower READ averagePower NOTIFY averagePowerChanged)
    Q_PROPERTY(double elapsedTime READ elapsedTime NOTIFY elapsedTimeChanged)
public:
    /// The recorder's own start failures; others (the sound server's, the segment file's)
    /// pass through unchanged.
    class StreamingRecordingError : public UserFacingError
    {
    public:
        enum class Kind {
            noInputDevice,
            formatCreationFailed,
            converterCreationFailed,
            noDisplayFound,
            screenCaptureNotAvailable,
        };
        explicit StreamingRecordingError(Kind kind);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    /// A finished segment: its complete WAV file, where it begins in seconds of recorded time and
    /// how long it is.
    struct FinishedSegment
    {
        QString path;
        double startTime = 0;
        double duration = 0;
    };
    /// Takes the segment's file over: from then on the handler removes or keeps it.
    using SegmentReadyHandler = std::function<void(const FinishedSegment &segment)>;
    /// Every stored buffer, 16 kHz mono float.
    using AudioBufferHandler = std::function<void(const AudioBuffer &buffer)>;

    static constexpr float silenceThresholdDB = -40;
    static constexpr quint32 silenceFrameCount = 4800;
    static constexpr std::chrono::milliseconds clockInterval{100};
    /// After the capture broke off, how long before each try to start it again.
    static constexpr std::chrono::milliseconds captureRetryInterval{1000};
    /// How often it looks whether the one application it captures still runs.
    static constexpr std::chrono::milliseconds applicationCheckInterval{1000};

    /// A recorder on a new capture from the installed Backends.
    explicit StreamingAudioRecorder(QObject *parent = nullptr);
    explicit StreamingAudioRecorder(std::unique_ptr<MeetingAudioCapture> capture, QObject *parent = nullptr);
    /// Ends a running recording quietly: no segment is handed on, no file stays behind.
    ~StreamingAudioRecorder() override;

    /// Segments end from base - max(base/10, 1) s at a pause and at base + max(base/10, 2) s
    /// in any case; applies from the next buffer on, to the segment in progress too.
    void configureSegmentDuration(double base);
    double baseSegmentDuration() const { return m_baseSegmentDuration; }
    double minSegmentDuration() const { return m_minSegmentDuration; }
    double maxSegmentDuration() const { return m_maxSegmentDuration; }
    /// Where the segment files are written from the next one on (an existing folder); the
    /// temporary folder while none is set.
    void setSegmentFolder(const QString &folder) { m_segmentFolder = folder; }

    /// Starts capturing; throws StreamingRecordingError, AudioCaptureError (the sound server's
    /// own) or FileWriteError (no segment file). A failed start leaves nothing running and no
    /// file behind. Only on a stopped recorder (std::logic_error otherwise).
    QCoro::Task<void> startRecording(AudioSource source);
    /// Each acts only in its state (recording, paused, recording or paused) and never fails.
    void pauseRecording();
    void resumeRecording();
    /// Hands the segment in progress to onSegmentReady before it returns, whatever its length;
    /// without a handler its file is removed.
    void stopRecording();

    void setOnSegmentReady(SegmentReadyHandler handler) { m_onSegmentReady = std::move(handler); }
    void setOnAudioBuffer(AudioBufferHandler handler) { m_onAudioBuffer = std::move(handler); }
    const SegmentReadyHandler &onSegmentReady() const { return m_onSegmentReady; }
    const AudioBufferHandler &onAudioBuffer() const { return m_onAudioBuffer; }

    bool isRecording() const { return m_isRecording; }
    bool isPaused() const { return m_isPaused; }
    /// The latest buffer's level, 0...1.
    float averagePower() const { return m_averagePower; }
    /// Seconds recorded since the start, pauses excluded; 0 when stopped. Read at any time;
    /// elapsedTimeChanged follows it every clockInterval while recording.
    double elapsedTime() const;

    /// One buffer as a live audio chunk: 16-bit signed little-endian PCM, 2 bytes a frame, no
    /// header; none for an empty buffer. Any thread.
    static std::optional<QByteArray> float32ToInt16PCM(const AudioBuffer &buffer);

Q_SIGNALS:
    void isRecordingChanged(bool isRecording);
    void isPausedChanged(bool isPaused);
    void averagePowerChanged(float averagePower);
    void elapsedTimeChanged(double elapsedTime);
    /// The capture broke off mid-recording (sound server gone, device removed); the recorder
    /// stays recording, without sound, and starts the capture again as soon as it can.
    void captureFailed(const QString &message);
    /// What a person should know about the capture: it started again after it broke off, or the
    /// one application it captures quit or runs again.
    void captureNotice(const QString &message);

private:
    QCoro::Task<void> startCapture(quint64 session);
    QCoro::Task<void> restartCapture(quint64 session);
    void watchApplication();
    void checkApplication();
    void handleFrames(quint64 session, const AudioBuffer &buffer);
    /// `decibels`: the buffer's level, already measured for the meter.
    void writeBufferToSegment(const AudioBuffer &buffer, double decibels);
    void finalizeCurrentSegment(bool openNext);
    void createNewSegmentFile();
    void discardSegmentFile();
    void segmentWritingFailed(const QString &message);
    void retrySegmentFile(qsizetype frames);
    void clearRecording();
    double currentElapsedTime() const;
    void setIsRecording(bool recording);
    void setIsPaused(bool paused);
    void setAveragePower(float power);

    std::unique_ptr<MeetingAudioCapture> m_capture;
    AudioSource m_source = AudioSource::microphone();
    SegmentReadyHandler m_onSegmentReady;
    AudioBufferHandler m_onAudioBuffer;

    double m_baseSegmentDuration = 10;
    double m_minSegmentDuration = 9;
    double m_maxSegmentDuration = 12;

    bool m_isRecording = false;
    bool m_isPaused = false;
    bool m_starting = false;
    float m_averagePower = 0;
    /// Tags deliveries queued from the capture thread, so late ones of an ended recording drop.
    quint64 m_session = 0;

    std::unique_ptr<WavFileWriter> m_segmentFile;
    QString m_segmentFilePath;
    QString m_segmentFolder;
    quint32 m_segmentFrameCount = 0;
    double m_segmentStartTime = 0;
    quint32 m_consecutiveSilentFrames = 0;
    /// Segment files cannot be written: said once, a new file tried after each second of audio,
    /// over once a whole segment has been written.
    bool m_segmentWritingFailed = false;
    qsizetype m_framesSinceFailure = 0;

    /// The installed clock at the start, kept so the whole recording reads the same one.
    std::shared_ptr<MonotonicClock> m_clock;
    std::optional<std::chrono::nanoseconds> m_recordingStart;
    std::optional<std::chrono::nanoseconds> m_pauseStart;
    std::chrono::nanoseconds m_totalPause{0};
    QTimer m_timer;

    struct WatchedApplication
    {
        QString id;
        QString name;
        bool running = true;
    };
    std::optional<WatchedApplication> m_watchedApplication;
    QTimer m_applicationTimer;
};
