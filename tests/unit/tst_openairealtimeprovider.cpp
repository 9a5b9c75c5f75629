#include "LiveServiceRig.h"
#include "MockWebSocketServer.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QtEndian>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace LiveServiceRig;

namespace {

const QString tag = u"[RealtimeTranscription] "_s;

QJsonObject delta(const QJsonValue &text)
{
    return {{u"type"_s, u"conversation.item.input_audio_transcription.delta"_s}, {u"delta"_s, text}};
}

QJsonObject completed(std::optional<QString> transcript)
{
    QJsonObject event{{u"type"_s, u"conversation.item.input_audio_transcription.completed"_s}};
    if (transcript)
        event.insert(u"transcript"_s, *transcript);
    return event;
}

const QJsonObject speechStarted{{u"type"_s, u"input_audio_buffer.speech_started"_s}};

QStringList info(const QStringList &messages)
{
    return infoLines(Service::openai, messages);
}

} // namespace

/// The OpenAI realtime service's wire protocol: the session configuration, the audio appends,
/// the partial text and completions, and error events. Through a loopback mock.
class TestOpenAIRealtimeProvider : public QObject
{
    Q_OBJECT
    MockWebSocketServer m_server;

    static QStringList providerLines() { return sessionLines(Service::openai); }

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void init()
    {
        m_server.reset();
        FileLogger::shared().clearLog();
    }

