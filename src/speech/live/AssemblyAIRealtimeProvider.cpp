#include "speech/live/AssemblyAIRealtimeProvider.h"

#include "foundation/FileLogger.h"
#include "foundation/NetworkAccess.h"
#include "foundation/SettingsKeys.h"
#include "speech/SpeechModels.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>

using namespace Qt::StringLiterals;

AssemblyAIRealtimeProvider::AssemblyAIRealtimeProvider(QObject *parent) : WebSocketRealtimeProvider(parent)
{
    m_closingTimer.setSingleShot(true);
    QObject::connect(&m_closingTimer, &QTimer::timeout, this, &AssemblyAIRealtimeProvider::finishDisconnect);
}

QString AssemblyAIRealtimeProvider::logTag() const
{
    return u"[AssemblyAI] "_s;
}

std::optional<QUrl> AssemblyAIRealtimeProvider::endpoint()
{
    // The service refuses a session that names no model.
    const QString model = QString::fromLatin1(QUrl::toPercentEncoding(SpeechModels::assemblyAI()));
    return webSocketAddress(NetworkAccess::serviceBaseUrl(SettingsKeys::assemblyaiStreamingURL),
                            u"/v3/ws?sample_rate=16000&encoding=pcm_s16le&speech_model="_s + model);
}

std::optional<QNetworkRequest> AssemblyAIRealtimeProvider::makeRequest() const
{
    const std::optional<QUrl> url = endpoint();
    if (!url)
        return std::nullopt;
    QNetworkRequest request(*url);
    request.setRawHeader("Authorization", apiKey().toUtf8());
    return request;
}

void AssemblyAIRealtimeProvider::connect(const QString &apiKey, const QString &language,
                                         ElapsedTimeProvider elapsedTimeProvider)
{
    // A "Termination" already ended the earlier session while its tear-down still waits: finish
    // it now, or it would close the session opened here.
    if (connectionState() == RealtimeConnectionState::disconnected && m_closingTimer.isActive())
        finishDisconnect();
    WebSocketRealtimeProvider::connect(apiKey, language, std::move(elapsedTimeProvider));
}

void AssemblyAIRealtimeProvider::prepareSession(const QString &language)
{
    if (!language.isEmpty() && language != u"auto"_s)
        Log::info(logTag() + u"Language '"_s + language +
                  u"' specified but AssemblyAI streaming uses automatic language detection"_s);
}

void AssemblyAIRealtimeProvider::socketOpened()
{
    Log::info(logTag() + u"WebSocket opened, awaiting Begin message"_s);
}

void AssemblyAIRealtimeProvider::sendChunk(const QByteArray &chunk)
{
    sendBinary(chunk, u"Audio send error: "_s);
}

void AssemblyAIRealtimeProvider::handleEvent(const QString &type, const QJsonObject &event)
{
    if (type == u"Begin"_s) {
        const QJsonValue id = event.value(u"id"_s);
        confirmSession(logTag() + u"Session began (id: "_s + (id.isString() ? id.toString() : u"unknown"_s) +
                       u"), now connected"_s);
    } else if (type == u"Turn"_s) {
        handleTurn(event);
    } else if (type == u"Termination"_s) {
        handleTermination(event);
    } else if (type == u"Error"_s) {
        const QJsonValue error = event.value(u"error"_s);
        const QString message = error.isString() ? error.toString() : u"Unknown error"_s;
        reportServiceError(logTag() + u"API error: "_s + message, message);
    } else {
        Log::debug(logTag() + u"Unhandled message type: "_s + type);
    }
}

void AssemblyAIRealtimeProvider::handleTurn(const QJsonObject &event)
{
    const QJsonValue transcript = event.value(u"transcript"_s);
    if (!transcript.isString())
        return;
    const QJsonValue endOfTurn = event.value(u"end_of_turn"_s);
    if (endOfTurn.isBool() && endOfTurn.toBool()) {
        // The turn's speech ends with its last word, timed in the session's audio; the turn itself
        // ends later, after a silence. It began with its first word, also when its first partial
        // came late (a connection quiet for a while).
        const QJsonArray words = event.value(u"words"_s).toArray();
        std::optional<double> end;
        if (!words.isEmpty()) {
            end = clockAtServiceTime(words.last()[u"end"_s]);
            m_segmentStartTime = earlierOf(m_segmentStartTime, clockAtServiceTime(words.first()[u"start"_s]));
        }
        completeUtterance(transcript.toString(), u"Turn completed at "_s, std::nullopt, end);
        return;
    }
    if (!m_segmentStartTime) {
        m_segmentStartTime = clockNow();
        Log::info(logTag() + u"Turn started at "_s + QString::asprintf("%.1f", *m_segmentStartTime) + u"s"_s);
    }
    // Each partial carries the whole turn so far.
    setCurrentText(transcript.toString());
}

void AssemblyAIRealtimeProvider::handleTermination(const QJsonObject &event)
{
    const QJsonValue duration = event.value(u"audio_duration_seconds"_s);
    const QString detail = duration.isDouble()
                               ? u"audio_duration: "_s + QString::asprintf("%.1f", duration.toDouble()) + u"s"_s
                               : u"unknown reason"_s;
    Log::info(logTag() + u"Session terminated ("_s + detail + u")"_s);
    if (m_isIntentionalDisconnect) {
        setConnectionState(RealtimeConnectionState::disconnected);
        return;
    }
    // Ended without being asked: a lost connection, counted once (the socket is dropped with it).
    handleLostConnection();
}

void AssemblyAIRealtimeProvider::disconnect()
{
    sendTerminate();
    m_closingTimer.start(scaledMs(closingDelaySeconds));
}

QCoro::Task<std::optional<double>> AssemblyAIRealtimeProvider::finish(std::chrono::milliseconds limit)
{
    const QPointer<AssemblyAIRealtimeProvider> self(this);
    const bool running = connectionState() == RealtimeConnectionState::connected;
    sendTerminate();
    // A service that is there answers at once, even one slow to end the session.
    askForSignOfLife();
    // "Termination" sets the state; a socket that closes instead ends the wait too.
    const bool terminated =
        co_await waitUntil([this] { return connectionState() == RealtimeConnectionState::disconnected; }, limit);
    if (!self)
        co_return std::nullopt;
    // Unanswered, the turn in progress and whatever went out after the service's last sign of
    // life have no text.
    const std::optional<double> missing = running && !terminated ? withUnanswered(m_segmentStartTime) : std::nullopt;
    finishDisconnect();
    co_return missing;
}

void AssemblyAIRealtimeProvider::sendTerminate()
{
    m_isIntentionalDisconnect = true;
    sendJson({{u"type"_s, u"Terminate"_s}}, u"JSON send error: "_s);
    Log::info(logTag() + u"Sent Terminate message"_s);
}

void AssemblyAIRealtimeProvider::finishDisconnect()
{
    m_closingTimer.stop();
    tearDown();
    setConnectionState(RealtimeConnectionState::disconnected);
    Log::info(logTag() + u"Disconnected"_s);
}
