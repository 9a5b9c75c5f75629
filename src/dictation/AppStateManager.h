#pragma once

#include "dictation/AudioRecorder.h"
#include "dictation/CaretMemory.h"
#include "dictation/EscapeMonitor.h"
#include "dictation/InjectionHistory.h"
#include "dictation/LateInsertions.h"
#include "dictation/TextInjector.h"
#include "models/ErrorAction.h"
#include "models/RecordingState.h"
#include "models/VoiceCommand.h"
#include "speech/StreamingTranscriber.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class HotkeyMonitor;
class PreviewFeed;
class RecordingPanel;

/// The dictation state machine: the hold-to-record key starts a recording (after a gate that
/// checks the speech engine, the keys and the microphone), its release runs the pipeline
/// (speech to text, spoken commands, polishing or editing, insertion), Escape cancels.
/// A hold in which another key or a pointer button goes down is a shortcut (Ctrl+C,
/// Ctrl+scroll), not a dictation: it ends at once, shows nothing and sends nothing, and the
/// gate's refusals wait for the release so that a shortcut never brings them up. A hold in which
/// no speech was heard ends like a too-short one: nothing is sent or inserted.
/// Every dictation failure is shown in the recording panel and ends in idle. One dictation
/// at a time: the manager is busy from the key-down until the state is idle again.
/// Main thread.
class AppStateManager : public QObject
{
    Q_OBJECT
public:
    /// `panel` is not owned and must outlive the manager.
    explicit AppStateManager(RecordingPanel *panel, QObject *parent = nullptr);
    ~AppStateManager() override;

    RecordingState state() const { return m_state; }

    /// At launch: wires the key callbacks, starts the key watch when accessibility is granted,
    /// follows the hotkey-changed notification.
    void start();
    /// At termination: stops the key watch and the notification, gives back the keys lent to typed
    /// characters, and removes a recording that is still on disk.
    void stop();
    /// Replaces the key watch with a fresh one and starts it.
    void restartHotkeyMonitor();

    AudioRecorder &audioRecorder() { return *m_audioRecorder; }
    InjectionHistory &injectionHistory() { return m_injectionHistory; }
    StreamingTranscriber &streamingTranscriber() { return *m_streamingTranscriber; }

    static constexpr double minimumRecordingDuration = 0.3;
    /// How long the key is held before the recording panel (and the streaming preview) come
    /// up: the shortest dictation, as a shorter hold is discarded anyway and a panel before it
    /// would only flash for a shortcut. The recording itself starts with the key.
    static constexpr std::chrono::milliseconds defaultPanelDelay{300};
    /// Tests show the panel at once with zero.
    void setPanelDelay(std::chrono::milliseconds delay) { m_panelDelay = delay; }

    /// The key monitor's callbacks and the Escape handler; public so that a test can drive
    /// them without a key source.
    void handleKeyDown();
    void handleKeyUp();
    /// Another key or a pointer button went down during the hold; `escape` for Escape.
    void handleShortcut(bool escape);
    void cancelRecording();

Q_SIGNALS:
    void stateChanged(const RecordingState &state);
    /// Internal: the target application's texts have been read.
    void contextCaptured();
    /// Internal: a selection read (of this or an abandoned dictation) is over.
    void selectionReadFinished();
    /// Internal: for a selection read waiting to copy, the hold was accepted as a dictation at
    /// its release, or the dictation ended.
    void holdResolved();

private:
    /// How a dictation ended; decides what the panel shows on the way out.
    enum class Outcome {
        cancelled,
        tooShort,
        silent, ///< long enough, but nothing was said
        shortcut,
        noSpeech,
        transcriptionFailed,
        command,
        editFailed,
        inserted,
        insertionFailed,
        pending,         ///< the window is not answering: the text goes in when it takes the paste
        leftOnClipboard, ///< the window went past the paste: the text waits on the clipboard
        notTyped,        ///< a password holds a control character: nothing went in, nothing on the clipboard
        notTypedNoKey,   ///< a password holds a character no key makes: nothing went in
        partlyTyped,     ///< a password was typed in part: the window stopped taking keys
        refused,         ///< "undo" or a correction while a paste into the window waits to be taken
        failed,          ///< anything the pipeline did not expect
    };

    /// What one dictation owns, from an accepted key-down to its ending.
    struct Dictation
    {
        /// Tells a selection read of this dictation from one of an abandoned one.
        quint64 number = 0;
        /// The recording on disk that the dictation still owns.
        std::optional<QString> file{};
        std::optional<QString> selectedText{};
        std::optional<QString> surroundingText{};
        /// The texts of the target application are read after the recorder has started (a copy
        /// takes a tenth of a second and speech must not wait for it); processing waits for them.
        bool contextPending = true;
        /// The focused field of the target application is a password field.
        bool passwordTarget = false;
        /// The recording panel came up for this dictation.
        bool panelShown = false;
        /// The release took the hold as a dictation (not too short, no shortcut).
        bool accepted = false;
        /// The selection read waits for holdResolved. It is emitted once for it, never twice
        /// before it has resumed: a second queued delivery would reach a finished wait.
        bool copyWaiting = false;
        /// The streaming preview's buffers, held until the panel comes up; none without a preview.
        std::shared_ptr<PreviewFeed> previewFeed{};
    };

