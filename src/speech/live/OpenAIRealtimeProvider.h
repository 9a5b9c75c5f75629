#pragma once

#include "speech/live/PcmResampler.h"
#include "speech/live/WebSocketRealtimeProvider.h"

/// The OpenAI realtime transcription service: a transcription session configured with the
/// model, the language and server-side voice activity detection; audio goes up as base64
/// "input_audio_buffer.append" events, partial text comes back as deltas, each finished
/// utterance as one completion. The service reads "pcm16" as 24 kHz, so the 16 kHz live chunks
/// are resampled on the way out. Main thread.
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

private:
    void sendSessionConfig();

    QString m_language = QStringLiteral("auto");
    PcmResampler m_resampler;
};
