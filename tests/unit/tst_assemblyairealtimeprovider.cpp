#include "LiveServiceRig.h"
#include "MockWebSocketServer.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"

using namespace Qt::StringLiterals;
using namespace LiveServiceRig;

namespace {

const QString tag = u"[AssemblyAI] "_s;

QJsonObject turn(const QString &transcript, const QJsonValue &endOfTurn = QJsonValue::Undefined)
{
    QJsonObject event{{u"type"_s, u"Turn"_s}, {u"transcript"_s, transcript}};
    if (!endOfTurn.isUndefined())
        event.insert(u"end_of_turn"_s, endOfTurn);
    return event;
}

QJsonObject termination(std::optional<double> seconds)
{
    QJsonObject event{{u"type"_s, u"Termination"_s}};
    if (seconds)
        event.insert(u"audio_duration_seconds"_s, *seconds);
    return event;
}

QStringList info(const QStringList &messages)
{
    return infoLines(Service::assemblyai, messages);
}

/// The service's lines but the session's opening, which is the same in every test.
QStringList serviceLines()
{
    return sessionLines(Service::assemblyai);
}

} // namespace

/// The AssemblyAI streaming protocol: turns, errors, the service's termination and the closing
/// of a session. Through a loopback mock.
class TestAssemblyAIRealtimeProvider : public QObject
{
    Q_OBJECT
    MockWebSocketServer m_server;

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void init()
    {
        m_server.reset();
        FileLogger::shared().clearLog();
    }

    void turns_data()
    {
        QTest::addColumn<ServiceEvents>("steps");
        QTest::addColumn<bool>("withClock");
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("partials replace the text and the end of the turn completes it")
            << ServiceEvents{{1.5, turn(u"hel"_s, false)},
                             {2, turn(u"hello wor"_s)},
                             {3, turn(u" hello world \n"_s, true)}}
            << true << QStringList{u"hello world @ 1.5"_s} << QStringList{u"hel"_s, u"hello wor"_s, u""_s}
            << info({u"Turn started at 1.5s"_s, u"Turn completed at 1.5s: hello world..."_s});
        QTest::newRow("a Turn without a transcript changes nothing")
            << ServiceEvents{{1, QJsonObject{{u"type"_s, u"Turn"_s}, {u"end_of_turn"_s, true}}}} << true
            << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("an empty partial fixes the start of the turn")
            << ServiceEvents{{4.26, turn(u""_s)}, {6, turn(u"ok"_s, true)}} << true << QStringList{u"ok @ 4.26"_s}
            << QStringList{u""_s, u""_s} << info({u"Turn started at 4.3s"_s, u"Turn completed at 4.3s: ok..."_s});
        QTest::newRow("a blank finished turn makes no call and the next turn starts afresh")
            << ServiceEvents{{1, turn(u"um"_s)}, {2, turn(u" \n"_s, true)}, {5, turn(u"b"_s)}, {6, turn(u"b"_s, true)}}
            << true << QStringList{u"b @ 5"_s} << QStringList{u"um"_s, u""_s, u"b"_s, u""_s}
            << info({u"Turn started at 1.0s"_s, u"Turn started at 5.0s"_s, u"Turn completed at 5.0s: b..."_s});
        QTest::newRow("a finished turn without a partial takes the clock at completion")
            << ServiceEvents{{7, turn(u"done"_s, true)}} << true << QStringList{u"done @ 7"_s} << QStringList{u""_s}
            << info({u"Turn completed at 7.0s: done..."_s});
        QTest::newRow("a short turn's line still ends with three dots")
            << ServiceEvents{{0, turn(u"ten chars."_s, true)}} << true << QStringList{u"ten chars. @ 0"_s}
            << QStringList{u""_s} << info({u"Turn completed at 0.0s: ten chars...."_s});
        QTest::newRow("an end of turn that is no Boolean counts as false")
            << ServiceEvents{{2, turn(u"still going"_s, u"true"_s)}} << true << QStringList{}
            << QStringList{u"still going"_s} << info({u"Turn started at 2.0s"_s});
        QTest::newRow("without a clock the start is 0")
            << ServiceEvents{{3, turn(u"x"_s)}, {4, turn(u"x y"_s, true)}} << false << QStringList{u"x y @ 0"_s}
            << QStringList{u"x"_s, u""_s} << info({u"Turn started at 0.0s"_s, u"Turn completed at 0.0s: x y..."_s});
    }

