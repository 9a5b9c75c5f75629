#pragma once

#include "speech/live/WebSocketRealtimeProvider.h"

/// The AssemblyAI streaming service (version 3): raw 16 kHz PCM in binary frames, "Begin"
/// confirms the session, "Turn" messages carry the whole turn so far and mark its end. A turn
/// begins with its first timed word, or at its first partial when that came sooner (where the last
/// one ended when neither is known), and its speech ends with the last of its timed "words" (when
/// the words carry no times, the turn answers the audio up to its end): a turn whose messages come
/// late stays at the audio it answers. A turn open when the connection drops goes
/// with it: the next session's turns begin afresh. The language is detected by the service.
/// disconnect() asks the service to terminate the session and tears down shortly after, so the
/// last turn can still arrive. Main thread.
class AssemblyAIRealtimeProvider : public WebSocketRealtimeProvider
{
    Q_OBJECT
public:
    static constexpr double closingDelaySeconds = 0.1;

    explicit AssemblyAIRealtimeProvider(QObject *parent = nullptr);

    void connect(const QString &apiKey, const QString &language, ElapsedTimeProvider elapsedTimeProvider) override;
    /// Sends "Terminate"; the state becomes disconnected about 100 ms later, or when the service
    /// answers with "Termination".
    void disconnect() override;
    /// Sends "Terminate", upon which the service ends the turn in progress, and awaits its
    /// "Termination" (its last turn comes before), for at most `limit`.
    QCoro::Task<std::optional<double>> finish(std::chrono::milliseconds limit) override;

    /// "assemblyaiStreamingURL" with "/v3/ws?sample_rate=16000&encoding=pcm_s16le&speech_model="
    /// and the model of "assemblyaiSpeechModel"; nothing when no WebSocket address can be formed.
    static std::optional<QUrl> endpoint();

protected:
    QString logTag() const override;
    std::optional<QNetworkRequest> makeRequest() const override;
    void prepareSession(const QString &language) override;
    void socketOpened() override;
    void handleEvent(const QString &type, const QJsonObject &event) override;
    void sendChunk(const QByteArray &chunk) override;

private:
    void handleTurn(const QJsonObject &event);
    void handleTermination(const QJsonObject &event);
    void sendTerminate();
    void finishDisconnect();

    QTimer m_closingTimer;
};
