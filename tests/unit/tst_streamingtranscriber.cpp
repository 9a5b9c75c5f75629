#include "LiveServiceRig.h"
#include "MockWebSocketServer.h"
#include "ServiceDoubles.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "services/KeychainService.h"
#include "speech/StreamingTranscriber.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace LiveServiceRig;

namespace {

QJsonObject delta(const QString &text)
{
    return {{u"type"_s, u"conversation.item.input_audio_transcription.delta"_s}, {u"delta"_s, text}};
}

/// Buffers of `sizes` samples fed from a thread of their own, as the recorder's audio thread does.
void feedFromAnotherThread(StreamingTranscriber &transcriber, const QList<int> &sizes)
{
    std::thread audio([&] {
        for (const int size : sizes)
            transcriber.feedAudioBuffer(std::vector<float>(size_t(size), 0.1f));
    });
    audio.join();
}

} // namespace

/// The dictation's live preview over the OpenAI live service, against a loopback mock.
class TestStreamingTranscriber : public QObject
{
    Q_OBJECT
    MockWebSocketServer m_server;

    static QStringList previewLines()
    {
        QStringList lines = logLines();
        lines.removeIf([](const QString &line) {
            return !line.contains(u"[StreamingTranscriber]"_s) && !line.contains(u"] Disconnected"_s);
        });
        return lines;
    }

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void init()
    {
        m_server.reset();
        Settings::setValue(u"openaiBaseURL"_s, u"http://127.0.0.1:%1"_s.arg(m_server.port()));
        KeychainService::clearCache();
        KeychainService::saveOpenAIKey(u"sk-preview"_s);
        FileLogger::shared().clearLog();
    }

