#pragma once

#include "ui/common/HeldKey.h"
#include "ui/onboarding/steps/StepView.h"

#include <QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

class AppStateManager;
class AudioRecorder;
class PressAndHoldButton;
class QLabel;
class QPushButton;
class QScrollArea;
class WaveformView;

/// The wizard's last step: press and hold the microphone button (or Space on it), speak,
/// release; the step records with its own recorder, transcribes in the cloud with the OpenAI
/// key, polishes with the selected mode's prompt and shows the result or the error. A recording
/// in which the dictation would hear no speech is not sent: the step says so and what to check.
/// The microphone button stays beside a result for another try. While the states change the
/// keyboard stays on the step's own status, where Space presses nothing. It never inserts text
/// and leaves the dictation alone. The recording is always deleted. Main thread.
class TestRecordingStepView : public StepView
{
    Q_OBJECT
public:
    enum class DisplayState { idle, recording, transcribing, result, noSpeech, error };

    /// Shorter recordings are refused (as a dictation discards them).
    static constexpr double minimumDuration = 0.3;
    /// A press that travels farther than this ends as a release would.
    static constexpr int maximumTravel = 10;
    /// Taller results scroll in their box.
    static constexpr int maximumResultHeight = 110;
    static inline const QString tooShortMessage =
        QStringLiteral("Recording too short. Hold the button for at least 1 second.");
    static inline const QString noKeyMessage =
        QStringLiteral("OpenAI API key not found (required for speech-to-text).");
    static inline const QString noSpeechTitle = QStringLiteral("No speech was heard.");
    static inline const QString noSpeechMessage =
        QStringLiteral("Check that the right microphone is chosen in your desktop's sound settings and that it is "
                       "not muted, then hold the button and speak again.");

    explicit TestRecordingStepView(AppStateManager &appStateManager, QWidget *parent = nullptr);
    /// Stops a running recording and deletes its file; a transcription still under way ends
    /// without a step to show its result.
    ~TestRecordingStepView() override;

    DisplayState displayState() const;
    std::optional<QString> transcription() const { return m_transcription; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    /// The last recording held no speech (by the dictation's rule, or the service heard no words).
    bool heardNoSpeech() const { return m_noSpeech; }
    bool isProcessing() const { return m_isProcessing; }
    AudioRecorder &audioRecorder() const { return *m_audioRecorder; }

    /// "m:ss" of the whole seconds.
    static QString formatDuration(double seconds);

Q_SIGNALS:
    /// The transcription and polishing ended, whichever way (tests).
    void processingFinished();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    /// What the speech path gave: a text to show, an error message, or no words at all.
    struct Outcome
    {
        std::optional<QString> transcription{};
        std::optional<QString> errorMessage{};
        bool noSpeech = false;
    };

    void beginPress(const QPoint &globalPosition);
    /// Space held on the record control: recording until Space is released.
    void beginKeyPress();
    void endPress();
    void startRecording();
    void stopAndTranscribe();
    static QCoro::Task<void> transcribe(QPointer<TestRecordingStepView> step, QString file);
    static QCoro::Task<Outcome> speechPath(QString file);
    void finishProcessing(const Outcome &outcome);
    static void cleanupFile(const std::optional<QString> &file);
    void retry();
    void refresh();
    void setResultText(const QString &text);
    void updateClock();

    /// Kept for the wizard's sake; the test leaves the dictation alone.
    [[maybe_unused]] AppStateManager &m_appStateManager;
    std::unique_ptr<AudioRecorder> m_audioRecorder;
    std::optional<QString> m_transcription;
    bool m_isProcessing = false;
    std::optional<QString> m_errorMessage;
    bool m_noSpeech = false;

    bool m_pressed = false;
    bool m_keyboardPress = false;
    /// The keyboard was on the record control or Retry when the states began to change.
    bool m_followFocus = false;
    QPoint m_pressPosition;
    /// Space held on the record control; let go, it ends the press.
    HeldKey m_space;
    QTimer m_clockTimer;

    QWidget *m_recordingBox;
    QWidget *m_levelBox;
    WaveformView *m_waveform = nullptr;
    QLabel *m_clock;
    QWidget *m_transcribingBox;
    QWidget *m_resultBox;
    QScrollArea *m_resultScroller;
    QLabel *m_resultText;
    QWidget *m_noSpeechBox;
    QWidget *m_errorBox;
    QLabel *m_errorText;
    QPushButton *m_retry;
    PressAndHoldButton *m_microphone;
};