    /// Why the gate turned a key-down away: logged and shown at the release, and only when the
    /// hold was a dictation (long enough, no shortcut).
    struct Refusal
    {
        QString logLine{};
        QString title{};
        QString message{};
        std::optional<ErrorAction> action{};
        /// Ask the sound server again for a microphone, for the next key-down.
        bool recheckMicrophone = false;
    };
    struct RefusedHold
    {
        Refusal refusal{};
        std::chrono::nanoseconds pressedAt{};
        bool shortcut = false;
    };

    void wireHotkeyMonitor();
    void setState(const RecordingState &state);
    std::optional<Refusal> checkGate() const;
    void reportRefusal(const Refusal &refusal);
    void showPanelOnceHeld(quint64 dictation);
    void showRecordingPanel(quint64 dictation);
    QCoro::Task<void> captureContext(quint64 dictation);
    QCoro::Task<bool> mayCopySelection(quint64 dictation);
    bool isCurrent(quint64 dictation) const { return m_dictation && m_dictation->number == dictation; }
    QCoro::Task<void> processRecording(QString fileURL);
    QCoro::Task<void> runPipeline(QString fileURL);
    /// How a command ended: Outcome::command, or what became of the text it inserted.
    QCoro::Task<Outcome> executeCommand(VoiceCommand command, QString language);
    /// How a dictation whose text was handed over ends: `success` when it went in.
    static Outcome outcomeOf(TextInjector::Delivery delivery, Outcome success);
    /// How a text goes in: a dictation (or a command's text) meets the text before the caret, with
    /// a space where it needs one; an edit's result replaces the selection as it is; a password
    /// goes in as heard and is not kept.
    enum class InsertionKind { dictation, edit, password };
    QCoro::Task<void> insertionEnding(QString text, InsertionKind kind = InsertionKind::dictation);
    /// Inserts and records for undo.
    QCoro::Task<TextInjector::Delivery> insert(QString text, InsertionKind kind);
    /// Where the target's text cannot be read, the caret memory stands in for it while the key
    /// watch listens; afterwards the memory holds what was inserted.
    QCoro::Task<TextInjector::Delivery> insertDictated(QString text);
    /// Enters an insertion in the undo history, after any that their target took late since.
    void record(const InjectionHistory::Entry &entry);
    /// The caret memory learns `textBefore`, unless the person pressed a key or clicked since
    /// `inputsBefore` was counted.
    void rememberCaret(const std::optional<RunningApplication> &target, const QString &textBefore,
                       quint64 inputsBefore);
    /// The one way out of a dictation: state idle, no longer busy, the panel as the outcome
    /// says (and which earlier texts can no longer go in), the recording deleted, the texts of the
    /// target application dropped.
    void endDictation(Outcome outcome, const QString &errorDescription = {});
    AudioRecorder::StopResult stopRecording();
    void startCancelMonitor();
    void stopCancelMonitor();
    void cleanupFile(const std::optional<QString> &fileURL);

    RecordingState m_state = RecordingState::idle();
    RecordingPanel *m_recordingPanel;
    std::unique_ptr<AudioRecorder> m_audioRecorder;
    std::unique_ptr<HotkeyMonitor> m_hotkeyMonitor;
    std::unique_ptr<EscapeMonitor> m_cancelMonitor;
    std::unique_ptr<StreamingTranscriber> m_streamingTranscriber;
    InjectionHistory m_injectionHistory;
    LateInsertions m_lateInsertions;
    /// The text the last insertion handed over, as the panel quotes it when it did not go in.
    QString m_handedOver;
    CaretMemory m_caretMemory;
    /// Counts the keys and clicks of the person's that the key watch saw.
    quint64 m_inputs = 0;
    QMetaObject::Connection m_hotkeyObserver;

    /// Set from an accepted key-down until the state is idle again (busy): no second dictation
    /// starts and no second key-up is taken while one is in progress.
    std::optional<Dictation> m_dictation;
    /// Counts dictations, so a capture that finishes after the dictation ended changes nothing.
    quint64 m_dictationCount = 0;
    /// A selection read is under way; the next one waits for it (they share the clipboard).
    bool m_selectionReadRunning = false;
    /// The key is held after a key-down the gate turned away.
    std::optional<RefusedHold> m_refusedHold;
    std::chrono::milliseconds m_panelDelay = defaultPanelDelay;
};
