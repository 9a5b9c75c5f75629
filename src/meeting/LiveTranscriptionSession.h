#pragma once

#include "meeting/BatchSegmentTranscriber.h"
#include "meeting/ClientTurnDetector.h"
#include "meeting/StreamingAudioRecorder.h"
#include "models/TranscriptSegment.h"
#include "speech/live/RealtimeTranscriptionProvider.h"
#include "speech/live/RealtimeTranscriptionProviderType.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

/// The live service of a meeting: makes the chosen one, streams the recorder's audio to it,
/// turns its finished utterances into transcript segments and follows its connection. While the
/// service might not hear the recording, the batch transcriber holds the recorder's segments, and
/// transcribes what it missed once it is lost; once it is lost for good the meeting falls back to
/// batches when there is an OpenAI key for them. A text of the service and batch words of the
/// same speech are written once, whichever came first. What the meeting shows goes out as
/// signals. Part of MeetingSessionManager; main thread.
class LiveTranscriptionSession : public QObject
{
    Q_OBJECT
public:
    /// How long the end of a meeting waits for the live service's last texts.
    static constexpr std::chrono::milliseconds lastTranscriptLimit{5000};

    /// Makes the live service of a type (tests point it at a double); the session owns the result.
    using ProviderFactory =
        std::function<std::unique_ptr<RealtimeTranscriptionProvider>(RealtimeTranscriptionProviderType type)>;
    /// Whether the meeting still listens to the service: recording or paused, in live mode.
    using Listening = std::function<bool()>;

    /// Over the meeting's recorder and batch transcriber, which outlive it.
    LiveTranscriptionSession(StreamingAudioRecorder &recorder, BatchSegmentTranscriber &batch, Listening listening,
                             QObject *parent = nullptr);
    /// Unhooks the service and closes its session.
    ~LiveTranscriptionSession() override;

    /// The stored key of the chosen service, or none with failed() emitted.
    std::optional<QString> key();
    /// A new meeting: what the service of an earlier one still delivers is dropped.
    void begin();
    /// Replaces the service by a new one of the chosen type and opens its session in the mode's
    /// language; the recorder's audio goes to it, and its segments to the batch transcriber's hold.
    /// A fall-back to batches makes the recorder's segments `batchSegmentBase` seconds long.
    void start(const QString &apiKey, double batchSegmentBase);
    /// The recording ended after `duration` seconds: the utterance in progress is ended and the
    /// service's last texts are awaited (at most lastTranscriptLimit), then its session closes;
    /// the service itself is kept. What the service missed or did not give the text of in time
    /// is transcribed in batches or kept.
    QCoro::Task<void> end(double duration);
    /// Unhooks the service, asks it to close and lets it go once it has.
    void retire();

    /// The current meeting's service (kept, disconnected, after it ended); null after retire().
    RealtimeTranscriptionProvider *provider() const { return m_provider; }
    /// Whether what the service wrote down in this meeting already holds `segment`, a batch
    /// transcription's part of held audio (TranscriptCoverage).
    bool wroteDown(const TranscriptSegment &segment) const;
    /// A batch transcription's part that went into the transcript: a later text of the service
    /// that holds the same speech (by the same rule, the other way) is left out.
    void batchWrote(const TranscriptSegment &segment);
    /// A message the service itself sent, as failed() shows it.
    static bool isServiceError(const std::optional<QString> &message);
    /// What stoppedAnswering() says.
    static bool isSilenceNotice(const std::optional<QString> &message);

    /// Tests: how services are made; null restores the real ones.
    void setProviderFactory(ProviderFactory factory);

Q_SIGNALS:
    void providerChanged();
    /// The service's partial text of the utterance in progress.
    void currentTextChanged(const QString &text);
    /// A finished utterance, or the text of one cut off by a connection that came back.
    void transcribed(const TranscriptSegment &segment);
    /// No key for the chosen service, or an error the service sent; what to show.
    void failed(const QString &message);
    /// The service is lost and there is a key for batches: the meeting goes on in batch mode,
    /// the recorder's segments are transcribed from now on.
    void switchingToBatch();
    /// The service is lost for good; what to show.
    void lost(const QString &message);
    /// The service stopped answering, and its connection is tried again; what to show until
    /// silenceOver() or lost().
    void stoppedAnswering(const QString &message);
    /// The service answers again, or the meeting ended: what stoppedAnswering() said goes.
    void silenceOver();

private:
    /// What the service was hearing when its connection state changed, taken at that moment:
    /// a new session forgets it.
    struct Heard
    {
        RealtimeConnectionState state = RealtimeConnectionState::disconnected;
        double at = 0;
        QString partial;
        double partialSince = 0;
        std::optional<double> open;
        std::optional<double> silent;
        /// Where the audio of a confirmed session begins.
        std::optional<double> heardFrom;
    };

    void monitorConnection();
    void handleConnectionState(quint64 liveSession, const Heard &heard);
    void handleSegmentCompleted(quint64 meeting, const QString &text, double startTime, double endTime);
    /// Whether batch words already in the transcript hold the speech of `segment`, a text of the
    /// service.
    bool batchHolds(const TranscriptSegment &segment) const;
    /// Writes down a text of the service, unless batch words hold its speech.
    void write(const TranscriptSegment &segment);
    /// The recorded time; once the recording ended, where it ended.
    double now() const;
    void publishText(const QString &text);
    void setProvider(RealtimeTranscriptionProvider *provider);
    /// A captured buffer, to the service; where it ends an utterance the service leaves to the
    /// client, that utterance is ended.
    void stream(const AudioBuffer &buffer);
    /// Where the earliest utterance begins whose text has yet to come.
    std::optional<double> openSince() const;
    /// What a finished recorder segment is held for: an utterance whose text has yet to come, or
    /// audio the service has not answered yet (it may have gone quiet).
    std::optional<double> holdSince() const;

    StreamingAudioRecorder &m_recorder;
    BatchSegmentTranscriber &m_batch;
    Listening m_listening;
    ProviderFactory m_providerFactory;
    QPointer<RealtimeTranscriptionProvider> m_provider;

    /// The service's partial text, and when it appeared.
    QString m_partial;
    double m_partialSince = 0;
    double m_batchSegmentBase = 0;
    /// What the service wrote down in this meeting, and what batches did of audio it missed.
    QList<TranscriptSegment> m_written;
    QList<TranscriptSegment> m_batchWritten;
    /// The recorded time when the meeting ended (the recorder's clock is 0 by then); 0 until then.
    double m_endedDuration = 0;
    /// The utterances of a service that leaves ending them to the client.
    ClientTurnDetector m_turns;
    /// Finished utterances on their way to handleSegmentCompleted().
    int m_completionsQueued = 0;
    /// stoppedAnswering() was said, and silenceOver() not yet.
    bool m_toldSilent = false;

    /// Tags the utterances of a meeting; begin() moves it on, so late ones of an earlier
    /// meeting are dropped.
    quint64 m_meeting = 0;
    /// Tags the subscriptions to the service; moved on when it is retired or abandoned, so its
    /// later values are ignored.
    quint64 m_liveSession = 0;
    QList<QMetaObject::Connection> m_connections;
};
