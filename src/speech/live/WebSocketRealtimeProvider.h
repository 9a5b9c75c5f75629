#pragma once

#include "speech/live/RealtimeTranscriptionProvider.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QWebSocket;

/// The session machinery the live services share, over one QWebSocket at a time: the states,
/// the queue of audio that waits for the service's confirmation and its replay, the keepalive
/// pings, the handshake time-out, and the reconnection after a lost connection (3 attempts,
/// after 1, 2 and 4 s; a confirmed session gives them back once it has stayed up for
/// workingSessionSeconds, so a service that confirms each session and lets it go soon after is
/// given up, while one whose sessions end after minutes is reconnected each time). A connection
/// that goes quiet without closing (a network gone without a reset: the socket stays open and
/// every send succeeds) is lost too, once the service has given no sign of life for the
/// silence bound's limit while it owed one. A new session hears a new stream: the utterance in
/// progress goes with the lost one (its owner takes the partial text as the state changes), and
/// nothing the new one says is of audio before its own. A service supplies its request, its wire
/// events, its audio frames and its log tag. Main thread.
class WebSocketRealtimeProvider : public RealtimeTranscriptionProvider
{
    Q_OBJECT
public:
    static constexpr int maxReconnectAttempts = 3;
    static constexpr qsizetype maxQueuedChunks = 470;
    static constexpr double keepaliveSeconds = 30;
    static constexpr double handshakeTimeoutSeconds = 60;
    /// How long a confirmed session stays up before it counts as working.
    static constexpr double workingSessionSeconds = 30;

    /// How long the service may give no sign of life (a message, or the answer to a ping) once
    /// something went out to it since its last (audio, an event, a ping, or the opening of the
    /// socket, which its confirmation answers): after `probe` it is pinged, which any service
    /// answers at once; after `limit` the connection counts as lost.
    struct SilenceBound
    {
        std::chrono::milliseconds probe{10000};
        std::chrono::milliseconds limit{20000};
    };

    QString currentText() const override { return m_currentText; }
    RealtimeConnectionState connectionState() const override { return m_connectionState; }

    void connect(const QString &apiKey, const QString &language, ElapsedTimeProvider elapsedTimeProvider) override;
    void sendAudio(const QByteArray &chunk) override;
    /// The start of the utterance being heard.
    std::optional<double> openTurnSince() const override { return m_segmentStartTime; }
    std::optional<double> unansweredSince() const override { return m_unansweredSince; }
    std::optional<double> silentSince() const override { return m_silentSince; }
    /// Nothing the session says is of earlier audio.
    std::optional<double> sessionAudioStart() const override { return m_sessionAudioStart; }
    void dropQueuedAudio(double until) override;

    /// Tests: every wait of the session (reconnection delays, keepalive, handshake bound, the
    /// span of a working session, closing grace) is multiplied by `scale`; the log lines keep the
    /// nominal figures.
    void setTimeScaleForTesting(double scale) { m_timeScale = scale; }
    /// Tests: another silence bound (not scaled), so that a quiet connection is noticed sooner.
    void setSilenceBoundForTesting(SilenceBound bound) { m_silenceBound = bound; }

protected:
    explicit WebSocketRealtimeProvider(QObject *parent);

    /// "[Service] ", the start of every log line.
    virtual QString logTag() const = 0;
    /// The handshake request with its headers, or nothing when the address cannot be formed.
    virtual std::optional<QNetworkRequest> makeRequest() const = 0;
    /// connect() before the socket opens: the service keeps or logs the language.
    virtual void prepareSession(const QString &language) = 0;
    /// The socket completed its handshake (the first moment anything can be sent on it).
    virtual void socketOpened() = 0;
    /// One received event: a JSON object with a string "type".
    virtual void handleEvent(const QString &type, const QJsonObject &event) = 0;
    /// Sends one audio chunk on the confirmed session.
    virtual void sendChunk(const QByteArray &chunk) = 0;

    /// The service confirmed the session: connected, `logLine`, then the queued audio in order;
    /// the attempts go back to 0 once the session has stayed up for workingSessionSeconds.
    /// Nothing while already connected.
    void confirmSession(const QString &logLine);
    /// The connection is gone without being asked to close: the reconnection policy.
    void handleLostConnection();
    /// The service refused the session (its own close code, or an error while the session was
    /// being set up): retrying would meet the same answer, so the session ends, as a
    /// disconnect() would, with `message` in an error line. The state becomes disconnected.
    void endRefusedSession(const QString &message);
    /// Whether a close with `code` is the service refusing the session rather than a lost
    /// connection. None by default.
    virtual bool refusesSession(int closeCode) const;
    /// Cancels the timers, closes the socket (1000), drops the partial text, the utterance start,
    /// the queue and the key. The state is left to the caller.
    void tearDown();

    /// Sends on the current socket; without one the event is dropped silently. A failed send
    /// logs `errorPrefix` with the reason.
    void sendJson(const QJsonObject &event, const QString &errorPrefix);
    void sendBinary(const QByteArray &data, const QString &errorPrefix);

