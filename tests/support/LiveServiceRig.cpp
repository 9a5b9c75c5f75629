#include "LiveServiceRig.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "speech/live/AssemblyAIRealtimeProvider.h"
#include "speech/live/OpenAIRealtimeProvider.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebSocket>
#include <QtEndian>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace LiveServiceRig {

std::unique_ptr<WebSocketRealtimeProvider> makeProvider(Service service, const MockWebSocketServer &server,
                                                        double timeScale)
{
    std::unique_ptr<WebSocketRealtimeProvider> provider;
    if (service == Service::openai) {
        Settings::setValue(u"openaiBaseURL"_s, u"http://127.0.0.1:%1"_s.arg(server.port()));
        provider = std::make_unique<OpenAIRealtimeProvider>();
    } else {
        Settings::setValue(u"assemblyaiStreamingURL"_s, server.url().toString());
        provider = std::make_unique<AssemblyAIRealtimeProvider>();
    }
    provider->setTimeScaleForTesting(timeScale);
    return provider;
}

QJsonObject confirmation(Service service)
{
    if (service == Service::openai)
        return {{u"type"_s, u"session.created"_s}, {u"session"_s, QJsonObject{{u"type"_s, u"transcription"_s}}}};
    return {{u"type"_s, u"Begin"_s}, {u"id"_s, u"session-1"_s}};
}

namespace {

// What the service heard of the turn in progress on one connection.
struct Heard
{
    QByteArray samples; ///< only when the double transcribes
    int turn = 0;
    bool appended = false;
    bool speech = false;
    bool partialSent = false;
    int silentSamples = 0;
    /// Where the turn's speech began and ended, in samples of the connection's audio.
    qint64 speechFrom = 0;
    qint64 speechTo = 0;
};

// What one connection heard before the turn in progress.
struct Connection
{
    Heard turn;
    /// Samples received on the connection.
    qint64 received = 0;
    /// The session asked for the service's own turn detection.
    bool serverTurns = false;
};

qint64 milliseconds(qint64 samples, int rate)
{
    return samples * 1000 / rate;
}

// Whether 16-bit samples hold speech: louder than -40 dBFS.
bool holdsSpeech(const QByteArray &samples)
{
    const qsizetype count = samples.size() / 2;
    if (count == 0)
        return false;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double sample = qFromLittleEndian<qint16>(samples.constData() + 2 * i) / 32768.0;
        sum += sample * sample;
    }
    return std::sqrt(sum / double(count)) >= 0.01;
}

void serveOpenAI(MockWebSocketConnection &connection, const QJsonObject &event, Connection &heardOn,
                 const Transcript &transcript)
{
    Heard &heard = heardOn.turn;
    const QString type = event.value(u"type"_s).toString();
    const QString item = u"item_%1"_s.arg(heard.turn);
    if (type == u"session.update"_s) {
        const QJsonObject session = event.value(u"session"_s).toObject();
        heardOn.serverTurns =
            session[u"audio"_s][u"input"_s][u"turn_detection"_s][u"type"_s].toString() == u"server_vad"_s;
        if (session.value(u"type"_s).toString() == u"transcription"_s)
            connection.sendJson({{u"type"_s, u"session.updated"_s}, {u"session"_s, session}});
        else
            connection.sendJson({{u"type"_s, u"error"_s},
                                 {u"error"_s, QJsonObject{{u"type"_s, u"invalid_request_error"_s},
                                                          {u"code"_s, u"invalid_value"_s},
                                                          {u"message"_s, u"Invalid session type."_s}}}});
    } else if (type == u"input_audio_buffer.append"_s) {
        heard.appended = true;
        if (!transcript)
            return;
        const QByteArray samples = QByteArray::fromBase64(event.value(u"audio"_s).toString().toLatin1());
        const qint64 before = heardOn.received;
        heardOn.received += samples.size() / 2;
        heard.samples += samples;
        if (heardOn.serverTurns) {
            // Its own turn detection: a turn from the first speech to 0.5 s of silence after it,
            // each event timed in the session's audio (24 kHz).
            const bool speech = holdsSpeech(samples);
            if (speech && !heard.speech) {
                heard.speech = true;
                heard.speechFrom = before;
                connection.sendJson({{u"type"_s, u"input_audio_buffer.speech_started"_s},
                                     {u"item_id"_s, item},
                                     {u"audio_start_ms"_s, milliseconds(before, 24000)}});
            }
            if (speech)
                heard.speechTo = heardOn.received;
            heard.silentSamples = speech ? 0 : heard.silentSamples + int(samples.size() / 2);
            if (heard.speech && heard.silentSamples >= 12000) {
                connection.sendJson({{u"type"_s, u"input_audio_buffer.speech_stopped"_s},
                                     {u"item_id"_s, item},
                                     {u"audio_end_ms"_s, milliseconds(heard.speechTo, 24000)}});
                connection.sendJson({{u"type"_s, u"input_audio_buffer.committed"_s}, {u"item_id"_s, item}});
                connection.sendJson({{u"type"_s, u"conversation.item.input_audio_transcription.completed"_s},
                                     {u"item_id"_s, item},
                                     {u"transcript"_s, transcript(heard.turn, heard.samples)}});
                heard = Heard{{}, heard.turn + 1};
            }
            return;
        }
        if (!heard.partialSent && holdsSpeech(samples)) {
            heard.partialSent = true;
            connection.sendJson({{u"type"_s, u"conversation.item.input_audio_transcription.delta"_s},
                                 {u"item_id"_s, item},
                                 {u"delta"_s, transcript(heard.turn, heard.samples)}});
        }
    } else if (type == u"input_audio_buffer.commit"_s) {
        if (!heard.appended) {
            connection.sendJson({{u"type"_s, u"error"_s},
                                 {u"error"_s, QJsonObject{{u"type"_s, u"invalid_request_error"_s},
                                                          {u"code"_s, u"input_audio_buffer_commit_empty"_s},
                                                          {u"message"_s, u"Error committing input audio buffer: "
                                                                         u"the buffer is empty."_s}}}});
            return;
        }
        connection.sendJson({{u"type"_s, u"input_audio_buffer.committed"_s}, {u"item_id"_s, item}});
        connection.sendJson({{u"type"_s, u"conversation.item.input_audio_transcription.completed"_s},
                             {u"item_id"_s, item},
                             {u"transcript"_s, transcript ? transcript(heard.turn, heard.samples) : QString()}});
        heard = Heard{{}, heard.turn + 1};
    }
}

