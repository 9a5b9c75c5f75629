#pragma once

#include "speech/live/PcmResampler.h"
#include "speech/live/WebSocketRealtimeProvider.h"

/// The OpenAI realtime transcription service: a "session.update" configures a transcription
/// session (24 kHz PCM input, the model of "liveTranscriptionModel", the language, server-side
/// voice activity detection), and "session.created" or "session.updated" confirms it; audio goes
/// up as base64 "input_audio_buffer.append" events, partial text comes back as deltas, each
/// finished utterance as one completion. The 16 kHz live chunks are resampled to 24 kHz on the
/// way out. A refusal by the service (a close code of 4000 or more, or an error before it
/// accepted the configuration) ends the session with the service's message instead of being
/// retried as a lost connection. Main thread.
class OpenAIRealtimeProvider : public WebSocketRealtimeProvider
{
    Q_OBJECT
public:
    explicit OpenAIRealtimeProvider(QObject *parent = nullptr);

    /// Closes at once: nothing is sent before the close frame (1000).
    void disconnect() override;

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
    void sendSessionConfig();

    QString m_language = QStringLiteral("auto");
    QString m_model;
    bool m_configurationAccepted = false;
    PcmResampler m_resampler;
};
