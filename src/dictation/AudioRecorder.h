#pragma once

#include "foundation/UserFacingError.h"
#include "models/AudioBuffer.h"
#include "speech/SpeechActivity.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AudioCapture;
class MonotonicClock;
class WavFileWriter;

/// Microphone recording into a temporary WAV file (32-bit float, 16 kHz, mono), with a
/// published level and an optional consumer of every converted buffer.
/// Main-thread object; the capture runs on the audio thread.
class AudioRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(double averagePower READ averagePower NOTIFY averagePowerChanged)
public:
    struct StopResult
    {
        std::optional<QString> url; ///< the file, none when no file was open
        double duration = 0;        ///< seconds
        SpeechActivity speech;      ///< what the recording held
    };

    /// Why a recording could not start (other start failures keep their own error type).
    class RecordingError : public UserFacingError
    {
    public:
        enum class Kind { noInputDevice, formatCreationFailed, converterCreationFailed };
        explicit RecordingError(Kind kind);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    /// Called on the audio thread with each converted buffer.
    using AudioBufferHandler = std::function<void(const AudioBuffer &buffer)>;

    /// A recorder on a new capture from the installed Backends.
    explicit AudioRecorder(QObject *parent = nullptr);
    explicit AudioRecorder(std::unique_ptr<AudioCapture> capture, QObject *parent = nullptr);
    /// Ends a running recording quietly; the file stays complete.
    ~AudioRecorder() override;

    /// Starts recording; returns the new file's path. Throws RecordingError, or the platform's
    /// error unchanged when the file cannot be created or the stream cannot start. Main thread.
    QString startRecording();
    /// Harmless when nothing records. The file's header is complete when this returns. Main thread.
    StopResult stopRecording();

    /// Set before each start (every stop clears it). Any thread; the audio thread may be
    /// reading it at the same time.
    void setOnAudioBuffer(AudioBufferHandler handler);

    bool isRecording() const { return m_isRecording; }
    /// 0...1: the level of the latest captured buffer, updated on the main thread at most
    /// every `levelInterval`.
    double averagePower() const { return m_averagePower; }
    /// The level's update rate follows the panel's frames (33 ms), a little faster so that
    /// during speech each new level brings the next frame: one main-thread wake for each of
    /// the 100 buffers a second would show nothing more.
    static constexpr std::chrono::milliseconds levelInterval{30};
    /// Seconds since the running recording started, 0 when none runs.
    double recordingDuration() const;

    /// Removes this user's recordings in the temporary folder, which only a killed or crashed
    /// run leaves behind, and logs how many; call it only while no other dictation can run.
    static int removeLeftoverRecordings();

    /// The level of one buffer: 0 at -60 dBFS and below, 1 at full scale; nothing for no samples.
    static std::optional<double> level(const float *samples, qsizetype count);

Q_SIGNALS:
    void isRecordingChanged(bool isRecording);
    void averagePowerChanged(double averagePower);
    /// The microphone broke off mid-recording (sound server gone, source removed). The file is
    /// complete with what was recorded; the recorder stays recording until stopRecording().
    void recordingFailed(const QString &message);

private:
    void handleFrames(quint64 session, const float *samples, qsizetype count); // audio thread
    void handleFailure(quint64 session, const QString &message);
    void publishLevel(quint64 session, double posted);
    void setAveragePower(double power);
    void setIsRecording(bool recording);
    void endCapture();
    void discardFile(const QString &path);

    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<WavFileWriter> m_writer; ///< written on the audio thread while capturing
    SpeechActivity m_speech;                 ///< fed on the audio thread while capturing
    QString m_filePath;
    /// The installed clock at the start, kept so that start and stop read the same one.
    std::shared_ptr<MonotonicClock> m_clock;
    std::chrono::nanoseconds m_startTime{};
    bool m_capturing = false;
    bool m_isRecording = false;
    double m_averagePower = 0;
    /// Tags deliveries queued from the audio thread, so late ones of an ended recording drop.
    quint64 m_session = 0;

    // The latest level, written on the audio thread and published on the main thread.
    std::atomic<double> m_latestLevel{0};
    std::atomic<int> m_levelPostsInFlight{0};
    std::atomic<double> m_averagePowerSeen{0};             ///< m_averagePower, for the audio thread
    std::chrono::steady_clock::time_point m_lastLevelPost; ///< audio thread only

    std::mutex m_handlerMutex;
    std::shared_ptr<const AudioBufferHandler> m_onAudioBuffer;
};
