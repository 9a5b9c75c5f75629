#include "speech/live/OpenAIRealtimeProvider.h"

#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "foundation/NetworkAccess.h"
#include "foundation/SettingsKeys.h"
#include "speech/SpeechModels.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>
#include <algorithm>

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
    // While the session is being set up, the service's own codes (4000 and up) say why it will
    // not serve it, such as a request in a retired shape; trying again would be refused the same
    // way. Once it runs, such a close is a lost connection like any other.
    return closeCode >= 4000 && !m_configurationAccepted;
}

bool OpenAIRealtimeProvider::detectsTurns() const
{
    return SpeechModels::traits(m_model).serverTurnDetection;
}

void OpenAIRealtimeProvider::socketOpened()
{
    // A new service session hears a new stream, and has yet to accept its configuration; what
    // the last one was transcribing will not come.
    m_resampler.reset();
    m_configurationAccepted = false;
    m_appendedSinceCommit = false;
    forgetTurns();
    sendSessionConfig();
    Log::info(logTag() + u"Sent session config, language: "_s + m_language);
    Log::info(logTag() + u"WebSocket opened, awaiting session confirmation"_s);
}

void OpenAIRealtimeProvider::sendSessionConfig()
{
    const SpeechModels::Row model = SpeechModels::traits(m_model);
    QJsonObject transcription{{u"model"_s, m_model}};
    if (m_language != u"auto"_s) {
        const QString code = Graphemes::left(m_language, 2);
        if (model.languageList)
            transcription.insert(u"languages"_s, QJsonArray{code});
        else
            transcription.insert(u"language"_s, code);
    }
    // A model without turn detection of its own refuses any; the client ends its turns.
    QJsonValue turnDetection(QJsonValue::Null);
    if (model.serverTurnDetection)
        turnDetection = QJsonObject{{u"type"_s, u"server_vad"_s},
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
    m_appendedSinceCommit = true;
}

void OpenAIRealtimeProvider::commitTurn(double startTime)
{
    if (connectionState() != RealtimeConnectionState::connected) {
        // Its audio goes up with the next session; it is ended there, not with a later turn.
        if (hasQueuedAudio())
            m_pendingCommit = earlierOf(m_pendingCommit, startTime);
        return;
    }
    if (!m_appendedSinceCommit)
        return;
    // All the audio this session was sent since the last end goes with it: of a turn begun
    // before the connection was lost, only what came after.
    const double start = std::max(startTime, sessionAudioStart().value_or(startTime));
    m_committing.push_back({start, std::max(start, clockNow())});
    m_appendedSinceCommit = false;
    m_speechOpen = false;
    sendJson({{u"type"_s, u"input_audio_buffer.commit"_s}}, sendErrorPrefix);
    Log::info(logTag() + u"Ended the turn from "_s + QString::asprintf("%.1f", start) + u"s"_s);
}

std::optional<double> OpenAIRealtimeProvider::openTurnSince() const
{
    std::optional<double> since = earlierOf(m_speechOpen ? m_segmentStartTime : std::nullopt, m_pendingCommit);
    for (const Span &turn : m_committing)
        since = earlierOf(since, turn.start);
    for (const Span &turn : m_transcribing)
        since = earlierOf(since, turn.start);
    return since;
}

void OpenAIRealtimeProvider::dropQueuedAudio(double until)
{
    WebSocketRealtimeProvider::dropQueuedAudio(until);
    if (!hasQueuedAudio())
        m_pendingCommit.reset();
}

QCoro::Task<std::optional<double>> OpenAIRealtimeProvider::finish(std::chrono::milliseconds limit)
{
    const QPointer<OpenAIRealtimeProvider> self(this);
    std::optional<double> missing;
    if (connectionState() == RealtimeConnectionState::connected) {
        if (m_speechOpen)
            commitTurn(m_segmentStartTime.value_or(clockNow()));
        // A service that is there answers at once; one that went quiet leaves its texts owed.
        askForSignOfLife();
        co_await waitUntil([this] { return m_committing.empty() && m_transcribing.empty() && !unansweredSince(); },
                           limit);
        if (!self)
            co_return std::nullopt;
        // Closed by its owner meanwhile: nothing is awaited any more.
        if (m_isIntentionalDisconnect)
            co_return std::nullopt;
        missing = withUnanswered(openTurnSince());
    }
    disconnect();
    co_return missing;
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
        const QString item = event.value(u"item_id"_s).toString();
        std::optional<double> start;
        std::optional<double> end;
        if (const std::optional<Span> turn = answeredTurn(item)) {
            start = turn->start;
            end = turn->end;
        } else {
            // A turn whose ending was not seen ends where its speech was heard to stop, if it was.
            end = std::exchange(m_speechEnd, std::nullopt);
        }
        completeUtterance(given ? transcript.toString() : currentText(), u"Segment completed at "_s, start, end);
    } else if (type == u"input_audio_buffer.speech_stopped"_s) {
        m_speechEnd = clockAtServiceTime(event.value(u"audio_end_ms"_s)).value_or(clockNow());
    } else if (type == u"input_audio_buffer.speech_started"_s) {
        // Where the service heard it in the audio, also when the event comes late.
        m_segmentStartTime = clockAtServiceTime(event.value(u"audio_start_ms"_s)).value_or(clockNow());
        m_speechEnd.reset();
        m_speechOpen = true;
        setCurrentText(QString());
        Log::info(logTag() + u"Speech started at "_s + QString::asprintf("%.1f", *m_segmentStartTime) + u"s"_s);
    } else if (type == u"input_audio_buffer.committed"_s) {
        // The turn this client ended, or one the service's turn detection ended at its speech start.
        Span turn;
        if (!m_committing.empty()) {
            turn = m_committing.front();
            m_committing.pop_front();
        } else {
            turn.start = m_segmentStartTime.value_or(clockNow());
            turn.end = std::max(turn.start, std::exchange(m_speechEnd, std::nullopt).value_or(clockNow()));
            m_segmentStartTime.reset();
            m_speechOpen = false;
        }
        const QString item = event.value(u"item_id"_s).toString();
        if (!item.isEmpty())
            m_transcribing.insert(item, turn);
    } else if (type == u"session.created"_s || type == u"session.updated"_s) {
        // "created" comes on connect, "updated" answers the configuration: either confirms.
        if (type == u"session.updated"_s)
            m_configurationAccepted = true;
        confirmSession(logTag() + u"Session confirmed, now connected"_s);
        if (const std::optional<double> pending = std::exchange(m_pendingCommit, std::nullopt))
            commitTurn(*pending);
    } else if (type == u"error"_s) {
        handleError(event);
    }
}