    /// A finished utterance: trims it; a non-empty text goes to onSegmentCompleted with the span
    /// of the audio it answers, after the log line `logPrefix` + start + text. It starts at
    /// `start` when given (a turn this client ended, never begun before the session's audio:
    /// sessionAudioStart()), else at the start heard (on the session's clock or its audio, so
    /// not before it either), else where the session's last utterance ended. It ends at `end`
    /// when given, else at the clock now; without `start`, a span that would be empty runs to the
    /// clock now (the audio since the turn began). Either way the partial text is cleared, and
    /// the start heard unless `start` was given.
    void completeUtterance(const QString &text, const QString &logPrefix, std::optional<double> start = std::nullopt,
                           std::optional<double> end = std::nullopt);
    /// A service error event: the error line `logLine`, then onError with `message`.
    void reportServiceError(const QString &logLine, const QString &message);

    /// `pathAndQuery` on the service address `base` with http(s) turned to ws(s); nothing when
    /// no usable WebSocket address results.
    static std::optional<QUrl> webSocketAddress(const QUrl &base, const QString &pathAndQuery);

    /// Waits until `done` holds, the socket is gone or not open, this provider is gone or
    /// `limit` (scaled) has passed; whether `done` held.
    QCoro::Task<bool> waitUntil(std::function<bool()> done, std::chrono::milliseconds limit);
    /// Asks the service for a sign of life now (a ping), as when it is quiet for long.
    void askForSignOfLife();
    /// `owed`, or where the unanswered audio begins (also that of a connection lost to silence)
    /// when that is earlier: what an end the service did not answer leaves without text.
    std::optional<double> withUnanswered(std::optional<double> owed) const;
    bool socketOpen() const;
    /// Audio waits for the next confirmed session.
    bool hasQueuedAudio() const { return !m_audioBufferQueue.empty(); }

    const QString &apiKey() const { return m_apiKey; }
    double clockNow() const;
    /// The caller's clock where the audio the current session received reaches `seconds` (its own
    /// time, from the session's first chunk): the audio sent ends now.
    double clockAtSessionAudio(double seconds) const;
    /// The caller's clock at a time the service gives in milliseconds of the session's audio
    /// (where its events say the speech began or ended, also when they come late); none when it
    /// gives no time.
    std::optional<double> clockAtServiceTime(const QJsonValue &milliseconds) const;
    int scaledMs(double seconds) const;
    void setCurrentText(const QString &text);
    void setConnectionState(RealtimeConnectionState state);

    bool m_isIntentionalDisconnect = false;
    std::optional<double> m_segmentStartTime;

private:
    void performConnect();
    void retireSocket(bool closeNormally);
    void handleSocketFailureLater(quint64 serial);
    void handleMessage(quint64 serial, const QByteArray &message);
    void sendKeepalivePing();
    /// A message from the service on the current socket: it is there, and owes nothing more.
    void heardFromService();
    /// The answer to one of its pings: it had what went out before that ping.
    void heardPong(const QByteArray &payload);
    void stopAwaiting();
    /// A ping on the current socket, whose answer tells what the service had by then.
    void ping();
    /// Something went out that the service answers by its next sign of life; `audioFrom`: audio,
    /// beginning there on the caller's clock.
    void wentOut(std::optional<double> audioFrom = std::nullopt);
    /// The silence bound runs from now unless it already does; `audioFrom`: unanswered audio
    /// begins there, unless it began earlier.
    void awaitSignOfLife(std::optional<double> audioFrom = std::nullopt);
    /// The silence bound's probe or limit passed without a sign of life.
    void silenceLasted();
    /// Sends a chunk on the confirmed session, counting the audio the session received; its audio
    /// begins at `from` on the caller's clock.
    void sendOnSession(const QByteArray &chunk, double from);
    bool checkSent(qint64 sent, qsizetype size, const QString &errorPrefix);

    QString m_currentText;
    RealtimeConnectionState m_connectionState = RealtimeConnectionState::disconnected;
    QString m_apiKey;
    ElapsedTimeProvider m_elapsedTimeProvider;
    int m_reconnectAttempts = 0;
    std::deque<QByteArray> m_audioBufferQueue;
    /// Seconds of audio sent on the current socket.
    double m_sessionSeconds = 0;
    std::optional<double> m_sessionAudioStart;
    /// Where the last utterance of the current session ended (its audio's start before one did).
    std::optional<double> m_utteranceBoundary;

    QPointer<QWebSocket> m_socket;
    quint64 m_socketSerial = 0; ///< tags queued socket signals, so those of a dropped socket are ignored
    QString m_socketError;      ///< the current socket's first error
    QTimer m_reconnectTimer;
    QTimer m_keepaliveTimer;
    QTimer m_handshakeTimer;
    QTimer m_workingTimer;
    double m_timeScale = 1;

    SilenceBound m_silenceBound;
    QTimer m_silenceTimer;
    /// The service owes a sign of life (the silence timer runs), and was pinged for it.
    bool m_awaitingSignOfLife = false;
    bool m_probed = false;
    std::optional<double> m_unansweredSince;
    std::optional<double> m_silentSince;
    /// The pings not answered yet, and where the audio sent after each begins.
    struct Ping
    {
        quint64 id = 0;
        bool sentAfter = false;
        std::optional<double> audioAfter;
    };
    std::deque<Ping> m_pings;
    quint64 m_pingSerial = 0;
};
