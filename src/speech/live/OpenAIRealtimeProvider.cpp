#include "speech/live/OpenAIRealtimeProvider.h"

#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "foundation/NetworkAccess.h"
#include "foundation/SettingsKeys.h"
#include "speech/SpeechModels.h"

#include <QJsonValue>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

const QString sendErrorPrefix = u"Send error: "_s;

} // namespace

OpenAIRealtimeProvider::OpenAIRealtimeProvider(QObject *parent) : WebSocketRealtimeProvider(parent) {}

QString OpenAIRealtimeProvider::logTag() const
{
    return u"[RealtimeTranscription] "_s;
}

std::optional<QUrl> OpenAIRealtimeProvider::endpoint()
{
    return webSocketAddress(NetworkAccess::serviceBaseUrl(SettingsKeys::openaiBaseURL),
                            u"/v1/realtime?intent=transcription"_s);
}

std::optional<QNetworkRequest> OpenAIRealtimeProvider::makeRequest() const
{
    const std::optional<QUrl> url = endpoint();
    if (!url)
        return std::nullopt;
    QNetworkRequest request(*url);
    request.setRawHeader("Authorization", "Bearer " + apiKey().toUtf8());
    return request;
}

void OpenAIRealtimeProvider::prepareSession(const QString &language)
{
    m_language = language;
    m_model = SpeechModels::liveTranscription();
}

bool OpenAIRealtimeProvider::refusesSession(int closeCode) const
{
    // The service's own codes (4000 and up) say why it will not serve the session, such as a
    // request in a retired shape; trying again would be refused the same way.
    return closeCode >= 4000;
}

void OpenAIRealtimeProvider::socketOpened()
{
    // A new service session hears a new stream, and has yet to accept its configuration.
    m_resampler.reset();
    m_configurationAccepted = false;
    sendSessionConfig();
    Log::info(logTag() + u"Sent session config, language: "_s + m_language);
    Log::info(logTag() + u"WebSocket opened, awaiting session confirmation"_s);
}

void OpenAIRealtimeProvider::sendSessionConfig()
{
    QJsonObject transcription{{u"model"_s, m_model}};
    if (m_language != u"auto"_s)
        transcription.insert(u"language"_s, Graphemes::left(m_language, 2));
    const QJsonObject turnDetection{{u"type"_s, u"server_vad"_s},
                                    {u"threshold"_s, 0.5},
                                    {u"prefix_padding_ms"_s, 300},
                                    {u"silence_duration_ms"_s, 500}};
    const QJsonObject input{{u"format"_s, QJsonObject{{u"type"_s, u"audio/pcm"_s}, {u"rate"_s, 24000}}},
                            {u"transcription"_s, transcription},
                            {u"turn_detection"_s, turnDetection}};
    const QJsonObject session{{u"type"_s, u"transcription"_s}, {u"audio"_s, QJsonObject{{u"input"_s, input}}}};
    sendJson({{u"type"_s, u"session.update"_s}, {u"session"_s, session}}, sendErrorPrefix);
}

void OpenAIRealtimeProvider::sendChunk(const QByteArray &chunk)
{
    const QByteArray audio = m_resampler.process(chunk);
    sendJson({{u"type"_s, u"input_audio_buffer.append"_s}, {u"audio"_s, QString::fromLatin1(audio.toBase64())}},
             sendErrorPrefix);
}

void OpenAIRealtimeProvider::handleEvent(const QString &type, const QJsonObject &event)
{
    if (type == u"conversation.item.input_audio_transcription.delta"_s) {
        const QJsonValue delta = event.value(u"delta"_s);
        if (delta.isString())
            setCurrentText(currentText() + delta.toString());
    } else if (type == u"conversation.item.input_audio_transcription.completed"_s) {
        const QJsonValue transcript = event.value(u"transcript"_s);
        const bool given = transcript.isString() && !transcript.toString().isEmpty();
        completeUtterance(given ? transcript.toString() : currentText(), u"Segment completed at "_s);
    } else if (type == u"input_audio_buffer.speech_started"_s) {
        m_segmentStartTime = clockNow();
        setCurrentText(QString());
        Log::info(logTag() + u"Speech started at "_s + QString::asprintf("%.1f", *m_segmentStartTime) + u"s"_s);
    } else if (type == u"session.created"_s || type == u"session.updated"_s) {
        // "created" comes on connect, "updated" answers the configuration: either confirms.
        if (type == u"session.updated"_s)
            m_configurationAccepted = true;
        confirmSession(logTag() + u"Session confirmed, now connected"_s);
    } else if (type == u"error"_s) {
        const QJsonObject error = event.value(u"error"_s).toObject();
        const QJsonValue message = error.value(u"message"_s);
        const QJsonValue code = error.value(u"code"_s);
        const QString text = message.isString() ? message.toString() : u"Unknown error"_s;
        const QPointer<OpenAIRealtimeProvider> self(this);
        reportServiceError(
            logTag() + u"API error ["_s + (code.isString() ? code.toString() : u"unknown"_s) + u"]: "_s + text, text);
        // Until the service accepted the configuration, an error refuses the session (a retired
        // shape, an unknown model): the session would transcribe nothing.
        if (self && !m_configurationAccepted && !m_isIntentionalDisconnect)
            endRefusedSession(text);
    }
}

void OpenAIRealtimeProvider::disconnect()
{
    m_isIntentionalDisconnect = true;
    tearDown();
    setConnectionState(RealtimeConnectionState::disconnected);
    Log::info(logTag() + u"Disconnected"_s);
}