void serveAssemblyAI(MockWebSocketConnection &connection, const MockFrame &frame, Connection &heardOn,
                     const Transcript &transcript, bool wordTimes)
{
    Heard &heard = heardOn.turn;
    const auto endTurn = [&] {
        // Its words timed in the session's audio, or carrying no times.
        const QString text = transcript(heard.turn, heard.samples);
        QJsonObject word{{u"text"_s, text}};
        if (wordTimes) {
            word.insert(u"start"_s, milliseconds(heard.speechFrom, 16000));
            word.insert(u"end"_s, milliseconds(heard.speechTo, 16000));
        }
        connection.sendJson({{u"type"_s, u"Turn"_s},
                             {u"transcript"_s, text},
                             {u"end_of_turn"_s, true},
                             {u"turn_order"_s, heard.turn},
                             {u"words"_s, QJsonArray{word}}});
        heard = Heard{{}, heard.turn + 1};
    };
    if (frame.binary) {
        if (!transcript)
            return;
        const bool speech = holdsSpeech(frame.data);
        const qint64 before = heardOn.received;
        heardOn.received += frame.data.size() / 2;
        if (speech && !heard.speech)
            heard.speechFrom = before;
        if (speech)
            heard.speechTo = heardOn.received;
        heard.samples += frame.data;
        heard.speech = heard.speech || speech;
        heard.silentSamples = speech ? 0 : heard.silentSamples + int(frame.data.size() / 2);
        if (speech && !heard.partialSent) {
            heard.partialSent = true;
            connection.sendJson({{u"type"_s, u"Turn"_s},
                                 {u"transcript"_s, transcript(heard.turn, heard.samples)},
                                 {u"end_of_turn"_s, false},
                                 {u"turn_order"_s, heard.turn}});
        }
        if (heard.speech && heard.silentSamples >= 9600)
            endTurn();
        return;
    }
    if (frame.json().value(u"type"_s).toString() != u"Terminate"_s)
        return;
    if (transcript && heard.speech)
        endTurn();
    connection.sendJson({{u"type"_s, u"Termination"_s}, {u"audio_duration_seconds"_s, 1.0}});
}

} // namespace

void serveAsToday(MockWebSocketServer &server, Service service, int confirmDelayMs,
                  MockWebSocketServer::FrameScript then, Transcript transcript, bool wordTimes)
{
    auto heard = std::make_shared<QHash<MockWebSocketConnection *, Connection>>();
    server.setOnConnected([service, confirmDelayMs](MockWebSocketConnection &connection) {
        connection.sendJson(confirmation(service), confirmDelayMs);
    });
    server.setOnFrame(
        [service, then, transcript, wordTimes, heard](MockWebSocketConnection &connection, const MockFrame &frame) {
            if (service == Service::openai)
                serveOpenAI(connection, frame.json(), (*heard)[&connection], transcript);
            else
                serveAssemblyAI(connection, frame, (*heard)[&connection], transcript, wordTimes);
            if (then)
                then(connection, frame);
        });
}

int setupEvents(Service service)
{
    return service == Service::openai ? 2 : 1;
}

QString logTag(Service service)
{
    return service == Service::openai ? u"[RealtimeTranscription] "_s : u"[AssemblyAI] "_s;
}