    void sessionConfiguration_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QVariant>("storedModel"); // "liveTranscriptionModel"; invalid: none stored
        QTest::addColumn<QJsonObject>("transcription");
        const QJsonObject model{{u"model"_s, u"gpt-4o-transcribe"_s}};
        QJsonObject english = model;
        english.insert(u"language"_s, u"en"_s);
        QJsonObject chinese = model;
        chinese.insert(u"language"_s, u"zh"_s);
        const QVariant none;
        QTest::newRow("US English is sent as en") << u"en-US"_s << none << english;
        QTest::newRow("British English is sent as en") << u"en-GB"_s << none << english;
        QTest::newRow("Chinese is sent as zh") << u"zh"_s << none << chinese;
        QTest::newRow("auto sends no language") << u"auto"_s << none << model;
        QTest::newRow("the chosen live model")
            << u"auto"_s << QVariant(u"gpt-live-transcribe"_s) << QJsonObject{{u"model"_s, u"gpt-live-transcribe"_s}};
        QTest::newRow("a blank setting gives the default model") << u"auto"_s << QVariant(u""_s) << model;
    }

    void sessionConfiguration()
    {
        QFETCH(QString, language);
        QFETCH(QVariant, storedModel);
        QFETCH(QJsonObject, transcription);
        if (storedModel.isValid())
            Settings::setValue(u"liveTranscriptionModel"_s, storedModel);
        const auto forget = qScopeGuard([] { Settings::remove(u"liveTranscriptionModel"_s); });
        RecordedSession session(Service::openai, m_server);
        QVERIFY(session.open({language, true, true, 1}));

        const QJsonObject turnDetection{{u"type"_s, u"server_vad"_s},
                                        {u"threshold"_s, 0.5},
                                        {u"prefix_padding_ms"_s, 300},
                                        {u"silence_duration_ms"_s, 500}};
        const QJsonObject input{{u"format"_s, QJsonObject{{u"type"_s, u"audio/pcm"_s}, {u"rate"_s, 24000}}},
                                {u"transcription"_s, transcription},
                                {u"turn_detection"_s, turnDetection}};
        const QJsonObject expected{{u"type"_s, u"session.update"_s},
                                   {u"session"_s, QJsonObject{{u"type"_s, u"transcription"_s},
                                                              {u"audio"_s, QJsonObject{{u"input"_s, input}}}}}};
        // The first and only event before the confirmation.
        QVERIFY(session.connection().waitForFrames(1));
        QTest::qWait(50);
        QCOMPARE(session.connection().jsonFrames(), QList<QJsonObject>{expected});
        QVERIFY(session.connection().frames().first().data.contains(R"("prefix_padding_ms":300)"));
        QCOMPARE(logLines().filter(tag).mid(0, 3),
                 info({u"Sent session config, language: "_s + language,
                       u"WebSocket opened, awaiting session confirmation"_s, u"Session confirmed, now connected"_s}));
        session.provider().disconnect();
    }

    void audioIsAppendedAt24kHz()
    {
        RecordedSession session(Service::openai, m_server);
        QVERIFY(session.open());
        QByteArray tone(2048, Qt::Uninitialized); // 1024 samples of 500 Hz at 16 kHz
        for (int i = 0; i < 1024; ++i)
            qToLittleEndian(qint16(std::lround(8000 * std::sin(2 * M_PI * 500 * i / 16000.0))), tone.data() + 2 * i);
        session.provider().sendAudio(tone);
        session.provider().sendAudio(tone);
        QVERIFY(session.connection().waitForFrames(3));

        const QList<QJsonObject> events = session.connection().jsonFrames();
        QCOMPARE(events.size(), 3);
        for (const QJsonObject &append : events.mid(1)) {
            QCOMPARE(append.keys(), (QStringList{u"audio"_s, u"type"_s}));
            QCOMPARE(append.value(u"type"_s).toString(), u"input_audio_buffer.append"_s);
        }
        const QList<QByteArray> audio = audioChunks(Service::openai, session.connection());
        QCOMPARE(audio.size(), 2);
        QCOMPARE(audio.at(0).size(), 1536 * 2);
        QCOMPARE(audio.at(1).size(), 1536 * 2);
        // The second chunk continues the first: a whole number of 48-sample periods at 24 kHz.
        const auto sample = [&](int i) { return qFromLittleEndian<qint16>(audio.at(1).constData() + 2 * i); };
        int peak = 0;
        for (int i = 0; i < 1536; ++i)
            peak = std::max(peak, std::abs(int(sample(i))));
        QVERIFY2(std::abs(peak - 8000) < 200, qPrintable(QString::number(peak)));
        for (int i = 0; i + 48 < 1536; ++i)
            QVERIFY2(std::abs(sample(i) - sample(i + 48)) < 40, qPrintable(QString::number(i)));
        session.provider().disconnect();
    }

    void events_data()
    {
        QTest::addColumn<ServiceEvents>("steps");
        QTest::addColumn<bool>("withClock");
        QTest::addColumn<bool>("withCallbacks");
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("deltas grow the text and a completion passes the trimmed transcript")
            << ServiceEvents{{1.0, speechStarted},
                             {1.2, delta(u"Hel"_s)},
                             {1.4, delta(u"lo world"_s)},
                             {2.0, completed(u" Hello world\n"_s)}}
            << true << true << QStringList{u"Hello world @ 1"_s}
            << QStringList{u""_s, u"Hel"_s, u"Hello world"_s, u""_s}
            << info({u"Speech started at 1.0s"_s, u"Segment completed at 1.0s: Hello world..."_s});
        QTest::newRow("a completion without a transcript takes the deltas and the clock at completion")
            << ServiceEvents{{0.5, delta(u"partial words"_s)}, {3.0, completed(std::nullopt)}} << true << true
            << QStringList{u"partial words @ 3"_s} << QStringList{u"partial words"_s, u""_s}
            << info({u"Segment completed at 3.0s: partial words..."_s});
        QTest::newRow("an empty transcript takes the deltas")
            << ServiceEvents{{0, delta(u"kept"_s)}, {4.5, completed(u""_s)}} << true << true
            << QStringList{u"kept @ 4.5"_s} << QStringList{u"kept"_s, u""_s}
            << info({u"Segment completed at 4.5s: kept..."_s});
        QTest::newRow("a blank utterance makes no call and clears the text")
            << ServiceEvents{{0, delta(u"  "_s)}, {1, completed(u" \n "_s)}} << true << true << QStringList{}
            << QStringList{u"  "_s, u""_s} << QStringList{};
        QTest::newRow("speech start at 12.34 s and completion at 15 s")
            << ServiceEvents{{12.34, speechStarted}, {15, completed(u"Twelve"_s)}} << true << true
            << QStringList{u"Twelve @ 12.34"_s} << QStringList{u""_s, u""_s}
            << info({u"Speech started at 12.3s"_s, u"Segment completed at 12.3s: Twelve..."_s});
        QTest::newRow("of two speech starts the later is used")
            << ServiceEvents{{1, speechStarted}, {2, speechStarted}, {3, completed(u"later"_s)}} << true << true
            << QStringList{u"later @ 2"_s} << QStringList{u""_s, u""_s, u""_s}
            << info({u"Speech started at 1.0s"_s, u"Speech started at 2.0s"_s,
                     u"Segment completed at 2.0s: later..."_s});
        QTest::newRow("a speech start empties the text of an unfinished utterance")
            << ServiceEvents{{0, delta(u"lost"_s)}, {1, speechStarted}, {2, delta(u"new"_s)}} << true << true
            << QStringList{} << QStringList{u"lost"_s, u""_s, u"new"_s} << info({u"Speech started at 1.0s"_s});
        QTest::newRow("a delta that is no text is ignored")
            << ServiceEvents{{0, delta(7)}, {0, delta(u"ok"_s)}} << true << true << QStringList{}
            << QStringList{u"ok"_s} << QStringList{};
        QTest::newRow("without a clock every start is 0")
            << ServiceEvents{{5, speechStarted}, {6, completed(u"no clock"_s)}, {7, completed(u"again"_s)}} << false
            << true << QStringList{u"no clock @ 0"_s, u"again @ 0"_s} << QStringList{u""_s, u""_s, u""_s}
            << info({u"Speech started at 0.0s"_s, u"Segment completed at 0.0s: no clock..."_s,
                     u"Segment completed at 0.0s: again..."_s});
        QTest::newRow("without a callback a completion only clears the text")
            << ServiceEvents{{0, delta(u"preview"_s)}, {1, completed(u"preview"_s)}} << true << false << QStringList{}
            << QStringList{u"preview"_s, u""_s} << info({u"Segment completed at 1.0s: preview..."_s});
        const QString longText = u"This sentence is much longer than the sixty characters that the log keeps of it."_s;
        QTest::newRow("the log keeps the first 60 characters")
            << ServiceEvents{{0, completed(longText)}} << true << true << QStringList{longText + u" @ 0"_s}
            << QStringList{u""_s} << info({u"Segment completed at 0.0s: "_s + longText.left(60) + u"..."_s});
    }

    void events()
    {
        QFETCH(ServiceEvents, steps);
        QFETCH(bool, withClock);
        QFETCH(bool, withCallbacks);
        QFETCH(QStringList, segments);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, lines);
        RecordedSession session(Service::openai, m_server);
        QVERIFY(session.open({u"auto"_s, withClock, withCallbacks, 1}));
        QVERIFY(session.play(steps));
        QCOMPARE(session.segments, segments);
        QCOMPARE(session.texts, texts);
        QCOMPARE(session.provider().currentText(), texts.isEmpty() ? QString() : texts.last());
        QCOMPARE(providerLines(), lines);
        session.provider().disconnect();
    }

    void errorEvents_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("message and code") << QJsonObject{{u"type"_s, u"error"_s},
                                                         {u"error"_s, QJsonObject{{u"message"_s, u"Invalid API key"_s},
                                                                                  {u"code"_s, u"invalid_api_key"_s}}}}
                                          << u"API error [invalid_api_key]: Invalid API key"_s << u"Invalid API key"_s;
        QTest::newRow("no error object") << QJsonObject{{u"type"_s, u"error"_s}}
                                         << u"API error [unknown]: Unknown error"_s << u"Unknown error"_s;
        QTest::newRow("message and code that are no text")
            << QJsonObject{{u"type"_s, u"error"_s}, {u"error"_s, QJsonObject{{u"message"_s, 5}, {u"code"_s, 400}}}}
            << u"API error [unknown]: Unknown error"_s << u"Unknown error"_s;
    }

    void errorEvents()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QString, line);
        QFETCH(QString, message);
        RecordedSession session(Service::openai, m_server);
        QVERIFY(session.open());
        QVERIFY(session.play(event));
        QCOMPARE(session.errors, QStringList{message});
        QCOMPARE(providerLines(), QStringList{u"[ERROR] "_s + tag + line});
        // The session goes on.
        QCOMPARE(session.states, (QStringList{u"connecting"_s, u"connected"_s}));
        QVERIFY(session.play(delta(u"still here"_s)));
        QCOMPARE(session.provider().currentText(), u"still here"_s);
        session.provider().disconnect();
    }

    void unusableMessagesAreIgnored()
    {
        RecordedSession session(Service::openai, m_server);
        QVERIFY(session.open());
        for (const QString &message : {u"not json"_s, u"[1, 2]"_s, uR"({"no": "type"})"_s, uR"({"type": 5})"_s,
                                       uR"({"type": "rate_limits.updated"})"_s})
            QVERIFY(session.playText(message));
        QVERIFY(session.texts.isEmpty());
        QVERIFY(providerLines().isEmpty());
        QCOMPARE(session.states, (QStringList{u"connecting"_s, u"connected"_s}));
        // Binary messages are events too.
        QVERIFY(session.play(delta(u"binary"_s), 0, true));
        QCOMPARE(session.provider().currentText(), u"binary"_s);
        session.provider().disconnect();
    }

    void callbackMayEndTheSession()
    {
        RecordedSession session(Service::openai, m_server);
        QVERIFY(session.open());
        WebSocketRealtimeProvider &provider = session.provider();
        provider.setOnSegmentCompleted([&](const QString &, double) { provider.disconnect(); });
        session.connection().sendJson(completed(u"last words"_s));
        session.connection().sendJson(delta(u"too late"_s));
        QVERIFY(session.connection().waitForClosed());
        QCOMPARE(session.connection().clientCloseCode(), std::optional<int>(1000));
        QTest::qWait(50);
        QCOMPARE(provider.connectionState(), RealtimeConnectionState::disconnected);
        QCOMPARE(provider.currentText(), QString());
    }
};

MQ_TEST_MAIN(TestOpenAIRealtimeProvider)
#include "tst_openairealtimeprovider.moc"
