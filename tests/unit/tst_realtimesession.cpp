#include "LiveServiceRig.h"
#include "MockWebSocketServer.h"
#include "QuietRelay.h"
#include "ServiceDoubles.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QWebSocket>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace LiveServiceRig;

namespace {

const QString key = u"sk-live-secret"_s;

enum class Failure { refused, rejected, droppedAtHandshake, droppedBeforeConfirmation, closedWithCode };

QString addressSetting(Service service)
{
    return service == Service::openai ? u"openaiBaseURL"_s : u"assemblyaiStreamingURL"_s;
}

QStringList repeated(const QString &text, int times)
{
    QStringList list;
    for (int i = 0; i < times; ++i)
        list << text;
    return list;
}

} // namespace

Q_DECLARE_METATYPE(LiveServiceRig::Service)
Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(RealtimeConnectionState)

/// What both live services share: the session's states, the audio queue and its replay, the
/// reconnection policy, the keepalive, the handshake bound and closing. Through a loopback mock.
class TestRealtimeSession : public QObject
{
    Q_OBJECT
    MockWebSocketServer m_server;
    std::unique_ptr<WebSocketRealtimeProvider> m_provider;
    QStringList m_states;

    WebSocketRealtimeProvider &open(Service service, double timeScale = 0.05)
    {
        m_provider = makeProvider(service, m_server, timeScale);
        recordStates(*m_provider, m_states);
        m_provider->connect(key, u"en-US"_s, [] { return 0.0; });
        return *m_provider;
    }

    void confirmEachConnection(Service service, int delayMs = 0) { serveAsToday(m_server, service, delayMs); }

    static QStringList linesWith(const QString &part) { return logLines().filter(part); }

    /// Connects a provider of the service through `relay`, with the silence bound `bound` and
    /// every other wait scaled by `timeScale`, on `clock`; until `scope` goes, `silentAtTheLoss`
    /// takes silentSince() as the connection is first lost. Returns once it is connected.
    void openThrough(QuietRelay &relay, Service service, double timeScale,
                     WebSocketRealtimeProvider::SilenceBound bound, const double &clock,
                     std::optional<double> &silentAtTheLoss, QObject &scope)
    {
        m_provider = makeProvider(service, m_server, timeScale);
        // The service's address, through the relay.
        Settings::setValue(addressSetting(service), relay.url(u"http"_s).toString());
        m_provider->setSilenceBoundForTesting(bound);
        recordStates(*m_provider, m_states);
        connect(m_provider.get(), &RealtimeTranscriptionProvider::connectionStateChanged, &scope,
                [this, &silentAtTheLoss](RealtimeConnectionState state) {
                    if (state == RealtimeConnectionState::reconnecting && !silentAtTheLoss)
                        silentAtTheLoss = m_provider->silentSince();
                });
        m_provider->connect(key, u"en-US"_s, [&clock] { return clock; });
        QTRY_COMPARE(m_provider->connectionState(), RealtimeConnectionState::connected);
    }

    static void addServiceRows()
    {
        QTest::addColumn<Service>("service");
        QTest::newRow("OpenAI") << Service::openai;
        QTest::newRow("AssemblyAI") << Service::assemblyai;
    }

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void init()
    {
        m_server.reset();
        m_states.clear();
        FileLogger::shared().clearLog();
    }

    void cleanup()
    {
        if (m_provider)
            m_provider->disconnect();
        m_provider.reset();
    }

