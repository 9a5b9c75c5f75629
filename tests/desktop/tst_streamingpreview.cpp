#include "DictationRig.h"
#include "LiveServiceRig.h"
#include "MockWebSocketServer.h"
#include "TestMain.h"

#include <QScopeGuard>
#include <memory>

using namespace Qt::StringLiterals;
using DictationRig::run;

namespace {

const QString &openAIKey = DictationRig::Session::openAIKey;
const QString spoken = u"The preview shows the words while the key is held."_s;
const QString recordingLine = u"[AppStateManager] → recording"_s;
const QString idleLine = u"[AppStateManager] → idle"_s;

enum class LiveService { previews, rejects, cutsMidway, neverAnswers };

} // namespace

Q_DECLARE_METATYPE(LiveService)

/// The real app with the streaming preview on: whatever the live service does, the dictation
/// inserts what the transcription of the recording says.
class TestStreamingPreview : public QObject
{
    Q_OBJECT
    MockHttpServer m_mock;
    MockWebSocketServer m_live;
    DictationRig::Session m_session;

private Q_SLOTS:
    void initTestCase()
    {
        m_mock.setHandler([](const MockRequest &request) {
            if (request.path == "/v1/audio/transcriptions")
                return DictationRig::transcriptionReply(u"the preview shows the words while the key is held"_s);
            if (request.path == "/v1/chat/completions")
                return DictationRig::chatReply(spoken);
            return MockResponse::json(404, "{}");
        });
        // The live service sits at the same base address as the others.
        m_mock.forwardWebSocketsTo(&m_live);
        m_session.start(m_mock, spoken, QJsonObject{{u"streamingPreviewEnabled"_s, true}});
    }

    void cleanupTestCase() { m_session.stop(); }

    void dictationNeverWaitsForThePreview_data()
    {
        QTest::addColumn<LiveService>("live");
        QTest::newRow("the live service previews") << LiveService::previews;
        QTest::newRow("the live service rejects the key") << LiveService::rejects;
        QTest::newRow("the live connection is cut mid-way") << LiveService::cutsMidway;
        QTest::newRow("the live service never answers the handshake") << LiveService::neverAnswers;
    }

    void dictationNeverWaitsForThePreview()
    {
        QFETCH(LiveService, live);
        m_live.reset();
        m_mock.clearRequests();
        m_session.target.set("line", QString());
        // Counted as they come: reading every frame again at each append costs the double more
        // and more time as the recording goes on, until it is too late to answer.
        const auto appended = std::make_shared<qsizetype>(0);
        const MockWebSocketServer::FrameScript previewScript =
            [this, live, appended](MockWebSocketConnection &connection, const MockFrame &frame) {
                if (frame.json().value(u"type"_s).toString() != u"input_audio_buffer.append"_s)
                    return;
                const qsizetype appends = ++*appended;
                if (live == LiveService::previews && appends == 1)
                    connection.sendJson({{u"type"_s, u"conversation.item.input_audio_transcription.delta"_s},
                                         {u"delta"_s, u"The preview"_s}});
                if (live == LiveService::cutsMidway && appends == 10) {
                    m_live.setDefaultHandshake(MockHandshake::reject(503));
                    connection.drop();
                }
            };
        switch (live) {
        case LiveService::previews:
        case LiveService::cutsMidway:
            LiveServiceRig::serveAsToday(m_live, LiveServiceRig::Service::openai, 0, previewScript);
            break;
        case LiveService::rejects:
            m_live.setDefaultHandshake(MockHandshake::reject(401, R"({"error":{"message":"Incorrect API key"}})"));
            break;
        case LiveService::neverAnswers:
            m_live.setDefaultHandshake(MockHandshake::hold());
            break;
        }

        QVERIFY(m_session.target.focus("line"));
        const qsizetype mark = m_session.app->logMark();
        QCOMPARE(run(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s}), 0);
        auto release = qScopeGuard([] { run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}); });
        QVERIFY2(m_session.app->waitForLog(recordingLine, mark), qPrintable(m_session.app->logSince(mark)));
        QCOMPARE(run(u"paplay"_s, {u"--device=mq_mic_feed"_s, u"--latency-msec=20"_s, m_session.speech}), 0);
        release.dismiss();
        QCOMPARE(run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}), 0);
        if (!m_session.app->waitForLog(idleLine, mark, 60000)) {
            qWarning().noquote() << m_session.app->logSince(mark) << m_session.app->output();
            QFAIL("the dictation never ended");
        }

        QCOMPARE(m_session.target.text("line"), spoken);
        int uploads = 0;
        for (const MockRequest &request : m_mock.requests())
            uploads += request.path == "/v1/audio/transcriptions";
        QCOMPARE(uploads, 1);
        const QString log = m_session.app->logSince(mark);
        QVERIFY2(log.contains(u"[StreamingTranscriber] Started streaming transcription"_s), qPrintable(log));
        QVERIFY2(log.contains(u"[StreamingTranscriber] Stopped streaming transcription"_s), qPrintable(log));
        QVERIFY(!log.contains(openAIKey));
        QVERIFY(m_live.waitForHandshakes(1));
        QCOMPARE(m_live.handshakes().first().header("Authorization"), "Bearer " + openAIKey.toUtf8());

        if (live == LiveService::previews) {
            // The speech went up live at 24 kHz, and the socket closed with the key's release.
            MockWebSocketConnection &connection = *m_live.connections().first();
            const QList<QByteArray> audio = LiveServiceRig::audioChunks(LiveServiceRig::Service::openai, connection);
            qsizetype samples = 0;
            for (const QByteArray &chunk : audio)
                samples += chunk.size() / 2;
            QVERIFY2(samples > 24000, qPrintable(QString::number(samples))); // over a second of speech
            QVERIFY(connection.waitForClosed());
            QCOMPARE(connection.clientCloseCode(), std::optional<int>(1000));
            QVERIFY(log.contains(u"[RealtimeTranscription] Session confirmed, now connected"_s));
        }
        if (live == LiveService::cutsMidway)
            QVERIFY2(log.contains(u"[RealtimeTranscription] Reconnecting in 1.0s (attempt 1/3)"_s), qPrintable(log));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.app->recordingsLeft(), QStringList(), 10000);
    }
};

MQ_TEST_MAIN(TestStreamingPreview)
#include "tst_streamingpreview.moc"