    void turns()
    {
        QFETCH(ServiceEvents, steps);
        QFETCH(bool, withClock);
        QFETCH(QStringList, segments);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, lines);
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open({u"auto"_s, withClock, true, 1}));
        QVERIFY(session.play(steps));
        QCOMPARE(session.segments, segments);
        QCOMPARE(session.texts, texts);
        QCOMPARE(serviceLines(), lines);
        QVERIFY(session.errors.isEmpty());
    }

    void languageIsLeftToTheService_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("a named language is only logged")
            << u"en-US"_s
            << info({u"Language 'en-US' specified but AssemblyAI streaming uses automatic language detection"_s});
        QTest::newRow("auto is not logged") << u"auto"_s << QStringList{};
        QTest::newRow("an empty language is not logged") << u""_s << QStringList{};
    }

    void languageIsLeftToTheService()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, lines);
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open({language, true, true, 1}));
        QCOMPARE(serviceLines(), lines);
        // The language is not sent; the model is (the service refuses a stream without one).
        QCOMPARE(session.connection().handshake().path,
                 QByteArray("/v3/ws?sample_rate=16000&encoding=pcm_s16le&speech_model=universal-streaming-english"));
    }

    void messages_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("an error reaches onError")
            << QJsonObject{{u"type"_s, u"Error"_s}, {u"error"_s, u"Invalid API key"_s}}
            << QStringList{u"Invalid API key"_s} << QStringList{u"[ERROR] "_s + tag + u"API error: Invalid API key"_s};
        QTest::newRow("an error without a text is an unknown error")
            << QJsonObject{{u"type"_s, u"Error"_s}} << QStringList{u"Unknown error"_s}
            << QStringList{u"[ERROR] "_s + tag + u"API error: Unknown error"_s};
        QTest::newRow("another type is only logged")
            << QJsonObject{{u"type"_s, u"SpeechStarted"_s}} << QStringList{}
            << QStringList{u"[DEBUG] "_s + tag + u"Unhandled message type: SpeechStarted"_s};
        QTest::newRow("a further Begin is ignored")
            << QJsonObject{{u"type"_s, u"Begin"_s}, {u"id"_s, u"second"_s}} << QStringList{} << QStringList{};
    }

    void messages()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, lines);
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open());
        QVERIFY(session.play(event));
        QCOMPARE(session.errors, errors);
        QCOMPARE(serviceLines(), lines);
        QCOMPARE(session.states, (QStringList{u"connecting"_s, u"connected"_s}));
    }

    void beginNamesTheSession()
    {
        // Also as a binary frame, without an id; malformed frames are ignored without a line.
        m_server.setOnConnected([](MockWebSocketConnection &connection) {
            connection.sendText(u"not json"_s);
            connection.sendText(uR"({"type": 3})"_s);
            connection.sendBinary(R"({"type":"Begin"})");
        });
        auto provider = makeProvider(Service::assemblyai, m_server);
        provider->connect(u"sk"_s, u"auto"_s, {});
        QTRY_COMPARE(provider->connectionState(), RealtimeConnectionState::connected);
        QCOMPARE(logLines().filter(tag), info({u"WebSocket opened, awaiting Begin message"_s,
                                               u"Session began (id: unknown), now connected"_s}));
        provider->disconnect();
    }

    void terminationAfterDisconnect()
    {
        // The service answers "Terminate" with the last turn and its termination.
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open({u"auto"_s, true, true, 1}));
        QVERIFY(session.play(turn(u"last"_s), 8));
        m_server.setOnFrame([](MockWebSocketConnection &connection, const MockFrame &frame) {
            if (frame.json().value(u"type"_s).toString() != u"Terminate"_s)
                return;
            connection.sendJson(turn(u"last words"_s, true));
            connection.sendJson(termination(12.34));
        });
        session.provider().disconnect();
        QCOMPARE(session.provider().connectionState(), RealtimeConnectionState::connected);
        // Disconnected once the service ended the session, before the tear-down.
        QTRY_COMPARE(session.provider().connectionState(), RealtimeConnectionState::disconnected);
        QCOMPARE(session.segments, QStringList{u"last words @ 8"_s});
        QVERIFY(!serviceLines().contains(u"[INFO] "_s + tag + u"Disconnected"_s));
        QTRY_VERIFY(serviceLines().contains(u"[INFO] "_s + tag + u"Disconnected"_s));
        QCOMPARE(serviceLines(), info({u"Turn started at 8.0s"_s, u"Sent Terminate message"_s,
                                       u"Turn completed at 8.0s: last words..."_s,
                                       u"Session terminated (audio_duration: 12.3s)"_s, u"Disconnected"_s}));
        QCOMPARE(session.states.last(), u"disconnected"_s);
        QVERIFY(session.connection().waitForClosed());
    }

    void terminationNotAskedForIsOneLoss()
    {
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open());
        session.connection().sendJson(termination(std::nullopt));
        QVERIFY(m_server.waitForConnections(2));
        QTRY_COMPARE(session.provider().connectionState(), RealtimeConnectionState::connected);
        QTest::qWait(100);
        // The socket that ended goes with it: its closing is not a second loss.
        QCOMPARE(serviceLines(),
                 info({u"Session terminated (unknown reason)"_s, u"Reconnecting in 1.0s (attempt 1/3)"_s}));
        QCOMPARE(m_server.connections().size(), 2);
        QVERIFY(session.connection().waitForClosed());
        session.provider().disconnect();
    }

    void connectRightAfterTerminationKeepsTheNewSession()
    {
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open({u"auto"_s, true, true, 1}));
        m_server.setOnFrame([](MockWebSocketConnection &connection, const MockFrame &frame) {
            if (frame.json().value(u"type"_s).toString() == u"Terminate"_s)
                connection.sendJson(termination(1.0));
        });
        WebSocketRealtimeProvider &provider = session.provider();
        provider.disconnect();
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::disconnected);
        // Within the 100 ms before the earlier session's tear-down.
        provider.connect(u"sk-second"_s, u"auto"_s, {});
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::connecting);
        QVERIFY(m_server.waitForConnections(2));
        QTRY_COMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        QTest::qWait(300);
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::connected);
        QVERIFY(m_server.connections().at(1)->isOpen());
        QCOMPARE(m_server.handshakes().at(1).header("Authorization"), QByteArray("sk-second"));
        provider.disconnect();
    }

    void audioGoesAsBinaryFrames()
    {
        RecordedSession session(Service::assemblyai, m_server);
        QVERIFY(session.open());
        const QByteArray audio("\x01\x00\xff\x7f\x00\x80", 6);
        session.provider().sendAudio(audio);
        QVERIFY(session.connection().waitForFrames(1));
        QCOMPARE(session.connection().binaryFrames(), QList<QByteArray>{audio});
        QVERIFY(session.connection().jsonFrames().isEmpty());
    }
};

MQ_TEST_MAIN(TestAssemblyAIRealtimeProvider)
#include "tst_assemblyairealtimeprovider.moc"
