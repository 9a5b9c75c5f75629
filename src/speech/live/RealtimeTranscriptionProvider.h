#pragma once

#include "speech/live/RealtimeConnectionState.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

/// The earlier of two times on the caller's clock, either of which may be unknown.
inline std::optional<double> earlierOf(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}

/// One live transcription session with a streaming speech service: audio chunks go in, the
/// text of the utterance in progress and each finished utterance come out.
///
/// Main thread: every operation is called there, and the properties change and the callbacks
/// run there. Subscribing = reading the getter, then following the signal; every assignment is
/// signalled, also one that repeats the value. Releasing a provider closes nothing: callers call
/// disconnect() first.
///
/// `connect`/`disconnect` hide QObject's functions of those names; implementations call
/// QObject::connect explicitly.
class RealtimeTranscriptionProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentText READ currentText NOTIFY currentTextChanged)
    Q_PROPERTY(RealtimeConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
public:
    /// A finished utterance: its trimmed text, and the span of the audio it answers on the
    /// caller's clock: where its speech began (never before the audio of the session that heard
    /// it; where the last utterance ended when its start was not heard) and ended, as the service
    /// times it or as the caller ended the turn, not when the text came (the clock at completion
    /// where neither is known). Several texts of one turn share its span.
    using SegmentCompletedHandler = std::function<void(const QString &text, double startTime, double endTime)>;
    using ErrorHandler = std::function<void(const QString &message)>;
    /// The caller's position in seconds.
    using ElapsedTimeProvider = std::function<double()>;

    /// The text recognised so far of the utterance in progress; empty between utterances.
    virtual QString currentText() const = 0;
    virtual RealtimeConnectionState connectionState() const = 0;

    /// Called once for each finished utterance whose trimmed text is not empty.
    SegmentCompletedHandler onSegmentCompleted() const { return m_onSegmentCompleted; }
    void setOnSegmentCompleted(SegmentCompletedHandler handler) { m_onSegmentCompleted = std::move(handler); }
    /// Called with the message of an error event the service sends; the session goes on.
    ErrorHandler onError() const { return m_onError; }
    void setOnError(ErrorHandler handler) { m_onError = std::move(handler); }

    /// Opens the session; ignored (with a log line) unless disconnected. `language` is a mode's
    /// language code ("auto" lets the service detect it). Failures are never thrown: a lost or
    /// refused connection is retried a bounded number of times, then the state is disconnected;
    /// a session the service itself refuses (where the service says so) ends at once, with
    /// onError.
    virtual void connect(const QString &apiKey, const QString &language, ElapsedTimeProvider elapsedTimeProvider) = 0;
    /// Closes the session at the caller's request: no reconnection follows; the queued audio,
    /// the partial text and the key are dropped.
    virtual void disconnect() = 0;
    /// One live audio chunk (16 kHz mono 16-bit little-endian PCM). Empty chunks are ignored;
    /// until the service confirms the session the chunk is queued.
    virtual void sendAudio(const QByteArray &chunk) = 0;

    /// Whether the service ends each utterance by itself; otherwise the caller ends them with
    /// commitTurn(), and nothing is transcribed until it does.
    virtual bool detectsTurns() const { return true; }
    /// Ends the utterance in progress, which began at `startTime` on the caller's clock; its
    /// completion carries that start, and ends where the audio sent for it ends. Nothing when no
    /// session is confirmed or no audio went out since the last end.
    virtual void commitTurn(double startTime) { Q_UNUSED(startTime); }
    /// The start of the earliest utterance the service was hearing or transcribing whose text
    /// has not come; none when none is open.
    virtual std::optional<double> openTurnSince() const { return std::nullopt; }
    /// Where the audio begins that went out to the service after its last sign of life (any
    /// message, or the answer to a ping); none when it has shown one since the last audio went
    /// out.
    virtual std::optional<double> unansweredSince() const { return std::nullopt; }
    /// Set when the connection was last lost because the service had stopped answering: where
    /// the audio begins that went out after its last sign of life (where the loss came, when
    /// none went out since), none of which it answered. None otherwise, and once another
    /// connection opens.
    virtual std::optional<double> silentSince() const { return std::nullopt; }
    /// Where the audio of the confirmed session begins on the caller's clock (the queue it was
    /// sent first included): it heard everything from there on. None while no session is confirmed.
    virtual std::optional<double> sessionAudioStart() const { return std::nullopt; }
    /// The audio waiting for the next confirmed session up to `until` on the caller's clock is
    /// transcribed another way: it is dropped, and that session hears only what comes after.
    virtual void dropQueuedAudio(double until) { Q_UNUSED(until); }
    /// The caller ends the session after what was said so far: the utterance in progress is
    /// ended, and its text and any still to come are awaited, for at most `limit`; then the
    /// session is closed as disconnect() does. Where the audio begins whose text did not come
    /// (the earliest utterance still owed; when the service did not answer the end, also what
    /// went out after its last sign of life), none when all came.
    virtual QCoro::Task<std::optional<double>> finish(std::chrono::milliseconds limit);

Q_SIGNALS:
    void currentTextChanged(const QString &currentText);
    void connectionStateChanged(RealtimeConnectionState connectionState);
    /// The confirmed session has stayed up long enough to count as working; a service that lets
    /// every session go sooner is given up after its reconnection attempts.
    void sessionWorking();

protected:
    explicit RealtimeTranscriptionProvider(QObject *parent = nullptr) : QObject(parent) {}

private:
    SegmentCompletedHandler m_onSegmentCompleted;
    ErrorHandler m_onError;
};
