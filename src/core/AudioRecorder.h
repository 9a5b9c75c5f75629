#pragma once

#include <QObject>
#include <QString>
#include <optional>

/// Microphone recording into a temporary WAV file, with a published level.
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

    explicit AudioRecorder(QObject *parent = nullptr);
    ~AudioRecorder() override;

    /// Starts recording; returns the new file's path. Throws on failure.
    QString startRecording();
    StopResult stopRecording();

    bool isRecording() const { return m_isRecording; }
    /// 0...1, updated on the main thread for each captured buffer.
    double averagePower() const { return m_averagePower; }
    /// Seconds since the running recording started, 0 when none runs.
    double recordingDuration() const;

Q_SIGNALS:
    void isRecordingChanged(bool isRecording);
    void averagePowerChanged(double averagePower);

private:
    bool m_isRecording = false;
    double m_averagePower = 0;
};