    void handshake_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QVariant>("speechModel"); // "assemblyaiSpeechModel"; invalid: none stored
        const QByteArray openAIPath = "/v1/realtime?intent=transcription";
        const QByteArray assemblyAIPath = "/v3/ws?sample_rate=16000&encoding=pcm_s16le&speech_model=";
        const QVariant none;
        QTest::newRow("OpenAI opens its realtime path with the bearer key only")
            << Service::openai << u"http://127.0.0.1:%1"_s << openAIPath << "Bearer " + key.toUtf8() << none;
        QTest::newRow("OpenAI keeps the path of a base address")
            << Service::openai << u"http://127.0.0.1:%1/proxy/"_s << "/proxy" + openAIPath << "Bearer " + key.toUtf8()
            << none;
        QTest::newRow("OpenAI takes a ws base address as it is")
            << Service::openai << u"ws://127.0.0.1:%1"_s << openAIPath << "Bearer " + key.toUtf8() << none;
        QTest::newRow("AssemblyAI opens its streaming path with the bare key and the English model")
            << Service::assemblyai << u"ws://127.0.0.1:%1"_s << assemblyAIPath + "universal-streaming-english"
            << key.toUtf8() << none;
        QTest::newRow("AssemblyAI turns an http base address into ws")
            << Service::assemblyai << u"http://127.0.0.1:%1"_s << assemblyAIPath + "universal-streaming-english"
            << key.toUtf8() << none;
        QTest::newRow("AssemblyAI asks for the chosen model")
            << Service::assemblyai << u"ws://127.0.0.1:%1"_s << assemblyAIPath + "universal-streaming-multilingual"
            << key.toUtf8() << QVariant(u"universal-streaming-multilingual"_s);
        QTest::newRow("AssemblyAI with a blank setting asks for the English model")
            << Service::assemblyai << u"ws://127.0.0.1:%1"_s << assemblyAIPath + "universal-streaming-english"
            << key.toUtf8() << QVariant(u" "_s);
        QTest::newRow("AssemblyAI sends a model name with & or blanks encoded, as one parameter")
            << Service::assemblyai << u"ws://127.0.0.1:%1"_s << assemblyAIPath + "a%26b%20c" << key.toUtf8()
            << QVariant(u"a&b c"_s);
    }

    void handshake()
    {
        QFETCH(Service, service);
        QFETCH(QString, base);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, authorization);
        QFETCH(QVariant, speechModel);
        if (speechModel.isValid())
            Settings::setValue(u"assemblyaiSpeechModel"_s, speechModel);
        const auto forget = qScopeGuard([] { Settings::remove(u"assemblyaiSpeechModel"_s); });
        m_provider = makeProvider(service, m_server);
        Settings::setValue(addressSetting(service), base.arg(m_server.port()));
        m_provider->connect(key, u"auto"_s, {});
        QCOMPARE(m_provider->connectionState(), RealtimeConnectionState::connecting);

        QVERIFY(m_server.waitForConnections(1));
        const MockRequest request = m_server.handshakes().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, path);
        QCOMPARE(request.header("Authorization"), authorization);
        QVERIFY(!request.hasHeader("OpenAI-Beta"));
        QTRY_VERIFY(!linesWith(u"WebSocket opened, awaiting"_s).isEmpty());
        // The key travels in the handshake only.
        QVERIFY(!FileLogger::shared().readLog().contains(key));
    }

    void unusableAddress_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<QString>("address");
        QTest::newRow("OpenAI with an ftp address") << Service::openai << u"ftp://127.0.0.1/"_s;
        QTest::newRow("OpenAI with an address without a host") << Service::openai << u"http://"_s;
        QTest::newRow("AssemblyAI with a file address") << Service::assemblyai << u"file:///tmp/stream"_s;
    }

    void unusableAddress()
    {
        QFETCH(Service, service);
        QFETCH(QString, address);
        m_provider = makeProvider(service, m_server);
        Settings::setValue(addressSetting(service), address);
        recordStates(*m_provider, m_states);
        m_provider->connect(key, u"auto"_s, {});

        QCOMPARE(m_states, (QStringList{u"connecting"_s, u"disconnected"_s}));
        QCOMPARE(linesWith(u"Invalid WebSocket URL"_s),
                 QStringList{u"[ERROR] "_s + logTag(service) + u"Invalid WebSocket URL"_s});
        QTest::qWait(100);
        QVERIFY(m_server.handshakes().isEmpty());
    }

    void audioWaitsForConfirmation_data() { addServiceRows(); }

    void audioWaitsForConfirmation()
    {
        QFETCH(Service, service);
        confirmEachConnection(service, 150);
        WebSocketRealtimeProvider &provider = open(service);
        provider.sendAudio(chunk(2));
        provider.sendAudio(QByteArray()); // ignored
        provider.sendAudio(chunk(4));
        provider.sendAudio(chunk(6));
        QVERIFY(m_server.waitForConnections(1));
        MockWebSocketConnection *connection = m_server.lastConnection();
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        provider.sendAudio(chunk(8));
        provider.sendAudio(chunk(10));

        // Queued chunks first, in order, then the live ones.
        QTRY_COMPARE(chunkSamples(service, *connection), (QList<int>{2, 4, 6, 8, 10}));
        QCOMPARE(linesWith(u"Replaying"_s),
                 QStringList{u"[INFO] "_s + logTag(service) + u"Replaying 3 buffered audio chunks"_s});
        if (service == Service::openai)
            QCOMPARE(connection->jsonFrames().first().value(u"type"_s).toString(), u"session.update"_s);
        else
            QVERIFY(connection->jsonFrames().isEmpty());

        // A further confirmation changes nothing.
        connection->sendJson(confirmation(service));
        QTest::qWait(100);
        QCOMPARE(m_states, (QStringList{u"connecting"_s, u"connected"_s}));
        QCOMPARE(linesWith(u"now connected"_s).size(), 1);
        QCOMPARE(chunkSamples(service, *connection).size(), 5);
    }

    void queueKeepsTheNewest470_data() { addServiceRows(); }

    void queueKeepsTheNewest470()
    {
        QFETCH(Service, service);
        confirmEachConnection(service, 50);
        WebSocketRealtimeProvider &provider = open(service);
        QList<int> newest;
        for (int i = 1; i <= 500; ++i) {
            provider.sendAudio(chunk(2 * i));
            if (i > 30)
                newest << 2 * i;
        }
        QVERIFY(m_server.waitForConnections(1));
        QTRY_COMPARE_WITH_TIMEOUT(chunkSamples(service, *m_server.lastConnection()), newest, 10000);
        QCOMPARE(linesWith(u"Replaying"_s),
                 QStringList{u"[INFO] "_s + logTag(service) + u"Replaying 470 buffered audio chunks"_s});
    }

    void secondConnectKeepsTheFirstSession_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<RealtimeConnectionState>("state");
        for (const Service service : {Service::openai, Service::assemblyai}) {
            const char *name = service == Service::openai ? "OpenAI" : "AssemblyAI";
            QTest::addRow("%s, while connecting", name) << service << RealtimeConnectionState::connecting;
            QTest::addRow("%s, while connected", name) << service << RealtimeConnectionState::connected;
            QTest::addRow("%s, while reconnecting", name) << service << RealtimeConnectionState::reconnecting;
        }
    }

    void secondConnectKeepsTheFirstSession()
    {
        QFETCH(Service, service);
        QFETCH(RealtimeConnectionState, state);
        if (state == RealtimeConnectionState::connecting)
            m_server.setDefaultHandshake(MockHandshake::hold());
        else if (state == RealtimeConnectionState::connected)
            confirmEachConnection(service);
        else
            m_server.setDefaultHandshake(MockHandshake::reject(503));
        WebSocketRealtimeProvider &provider = open(service, 1);
        QVERIFY(m_server.waitForHandshakes(1));
        QTRY_COMPARE(provider.connectionState(), state);
        QCOMPARE(m_server.handshakes().size(), 1);

        provider.connect(u"sk-other"_s, u"zh"_s, [] { return 99.0; });
        QCOMPARE(provider.connectionState(), state);
        QCOMPARE(linesWith(u"Already connected"_s),
                 QStringList{u"[INFO] "_s + logTag(service) + u"Already connected or connecting, skipping"_s});
        QVERIFY(linesWith(u"Language 'zh'"_s).isEmpty());

        if (state == RealtimeConnectionState::reconnecting)
            QVERIFY(m_server.waitForHandshakes(2)); // the attempt after the 1 s delay
        else
            QTest::qWait(100);
        for (const MockRequest &request : m_server.handshakes())
            QVERIFY2(request.header("Authorization").endsWith(key.toUtf8()), request.header("Authorization"));
        if (state != RealtimeConnectionState::reconnecting)
            QCOMPARE(m_server.handshakes().size(), 1);
    }

    void reconnectionGivesUpAfterThreeAttempts_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("reason");
        for (const Service service : {Service::openai, Service::assemblyai}) {
            const char *name = service == Service::openai ? "OpenAI" : "AssemblyAI";
            QTest::addRow("%s, connection refused", name) << service << Failure::refused << u"refused"_s;
            QTest::addRow("%s, handshake rejected with 401", name) << service << Failure::rejected << u"401"_s;
            QTest::addRow("%s, cut during the handshake", name) << service << Failure::droppedAtHandshake << QString();
            QTest::addRow("%s, cut before the confirmation", name)
                << service << Failure::droppedBeforeConfirmation << QString();
            // OpenAI's own codes (4000 and up) refuse the session: refusedSessionsAreNotRetried.
            if (service == Service::openai)
                QTest::addRow("%s, closed with code 1011 by the service", name)
                    << service << Failure::closedWithCode << u"(code 1011): server error"_s;
            else
                QTest::addRow("%s, closed with code 4001 by the service", name)
                    << service << Failure::closedWithCode << u"(code 4001): server error"_s;
        }
    }

    void reconnectionGivesUpAfterThreeAttempts()
    {
        QFETCH(Service, service);
        QFETCH(Failure, failure);
        QFETCH(QString, reason);
        switch (failure) {
        case Failure::refused:
            m_server.setRefusing(true);
            break;
        case Failure::rejected:
            m_server.setDefaultHandshake(MockHandshake::reject(401, "{\"error\":\"bad key\"}"));
            break;
        case Failure::droppedAtHandshake:
            m_server.setDefaultHandshake(MockHandshake::drop());
            break;
        case Failure::droppedBeforeConfirmation:
            m_server.setOnConnected([](MockWebSocketConnection &connection) { connection.drop(10); });
            break;
        case Failure::closedWithCode:
            m_server.setOnConnected([service](MockWebSocketConnection &connection) {
                connection.close(service == Service::openai ? 1011 : 4001, u"server error"_s, 10);
            });
            break;
        }
        WebSocketRealtimeProvider &provider = open(service);
        QTRY_COMPARE_WITH_TIMEOUT(provider.connectionState(), RealtimeConnectionState::disconnected, 15000);

        // Never disconnected between the attempts, each loss counted once.
        QCOMPARE(m_states,
                 QStringList{u"connecting"_s} + repeated(u"reconnecting"_s, 6) + QStringList{u"disconnected"_s});
        const QString tag = logTag(service);
        QCOMPARE(linesWith(u"Reconnecting in"_s),
                 (QStringList{u"[INFO] "_s + tag + u"Reconnecting in 1.0s (attempt 1/3)"_s,
                              u"[INFO] "_s + tag + u"Reconnecting in 2.0s (attempt 2/3)"_s,
                              u"[INFO] "_s + tag + u"Reconnecting in 4.0s (attempt 3/3)"_s}));
        const QStringList receiveErrors = linesWith(u"Receive error: "_s);
        QCOMPARE(receiveErrors.size(), 4);
        for (const QString &line : receiveErrors) {
            QVERIFY2(line.startsWith(u"[ERROR] "_s + tag + u"Receive error: "_s), qPrintable(line));
            QVERIFY2(line.contains(reason, Qt::CaseInsensitive), qPrintable(line));
        }
        QCOMPARE(linesWith(u"Max reconnect"_s),
                 QStringList{u"[ERROR] "_s + tag + u"Max reconnect attempts (3) reached, giving up"_s});
        QCOMPARE(m_server.handshakes().size(), failure == Failure::refused ? 0 : 4);
        QTest::qWait(200);
        QCOMPARE(m_states.size(), 8);

        // Audio sent after giving up waits for the next session, which may be opened again.
        provider.sendAudio(chunk(6));
        m_server.reset();
        confirmEachConnection(service);
        provider.connect(key, u"auto"_s, {});
        QVERIFY(m_server.waitForConnections(1));
        QTRY_COMPARE(chunkSamples(service, *m_server.lastConnection()), QList<int>{6});
    }

    void theServicesAsTheyAnswerTodayConfirm_data() { addServiceRows(); }

    void theServicesAsTheyAnswerTodayConfirm()
    {
        // The mock refuses what the services refuse today (the beta shape, a stream without a
        // model): the session comes up at once, with nothing to retry.
        QFETCH(Service, service);
        serveAsToday(m_server, service);
        WebSocketRealtimeProvider &provider = open(service);
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        provider.sendAudio(chunk(4));
        QTRY_COMPARE(chunkSamples(service, *m_server.lastConnection()), QList<int>{4});
        QTest::qWait(100);
        QCOMPARE(m_states, (QStringList{u"connecting"_s, u"connected"_s}));
        QCOMPARE(m_server.handshakes().size(), 1);
        QVERIFY(linesWith(u"[ERROR]"_s).isEmpty());
    }

    void refusedSessionsAreNotRetried_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("message"); // to onError and the log
        QTest::newRow("an error and a close with 4000 before anything is confirmed")
            << u"beta"_s << QStringList{u"connecting"_s, u"disconnected"_s}
            << ServiceDoubles::betaShapeError()[u"error"_s][u"message"_s].toString();
        QTest::newRow("a close with a code of the service's own and no error")
            << u"close4003"_s << QStringList{u"connecting"_s, u"disconnected"_s} << u"insufficient_quota"_s;
        QTest::newRow("a close of the service's own after session.created, before it accepted the configuration")
            << u"closeAfterConfirmation"_s << QStringList{u"connecting"_s, u"connected"_s, u"disconnected"_s}
            << u"session_expired"_s;
        QTest::newRow("an error before the configuration was accepted (an unknown model)")
            << u"unknownModel"_s << QStringList{u"connecting"_s, u"connected"_s, u"disconnected"_s}
            << u"The model 'gpt-gone-transcribe' does not exist."_s;
    }

    void refusedSessionsAreNotRetried()
    {
        QFETCH(QString, refusal);
        QFETCH(QStringList, states);
        QFETCH(QString, message);
        m_server.setOnConnected([refusal](MockWebSocketConnection &connection) {
            if (refusal == u"beta"_s) {
                connection.sendJson(ServiceDoubles::betaShapeError());
                connection.close(4000, u"beta_api_shape_disabled"_s);
            } else if (refusal == u"close4003"_s) {
                connection.close(4003, u"insufficient_quota"_s, 10);
            } else if (refusal == u"closeAfterConfirmation"_s) {
                connection.sendJson(confirmation(Service::openai));
                connection.close(4003, u"session_expired"_s, 50);
            } else {
                connection.sendJson(confirmation(Service::openai));
                connection.sendJson({{u"type"_s, u"error"_s},
                                     {u"error"_s, QJsonObject{{u"code"_s, u"model_not_found"_s},
                                                              {u"message"_s, u"The model 'gpt-gone-transcribe' does "
                                                                             u"not exist."_s}}}});
            }
        });
        QStringList errors;
        WebSocketRealtimeProvider &provider = open(Service::openai);
        provider.setOnError([&errors](const QString &text) { errors << text; });
        provider.sendAudio(chunk(2));
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::disconnected);
        QTest::qWait(200); // longer than the first reconnection delay at this scale

        QCOMPARE(m_states, states);
        QCOMPARE(errors, QStringList{message});
        QCOMPARE(m_server.handshakes().size(), 1);
        QVERIFY(linesWith(u"Reconnecting"_s).isEmpty());
        QCOMPARE(linesWith(u"refused the session"_s),
                 QStringList{u"[ERROR] [RealtimeTranscription] The service refused the session, not reconnecting: "_s +
                             message});
        // Closed by the app where the service left the socket open.
        QVERIFY(m_server.lastConnection()->waitForClosed());
        // The session may be opened again.
        m_server.reset();
        confirmEachConnection(Service::openai);
        provider.connect(key, u"auto"_s, {});
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::connected);
    }

    void aRunningSessionIsNotRefusedByWhatMayPass_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<int>("handshakes");
        QTest::newRow("a close with a code of the service's own in the middle of a session is a lost connection")
            << u"close4003"_s << QStringList{} << 2;
        QTest::newRow("an error between session.created and session.updated that refuses no configuration")
            << u"overloaded"_s << QStringList{u"The server is overloaded."_s} << 1;
    }

    void aRunningSessionIsNotRefusedByWhatMayPass()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, errors);
        QFETCH(int, handshakes);
        confirmEachConnection(Service::openai);
        if (script == u"overloaded"_s) {
            // Before its answer to the configuration.
            m_server.setOnConnected([](MockWebSocketConnection &connection) {
                connection.sendJson(confirmation(Service::openai));
                connection.sendJson({{u"type"_s, u"error"_s},
                                     {u"error"_s, QJsonObject{{u"type"_s, u"server_error"_s},
                                                              {u"code"_s, u"server_overloaded"_s},
                                                              {u"message"_s, u"The server is overloaded."_s}}}});
            });
        }
        QStringList reported;
        WebSocketRealtimeProvider &provider = open(Service::openai);
        provider.setOnError([&reported](const QString &text) { reported << text; });
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        QVERIFY(m_server.lastConnection()->waitForFrames(1)); // its session.update, answered
        provider.sendAudio(chunk(4));
        QTRY_COMPARE(chunkSamples(Service::openai, *m_server.lastConnection()), QList<int>{4});
        if (script == u"close4003"_s) {
            m_server.lastConnection()->close(4003, u"session_expired"_s);
            QVERIFY(m_server.waitForConnections(2));
            QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        }
        QTest::qWait(100);
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        QCOMPARE(reported, errors);
        QCOMPARE(m_server.handshakes().size(), handshakes);
        QVERIFY(linesWith(u"refused the session"_s).isEmpty());
        provider.disconnect();
    }

    /// Serves sessions as the service does today, each dropped `lifeMs` after it was set up.
    void dropEachSessionAfter(Service service, int lifeMs)
    {
        serveAsToday(m_server, service, 0, [lifeMs](MockWebSocketConnection &connection, const MockFrame &frame) {
            if (frame.json().value(u"type"_s).toString() == u"session.update"_s)
                connection.drop(lifeMs);
        });
        if (service == Service::assemblyai)
            m_server.setOnConnected([lifeMs](MockWebSocketConnection &connection) {
                connection.sendJson(confirmation(Service::assemblyai));
                connection.drop(lifeMs);
            });
    }

    /// Feeds 50 ms of audio every 50 ms, as a meeting does, while it lives.
    static std::unique_ptr<QTimer> feedAudio(WebSocketRealtimeProvider &provider)
    {
        auto timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, &provider, [&provider] { provider.sendAudio(chunk(800)); });
        timer->start(50);
        return timer;
    }

    void aServiceThatLetsEverySessionGoSoonIsGivenUp_data() { addServiceRows(); }

    void aServiceThatLetsEverySessionGoSoonIsGivenUp()
    {
        // Each session confirmed, carrying audio, and gone before it has worked for long (an
        // exhausted account, a service in trouble): the audio does not give the attempts back.
        QFETCH(Service, service);
        dropEachSessionAfter(service, 300);
        WebSocketRealtimeProvider &provider = open(service);
        const std::unique_ptr<QTimer> audio = feedAudio(provider);
        QTRY_COMPARE_WITH_TIMEOUT(provider.connectionState(), RealtimeConnectionState::disconnected, 15000);
        QVERIFY(!chunkSamples(service, *m_server.connections().first()).isEmpty());
        QTest::qWait(1000);
        QCOMPARE(m_server.handshakes().size(), 4);
        QCOMPARE(linesWith(u"Reconnecting in"_s),
                 (QStringList{u"[INFO] "_s + logTag(service) + u"Reconnecting in 1.0s (attempt 1/3)"_s,
                              u"[INFO] "_s + logTag(service) + u"Reconnecting in 2.0s (attempt 2/3)"_s,
                              u"[INFO] "_s + logTag(service) + u"Reconnecting in 4.0s (attempt 3/3)"_s}));
        QCOMPARE(linesWith(u"Max reconnect"_s).size(), 1);
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::disconnected);
    }

    void aSessionThatWorkedGetsTheAttemptsBack_data() { addServiceRows(); }

    void aSessionThatWorkedGetsTheAttemptsBack()
    {
        // Sessions that end after a while, as sessions with a length limit do, are reconnected
        // each time with the full attempts.
        QFETCH(Service, service);
        const double scale = 0.02;
        const int life = int(WebSocketRealtimeProvider::workingSessionSeconds * 1000 * scale) + 400;
        dropEachSessionAfter(service, life);
        WebSocketRealtimeProvider &provider = open(service, scale);
        QSignalSpy working(&provider, &RealtimeTranscriptionProvider::sessionWorking);
        const std::unique_ptr<QTimer> audio = feedAudio(provider);
        QVERIFY(m_server.waitForConnections(5, 20000));
        QCOMPARE(linesWith(u"Reconnecting in"_s).mid(0, 4),
                 repeated(u"[INFO] "_s + logTag(service) + u"Reconnecting in 1.0s (attempt 1/3)"_s, 4));
        QVERIFY(linesWith(u"Max reconnect"_s).isEmpty());
        QVERIFY(working.size() >= 4);
        // Audio of each outage waits for the next session, in order.
        for (qsizetype i = 0; i < 4; ++i)
            QVERIFY(!chunkSamples(service, *m_server.connections().at(i)).isEmpty());
    }

    void reconnectionWaitsOneTwoAndFourSeconds()
    {
        m_server.setDefaultHandshake(MockHandshake::reject(503));
        QElapsedTimer clock;
        QList<qint64> arrivals;
        QObject scope;
        connect(&m_server, &MockWebSocketServer::handshakeReceived, &scope,
                [&](const MockRequest &) { arrivals << clock.elapsed(); });
        clock.start();
        WebSocketRealtimeProvider &provider = open(Service::assemblyai, 1);
        QTRY_COMPARE_WITH_TIMEOUT(provider.connectionState(), RealtimeConnectionState::disconnected, 20000);
        QCOMPARE(arrivals.size(), 4);
        // Lower bounds only: a slow machine may wait longer, never shorter.
        const QList<qint64> least{950, 1900, 3800};
        for (int i = 0; i < 3; ++i)
            QVERIFY2(arrivals[i + 1] - arrivals[i] >= least[i],
                     qPrintable(u"wait %1: %2 ms"_s.arg(i + 1).arg(arrivals[i + 1] - arrivals[i])));
    }

    void keepalivePingsTheOpenSocket_data() { addServiceRows(); }

    void keepalivePingsTheOpenSocket()
    {
        QFETCH(Service, service);
        confirmEachConnection(service);
        WebSocketRealtimeProvider &provider = open(service); // a ping every 1.5 s
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        auto *socket = provider.findChild<QWebSocket *>();
        QVERIFY(socket);
        QSignalSpy pongs(socket, &QWebSocket::pong);
        QTRY_VERIFY_WITH_TIMEOUT(pongs.count() >= 2, 15000);
        QVERIFY(linesWith(u"Ping failed"_s).isEmpty());
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::connected);
    }

    void aConnectionThatGoesQuietIsLost_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<bool>("quiet"); // the network goes quiet; else the service only says nothing
        for (const auto &[service, name] :
             {std::pair{Service::openai, "OpenAI"}, {Service::assemblyai, "AssemblyAI"}}) {
            QTest::addRow("%s, the network goes quiet while audio flows: pinged, then lost and tried again", name)
                << service << true;
            QTest::addRow("%s, a service that says nothing but answers a ping stays", name) << service << false;
        }
    }

    // A connection that stays open, takes every send and gives nothing back (a network gone
    // without a reset) is lost once the service has given no sign of life for the silence
    // bound, as a dropped one is: reconnection is tried, and the audio sent since its last sign
    // of life is said to be unanswered.
    void aConnectionThatGoesQuietIsLost()
    {
        QFETCH(Service, service);
        QFETCH(bool, quiet);
        QuietRelay relay(m_server.port());
        double sent = 0; // seconds of audio: the provider's clock
        std::optional<double> silentAtTheLoss;
        QObject scope;
        confirmEachConnection(service);
        openThrough(relay, service, 0.05, {500ms, 1500ms}, sent, silentAtTheLoss, scope);
        if (QTest::currentTestFailed())
            return;
        QTimer audio;
        connect(&audio, &QTimer::timeout, &scope, [this, &sent] {
            sent += 0.05;
            m_provider->sendAudio(chunk(800));
        });
        audio.start(50);
        // Long enough to be pinged for a sign of life at least once.
        QTest::qWait(800);
        const double quietFrom = sent;
        if (quiet)
            relay.goQuiet();
        const QString tag = logTag(service);
        const QString lost = u"[ERROR] "_s + tag + u"Receive error: The service has not answered for 1.5s"_s;
        if (!quiet) {
            QTest::qWait(3000);
            QCOMPARE(m_states, (QStringList{u"connecting"_s, u"connected"_s}));
            QVERIFY(!linesWith(u"pinging the service"_s).isEmpty());
            QVERIFY(!logLines().contains(lost));
            QCOMPARE(m_provider->silentSince(), std::optional<double>());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_states.contains(u"reconnecting"_s), 15000);
        const QStringList lines = logLines();
        const qsizetype loss = lines.indexOf(lost);
        QVERIFY2(loss > 0, qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.at(loss - 1), u"[DEBUG] "_s + tag + u"No answer for 0.5s, pinging the service"_s);
        QCOMPARE(lines.value(loss + 1), u"[INFO] "_s + tag + u"Reconnecting in 1.0s (attempt 1/3)"_s);
        // What went out after the service's last sign of life, which came before the quiet.
        QVERIFY(silentAtTheLoss);
        QVERIFY2(*silentAtTheLoss <= quietFrom + 0.05, qPrintable(QString::number(*silentAtTheLoss)));
        // Tried again, through the quiet network.
        QTRY_COMPARE(relay.webSocketConnections(), 2);
        QCOMPARE(m_provider->silentSince(), std::optional<double>());
    }

    void aLatePongVouchesOnlyForWhatWentOutBeforeItsPing_data() { addServiceRows(); }

    // The answer to a ping tells that the service had what went out before that ping, nothing
    // more. Held up by a quiet network, a pong comes back after more audio went out; when the
    // network goes quiet again, that audio is still owed, and the loss says so.
    void aLatePongVouchesOnlyForWhatWentOutBeforeItsPing()
    {
        QFETCH(Service, service);
        QuietRelay relay(m_server.port());
        double clock = 0;
        std::optional<double> silentAtTheLoss;
        QObject scope;
        // A service that confirms each session and says nothing more: only a pong answers.
        m_server.setOnConnected(
            [service](MockWebSocketConnection &connection) { connection.sendJson(confirmation(service)); });
        // No keepalive ping within the test: every ping is one the silence asks for.
        openThrough(relay, service, 1, {500ms, 2000ms}, clock, silentAtTheLoss, scope);
        if (QTest::currentTestFailed())
            return;
        auto *socket = m_provider->findChild<QWebSocket *>();
        QVERIFY(socket);

        relay.goQuiet();
        // Audio that goes unanswered, until the service is pinged for a sign of life.
        const qsizetype pinged = linesWith(u"pinging the service"_s).size();
        clock = 1;
        m_provider->sendAudio(chunk(1600)); // from 0.9 s
        QTRY_VERIFY(linesWith(u"pinging the service"_s).size() > pinged);
        // Audio after the ping; then both get through, the pong comes back and the network goes
        // quiet again at once.
        clock = 2;
        m_provider->sendAudio(chunk(1600)); // from 1.9 s
        connect(socket, &QWebSocket::pong, &relay, [&relay] { relay.goQuiet(); });
        relay.passAgain();
        QTRY_VERIFY_WITH_TIMEOUT(silentAtTheLoss.has_value(), 15000);
        QCOMPARE(*silentAtTheLoss, 1.9);
    }

    void unansweredHandshakeIsBounded_data() { addServiceRows(); }

    void unansweredHandshakeIsBounded()
    {
        QFETCH(Service, service);
        m_server.setDefaultHandshake(MockHandshake::hold());
        WebSocketRealtimeProvider &provider = open(service); // ping after 1.5 s, time-out after 3 s
        QTRY_VERIFY_WITH_TIMEOUT(!linesWith(u"timed out"_s).isEmpty(), 15000);
        const QString tag = logTag(service);
        const QStringList lines = logLines();
        const qsizetype ping = lines.indexOf(u"[ERROR] "_s + tag + u"Ping failed: the WebSocket is not open"_s);
        const qsizetype timeout =
            lines.indexOf(u"[ERROR] "_s + tag + u"Receive error: The WebSocket handshake timed out"_s);
        QVERIFY2(ping >= 0 && timeout > ping, qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.value(timeout + 1), u"[INFO] "_s + tag + u"Reconnecting in 1.0s (attempt 1/3)"_s);
        QVERIFY(m_server.waitForHandshakes(2));
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::reconnecting);
    }

    void disconnectClosesTheSession_data() { addServiceRows(); }

    void disconnectClosesTheSession()
    {
        QFETCH(Service, service);
        confirmEachConnection(service);
        WebSocketRealtimeProvider &provider = open(service, 1);
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        provider.sendAudio(chunk(2));
        MockWebSocketConnection *connection = m_server.lastConnection();
        QTRY_COMPARE(chunkSamples(service, *connection).size(), 1);
        const qsizetype textFrames = connection->jsonFrames().size();

        provider.disconnect();
        const QString tag = logTag(service);
        if (service == Service::openai) {
            // At once, and nothing is sent before the close frame.
            QCOMPARE(provider.connectionState(), RealtimeConnectionState::disconnected);
            QVERIFY(connection->waitForClosed());
            QCOMPARE(connection->jsonFrames().size(), textFrames);
        } else {
            // The service is asked to end the session, which ends here shortly after.
            QCOMPARE(provider.connectionState(), RealtimeConnectionState::connected);
            QVERIFY(connection->waitForClosed());
            const QList<QJsonObject> terminate{QJsonObject{{u"type"_s, u"Terminate"_s}}};
            QCOMPARE(connection->jsonFrames().mid(textFrames), terminate);
            QCOMPARE(connection->frames().last().data, QByteArray(R"({"type":"Terminate"})"));
            QVERIFY(linesWith(u"Sent Terminate"_s).contains(u"[INFO] "_s + tag + u"Sent Terminate message"_s));
            QCOMPARE(provider.connectionState(), RealtimeConnectionState::disconnected);
        }
        QCOMPARE(connection->clientCloseCode(), std::optional<int>(1000));
        QCOMPARE(linesWith(u"Disconnected"_s), QStringList{u"[INFO] "_s + tag + u"Disconnected"_s});
        QCOMPARE(m_states.last(), u"disconnected"_s);
        QTest::qWait(300);
        QCOMPARE(m_server.handshakes().size(), 1);
        QVERIFY(linesWith(u"Receive error"_s).isEmpty());
    }

    void disconnectDuringReconnectionDelay_data() { addServiceRows(); }

    void disconnectDuringReconnectionDelay()
    {
        QFETCH(Service, service);
        m_server.setDefaultHandshake(MockHandshake::reject(503));
        WebSocketRealtimeProvider &provider = open(service, 1);
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::reconnecting);
        provider.sendAudio(chunk(2));
        provider.disconnect();
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::disconnected);
        QTest::qWait(1500); // past the 1 s delay
        QCOMPARE(m_server.handshakes().size(), 1);
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::disconnected);
        QCOMPARE(m_states.last(), u"disconnected"_s);

        // A new session starts clean: the queue went with the old one.
        m_server.setDefaultHandshake(MockHandshake::accept());
        confirmEachConnection(service);
        provider.connect(key, u"auto"_s, {});
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        QTest::qWait(100);
        QVERIFY(chunkSamples(service, *m_server.lastConnection()).isEmpty());
        QVERIFY(linesWith(u"Replaying"_s).isEmpty());
    }
};

MQ_TEST_MAIN(TestRealtimeSession)
#include "tst_realtimesession.moc"
