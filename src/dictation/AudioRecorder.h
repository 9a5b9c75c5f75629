#pragma once

#include "models/AudioBuffer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class AudioCapture;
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
    };

    /// Why a recording could not start (other start failures keep their own error type).
    class RecordingError : public std::exception
    {
    public:
        enum class Kind { noInputDevice, formatCreationFailed, converterCreationFailed };
        explicit RecordingError(Kind kind);
        Kind kind() const { return m_kind; }
        QString description() const;
        const char *what() const noexcept override { return m_what.c_str(); }

    private:
        Kind m_kind;
        std::string m_what;
    };

    /// Called on the audio thread with each converted buffer.
    using AudioBufferHandler = std::function<void(const AudioBuffer &buffer)>;

    /// A recorder on the platform's capture backend (AudioCapture::create()).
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
    /// 0...1, updated on the main thread for each captured buffer.
    double averagePower() const { return m_averagePower; }
    /// Seconds since the running recording started, 0 when none runs.
    double recordingDuration() const;

    /// The names of the recordings in the temporary folder: "murmelquill_*.wav".
    static QString recordingFilePattern();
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
    void setAveragePower(double power);
    void setIsRecording(bool recording);
    void endCapture();
    void discardFile(const QString &path);

    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<WavFileWriter> m_writer; ///< written on the audio thread while capturing
    QString m_filePath;
    QElapsedTimer m_startTime;
    bool m_capturing = false;
    bool m_isRecording = false;
    double m_averagePower = 0;
    /// Tags deliveries queued from the audio thread, so late ones of an ended recording drop.
    quint64 m_session = 0;

    std::mutex m_handlerMutex;
    std::shared_ptr<const AudioBufferHandler> m_onAudioBuffer;
};
