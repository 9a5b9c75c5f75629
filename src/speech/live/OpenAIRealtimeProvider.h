#pragma once

#include "speech/live/PcmResampler.h"
#include "speech/live/WebSocketRealtimeProvider.h"

#include <QHash>
#include <deque>
#include <optional>

/// The OpenAI realtime transcription service: a "session.update" configures a transcription
/// session (24 kHz PCM input, the model of "liveTranscriptionModel", the language, and the
/// service's own turn detection where the model has it, SpeechModels), and "session.created" or
/// "session.updated" confirms it; audio goes up as base64 "input_audio_buffer.append" events,
/// partial text comes back as deltas, each finished utterance as one completion. A model without
/// turn detection transcribes a turn once the caller ends it (commitTurn, an
/// "input_audio_buffer.commit"); its completion then carries the start the caller gave and ends
/// where the audio committed ends (a turn ended while the connection is away is ended once its
/// queued audio went up again, and begins no earlier than that audio); every text that answers a
/// turn, also a second one or one naming no turn, carries that turn's span. A turn the service
/// ends itself spans what it heard from the speech's start to its stop
/// ("input_audio_buffer.speech_started" and "speech_stopped", at the audio times they name, else
/// when they came). The
/// 16 kHz live chunks are resampled to 24 kHz on the way out. A refusal by the service (a close
/// code of 4000 or more before it accepted the configuration, or an error that says it refused
/// the configuration) ends the session with the service's message instead of being retried as a
/// lost connection. Main thread.
class OpenAIRealtimeProvider : public WebSocketRealtimeProvider
{
    Q_OBJECT
public:
    explicit OpenAIRealtimeProvider(QObject *parent = nullptr);

    /// Closes at once: nothing is sent before the close frame (1000).
    void disconnect() override;
    bool detectsTurns() const override;
    void commitTurn(double startTime) override;
    std::optional<double> openTurnSince() const override;
    /// A turn ended while no session was confirmed goes with its audio, when that went.
    void dropQueuedAudio(double until) override;
    /// Ends the utterance the service is hearing (its own turn detection) and awaits every
    /// transcription of a turn ended so far.
    QCoro::Task<std::optional<double>> finish(std::chrono::milliseconds limit) override;

    /// "openaiBaseURL" as ws/wss with "/v1/realtime?intent=transcription"; nothing when no
    /// WebSocket address can be formed from it.
    static std::optional<QUrl> endpoint();

protected:
    QString logTag() const override;
    std::optional<QNetworkRequest> makeRequest() const override;
    void prepareSession(const QString &language) override;
    void socketOpened() override;
    void handleEvent(const QString &type, const QJsonObject &event) override;
    void sendChunk(const QByteArray &chunk) override;
    bool refusesSession(int closeCode) const override;

private:
    /// Where a turn's speech began and ended on the caller's clock.
    struct Span
    {
        double start = 0;
        double end = 0;
    };

    void sendSessionConfig();
    void handleError(const QJsonObject &event);
    /// Drops what is known of the turns: their texts will not come.
    void forgetTurns();
    /// The turn a completed transcription of `item` answers: its own, one that named no item
    /// known (as a model without turn detection answers the turns this client ended), or none.
    std::optional<Span> answeredTurn(const QString &item);
    /// Whether an error event says the service refused the session's configuration.
    static bool refusesConfiguration(const QJsonObject &error);

    QString m_language = QStringLiteral("auto");
    QString m_model;
    bool m_configurationAccepted = false;
    PcmResampler m_resampler;

    /// Audio went out since the last turn ended.
    bool m_appendedSinceCommit = false;
    /// The service's turn detection heard speech start and has not ended that turn yet.
    bool m_speechOpen = false;
    /// The turns this client ended, in order, until the service answers each with
    /// "input_audio_buffer.committed".
    std::deque<Span> m_committing;
    /// The start of a turn ended while no session was confirmed: its audio waits in the queue and
    /// is ended once the next session has it.
    std::optional<double> m_pendingCommit;
    /// Where the service's turn detection heard the speech in progress stop.
    std::optional<double> m_speechEnd;
    /// The turns ended, by item, until their transcription completes.
    QHash<QString, Span> m_transcribing;
    /// The turns whose text came, by item, for this session: a turn may be answered by more than
    /// one text.
    QHash<QString, Span> m_answered;
    std::optional<Span> m_lastAnswered;
};