QByteArray chunk(int samples, qint16 value)
{
    QByteArray bytes(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian(value, bytes.data() + 2 * i);
    return bytes;
}

QList<QByteArray> audioChunks(Service service, const MockWebSocketConnection &connection)
{
    if (service == Service::assemblyai)
        return connection.binaryFrames();
    QList<QByteArray> chunks;
    for (const QJsonObject &event : connection.jsonFrames())
        if (event.value(u"type"_s).toString() == u"input_audio_buffer.append"_s)
            chunks.append(QByteArray::fromBase64(event.value(u"audio"_s).toString().toLatin1()));
    return chunks;
}

QList<int> chunkSamples(Service service, const MockWebSocketConnection &connection)
{
    QList<int> counts;
    for (const QByteArray &audio : audioChunks(service, connection)) {
        const int samples = int(audio.size() / 2);
        counts.append(service == Service::openai ? samples * 2 / 3 : samples);
    }
    return counts;
}

QString stateName(RealtimeConnectionState state)
{
    switch (state) {
    case RealtimeConnectionState::disconnected:
        return u"disconnected"_s;
    case RealtimeConnectionState::connecting:
        return u"connecting"_s;
    case RealtimeConnectionState::connected:
        return u"connected"_s;
    case RealtimeConnectionState::reconnecting:
        return u"reconnecting"_s;
    }
    return {};
}

void recordStates(RealtimeTranscriptionProvider &provider, QStringList &states)
{
    QObject::connect(&provider, &RealtimeTranscriptionProvider::connectionStateChanged, &provider,
                     [&states](RealtimeConnectionState state) { states << stateName(state); });
}

QStringList logLines()
{
    QStringList lines;
    for (const QString &line : FileLogger::shared().readLog().split(u'\n', Qt::SkipEmptyParts))
        lines << line.mid(line.indexOf(u"] ["_s) + 2);
    return lines;
}

QStringList sessionLines(Service service)
{
    QStringList lines = logLines().filter(logTag(service));
    lines.removeIf([](const QString &line) {
        return line.contains(u"Sent session config"_s) || line.contains(u"WebSocket opened"_s) ||
               line.contains(u"now connected"_s);
    });
    return lines;
}

QStringList infoLines(Service service, const QStringList &messages)
{
    QStringList lines;
    for (const QString &message : messages)
        lines << u"[INFO] "_s + logTag(service) + message;
    return lines;
}

RecordedSession::RecordedSession(Service service, MockWebSocketServer &server) : m_service(service), m_server(server) {}

bool RecordedSession::open(const Options &options)
{
    m_provider = makeProvider(m_service, m_server, options.timeScale);
    recordStates(*m_provider, states);
    if (options.withCallbacks) {
        m_provider->setOnSegmentCompleted([this](const QString &text, double start, double end) {
            segments << text + u" @ "_s + QString::number(start);
            spoken << QString::number(start) + u"-"_s + QString::number(end);
        });
        m_provider->setOnError([this](const QString &message) { errors << message; });
    }
    serveAsToday(m_server, m_service);
    RealtimeTranscriptionProvider::ElapsedTimeProvider elapsed;
    if (options.withClock)
        elapsed = [this] { return clock; };
    m_provider->connect(u"sk-recorded"_s, options.language, elapsed);
    // Counts what the provider's socket receives, after the provider handled it.
    auto *socket = m_provider->findChild<QWebSocket *>();
    if (!socket)
        return false;
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this] { ++m_received; });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this] { ++m_received; });
    if (!m_server.waitForConnections(1))
        return false;
    m_connection = m_server.lastConnection();
    // Set up once the service sent all it sends before the test's events.
    m_handled = setupEvents(m_service);
    if (!QTest::qWaitFor([this] {
            return m_received >= m_handled && m_provider->connectionState() == RealtimeConnectionState::connected;
        }))
        return false;
    QObject::connect(m_provider.get(), &RealtimeTranscriptionProvider::currentTextChanged, this,
                     [this](const QString &text) { texts << text; });
    return true;
}

bool RecordedSession::play(const QJsonObject &event, double at, bool binary)
{
    clock = at;
    const QByteArray json = QJsonDocument(event).toJson(QJsonDocument::Compact);
    if (binary)
        m_connection->sendBinary(json);
    else
        m_connection->sendText(QString::fromUtf8(json));
    return waitHandled();
}

bool RecordedSession::play(const ServiceEvents &events)
{
    for (const ServiceEvent &event : events)
        if (!play(event.event, event.clock))
            return false;
    return true;
}

bool RecordedSession::playText(const QString &message)
{
    m_connection->sendText(message);
    return waitHandled();
}

bool RecordedSession::waitHandled()
{
    ++m_handled;
    return QTest::qWaitFor([this] { return m_received >= m_handled; }, 5000);
}

} // namespace LiveServiceRig