void OpenAIRealtimeProvider::forgetTurns()
{
    m_speechOpen = false;
    m_speechEnd.reset();
    m_committing.clear();
    m_transcribing.clear();
    m_answered.clear();
    m_lastAnswered.reset();
}

std::optional<OpenAIRealtimeProvider::Span> OpenAIRealtimeProvider::answeredTurn(const QString &item)
{
    std::optional<Span> turn;
    if (m_transcribing.contains(item)) {
        turn = m_transcribing.take(item);
    } else if (m_answered.contains(item)) {
        // Another text of the same turn.
        return m_answered.value(item);
    } else if (!detectsTurns()) {
        // Every text of a model without turn detection answers a turn this client ended: the
        // earliest still awaited, else the last one answered.
        const auto earliest = std::min_element(m_transcribing.cbegin(), m_transcribing.cend(),
                                               [](const Span &a, const Span &b) { return a.start < b.start; });
        if (earliest == m_transcribing.cend())
            return m_lastAnswered;
        turn = *earliest;
        m_transcribing.erase(earliest);
    }
    if (turn) {
        if (!item.isEmpty())
            m_answered.insert(item, *turn);
        m_lastAnswered = turn;
    }
    return turn;
}

void OpenAIRealtimeProvider::handleError(const QJsonObject &event)
{
    const QJsonObject error = event.value(u"error"_s).toObject();
    const QJsonValue message = error.value(u"message"_s);
    const QJsonValue code = error.value(u"code"_s);
    const QString text = message.isString() ? message.toString() : u"Unknown error"_s;
    const QString logLine =
        logTag() + u"API error ["_s + (code.isString() ? code.toString() : u"unknown"_s) + u"]: "_s + text;
    // The answer to a turn ended on nothing new: there is nothing to await, and nothing to tell.
    if (code.toString() == u"input_audio_buffer_commit_empty"_s) {
        if (!m_committing.empty())
            m_committing.pop_front();
        Log::info(logLine);
        return;
    }
    const QPointer<OpenAIRealtimeProvider> self(this);
    reportServiceError(logLine, text);
    // A refused configuration (a retired shape, an unknown model, a setting the model does not
    // take) leaves a session that would transcribe nothing. Other errors before the service
    // accepted it (a passing overload) leave the session as it is.
    if (self && !m_configurationAccepted && !m_isIntentionalDisconnect && refusesConfiguration(error))
        endRefusedSession(text);
}

bool OpenAIRealtimeProvider::refusesConfiguration(const QJsonObject &error)
{
    // The service names the refused member ("session.audio.input.turn_detection") as "param".
    const QString param = error.value(u"param"_s).toString();
    const QString code = error.value(u"code"_s).toString();
    return param == u"session"_s || param.startsWith(u"session."_s) || code == u"model_not_found"_s ||
           code == u"beta_api_shape_disabled"_s;
}

void OpenAIRealtimeProvider::disconnect()
{
    m_isIntentionalDisconnect = true;
    m_pendingCommit.reset();
    forgetTurns();
    tearDown();
    setConnectionState(RealtimeConnectionState::disconnected);
    Log::info(logTag() + u"Disconnected"_s);
}