    void isEnabled_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<bool>("enabled");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("the text true") << QVariant(u"true"_s) << false;
        QTest::newRow("the number 1") << QVariant(1) << false;
    }

    void isEnabled()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, enabled);
        if (stored.isValid())
            Settings::setValue(u"streamingPreviewEnabled"_s, stored);
        else
            Settings::remove(u"streamingPreviewEnabled"_s);
        QCOMPARE(StreamingTranscriber::isEnabled(), enabled);
        StreamingTranscriber::setIsEnabled(!enabled);
        QCOMPARE(Settings::value(u"streamingPreviewEnabled"_s), QVariant(!enabled));
    }

    void withoutKeyNothingConnects()
    {
        KeychainService::clearCache();
        StreamingTranscriber transcriber;
        transcriber.start(u"auto"_s);
        transcriber.feedAudioBuffer(std::vector<float>(320, 0.1f));
        QVERIFY(!transcriber.realtimeProvider());
        QTest::qWait(100);
        QVERIFY(m_server.handshakes().isEmpty());
        QVERIFY(!transcriber.isConnected());

        transcriber.stop();
        QCOMPARE(previewLines(), (QStringList{u"[INFO] [StreamingTranscriber] No OpenAI key, streaming disabled"_s,
                                              u"[INFO] [StreamingTranscriber] Stopped streaming transcription"_s}));
        QCOMPARE(transcriber.partialText(), QString());
    }

    void previewFollowsTheService()
    {
        serveAsToday(m_server, Service::openai, 150);
        StreamingTranscriber transcriber;
        QSignalSpy texts(&transcriber, &StreamingTranscriber::partialTextChanged);
        transcriber.start(u"en-US"_s);
        QVERIFY(transcriber.realtimeProvider());
        QVERIFY(!transcriber.isConnected());

        // Fed before the service confirmed: they reach it after, in the order fed.
        feedFromAnotherThread(transcriber, {200, 400, 600, 800, 1000});
        QVERIFY(m_server.waitForConnections(1));
        MockWebSocketConnection &connection = *m_server.lastConnection();
        QCOMPARE(connection.handshake().header("Authorization"), QByteArray("Bearer sk-preview"));
        QTRY_VERIFY(transcriber.isConnected());
        feedFromAnotherThread(transcriber, {1200, 1400});
        QTRY_COMPARE(chunkSamples(Service::openai, connection), (QList<int>{200, 400, 600, 800, 1000, 1200, 1400}));
        const QJsonObject config = connection.jsonFrames().first();
        QCOMPARE(config.value(u"session"_s)[u"audio"_s][u"input"_s][u"transcription"_s][u"languages"_s],
                 QJsonValue(QJsonArray{u"en"_s}));

        // The partial text grows and empties with each finished utterance.
        connection.sendJson(delta(u"Hello"_s));
        QTRY_COMPARE(transcriber.partialText(), u"Hello"_s);
        connection.sendJson(delta(u" world"_s));
        QTRY_COMPARE(transcriber.partialText(), u"Hello world"_s);
        connection.sendJson({{u"type"_s, u"conversation.item.input_audio_transcription.completed"_s},
                             {u"transcript"_s, u"Hello world"_s}});
        QTRY_COMPARE(transcriber.partialText(), QString());
        QCOMPARE(texts.count(), 3);

        // The recording's end ends the utterance: today's model transcribes nothing before that.
        feedFromAnotherThread(transcriber, {320});
        QTRY_COMPARE(chunkSamples(Service::openai, connection).size(), 8);
        transcriber.stop();
        QVERIFY(!transcriber.isConnected());
        QVERIFY(!transcriber.realtimeProvider());
        QVERIFY(connection.waitForClosed());
        QCOMPARE(connection.clientCloseCode(), std::optional<int>(1000));
        QCOMPARE(connection.jsonFrames().last().value(u"type"_s).toString(), u"input_audio_buffer.commit"_s);
        QCOMPARE(previewLines(), (QStringList{u"[INFO] [StreamingTranscriber] Started streaming transcription"_s,
                                              u"[INFO] [RealtimeTranscription] Disconnected"_s,
                                              u"[INFO] [StreamingTranscriber] Stopped streaming transcription"_s}));
    }

    void previewShowsTextOnEveryAnnouncedDay_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::newRow("2026-12-13") << QDate(2026, 12, 13);
        QTest::newRow("2027-03-01, after the older speech models shut down") << QDate(2027, 3, 1);
    }

    void previewShowsTextOnEveryAnnouncedDay()
    {
        // The double answers as the service does on that day, and hears the speech it is sent.
        QFETCH(QDate, day);
        const ServiceDoubles::Day asOn(day);
        serveAsToday(m_server, Service::openai, 0, {}, [](int, const QByteArray &) { return u"Hello there"_s; });
        StreamingTranscriber transcriber;
        transcriber.start(u"en-GB"_s);
        QTRY_VERIFY(transcriber.isConnected());
        feedFromAnotherThread(transcriber, {1600, 1600, 1600});
        QTRY_COMPARE(transcriber.partialText(), u"Hello there"_s);
        transcriber.stop();
        QVERIFY(m_server.lastConnection()->waitForClosed());
        QVERIFY(logLines().filter(u"[ERROR]"_s).isEmpty());
    }

    void bufferOnItsWayAtStopIsDropped()
    {
        serveAsToday(m_server, Service::openai);
        StreamingTranscriber transcriber;
        transcriber.start(u"auto"_s);
        QTRY_VERIFY(transcriber.isConnected());
        MockWebSocketConnection &connection = *m_server.lastConnection();
        QVERIFY(connection.waitForFrames(1)); // the configuration
        feedFromAnotherThread(transcriber, {320});
        transcriber.stop(); // before the buffer reached the main thread
        QVERIFY(connection.waitForClosed());
        QTest::qWait(50);
        QVERIFY(chunkSamples(Service::openai, connection).isEmpty());
    }

    void secondStartClosesTheFirstSession()
    {
        serveAsToday(m_server, Service::openai);
        StreamingTranscriber transcriber;
        transcriber.start(u"auto"_s);
        QTRY_VERIFY(transcriber.isConnected());
        RealtimeTranscriptionProvider *first = transcriber.realtimeProvider();

        transcriber.start(u"zh"_s);
        QVERIFY(transcriber.realtimeProvider() != first);
        QVERIFY(m_server.connections().at(0)->waitForClosed());
        QCOMPARE(m_server.connections().at(0)->clientCloseCode(), std::optional<int>(1000));
        QVERIFY(m_server.waitForConnections(2));
        QTRY_VERIFY(transcriber.isConnected());
        // Exactly one session is open.
        QTest::qWait(50);
        QVERIFY(m_server.connections().at(1)->isOpen());
        QCOMPARE(logLines().count(u"[INFO] [RealtimeTranscription] Disconnected"_s), 1);
        transcriber.stop();
    }

    void lostServiceOnlyStopsThePreview()
    {
        serveAsToday(m_server, Service::openai);
        StreamingTranscriber transcriber;
        transcriber.start(u"auto"_s);
        QTRY_VERIFY(transcriber.isConnected());
        m_server.setDefaultHandshake(MockHandshake::reject(503));
        m_server.lastConnection()->sendJson(delta(u"partial"_s));
        QTRY_COMPARE(transcriber.partialText(), u"partial"_s);
        m_server.lastConnection()->drop();
        QTRY_VERIFY(!transcriber.isConnected());
        QCOMPARE(transcriber.partialText(), u"partial"_s);
        feedFromAnotherThread(transcriber, {320}); // queued for a session that may come back
        transcriber.stop();
        QCOMPARE(transcriber.partialText(), QString());
    }
};

MQ_TEST_MAIN(TestStreamingTranscriber)
#include "tst_streamingtranscriber.moc"
