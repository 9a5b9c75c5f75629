#include "DictationRig.h"
#include "MultipartParser.h"
#include "RecordedWav.h"
#include "TestMain.h"

#include "models/StyleTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using DictationRig::run;

namespace {

const QString openAIKey = u"sk-e2e-openai"_s;
const QString chatKey = u"sk-e2e-chat"_s;
const QString britishModeId = u"00000000-0000-0000-0000-000000000004"_s;
const QString spoken = u"Please send the quarterly report to the whole team by Friday."_s;

const QString recordingLine = u"[AppStateManager] → recording"_s;
const QString idleLine = u"[AppStateManager] → idle"_s;

QList<MockRequest> requestsTo(const MockHttpServer &mock, const QByteArray &path)
{
    QList<MockRequest> found;
    for (const MockRequest &request : mock.requests())
        if (request.path == path)
            found.append(request);
    return found;
}

} // namespace

/// The real app on the desktop: hold Control, speak into the microphone, release, and the
/// text arrives in the field of another application.
class TestDictation : public QObject
{
    Q_OBJECT
    MockHttpServer m_mock;
    QString m_transcript;
    QString m_polished;
    int m_chatStatus = 200;
    QTemporaryDir m_files;
    QString m_speech;
    DictationRig::TargetFields m_target;
    std::unique_ptr<DictationRig::App> m_app;

    // Holds Control over the speech and waits for the line that ends the dictation.
    void dictate(qsizetype *mark, const QString &endLine)
    {
        QVERIFY(m_target.focus("line"));
        *mark = m_app->logMark();
        m_mock.clearRequests();
        QCOMPARE(run(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s}), 0);
        auto release = qScopeGuard([] { run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}); });
        QVERIFY2(m_app->waitForLog(recordingLine, *mark), qPrintable(m_app->logSince(*mark)));
        QCOMPARE(run(u"paplay"_s, {u"--device=mq_mic_feed"_s, u"--latency-msec=20"_s, m_speech}), 0);
        release.dismiss();
        QCOMPARE(run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}), 0);
        if (!m_app->waitForLog(endLine, *mark, 60000)) {
            qWarning().noquote() << m_app->logSince(*mark) << m_app->output();
            QFAIL(qPrintable(endLine + u" never came"_s));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_mock.setHandler([this](const MockRequest &request) {
            if (request.path == "/v1/audio/transcriptions")
                return DictationRig::transcriptionReply(m_transcript);
            if (request.path == "/v1/chat/completions")
                return m_chatStatus == 200
                           ? DictationRig::chatReply(m_polished)
                           : MockResponse::json(m_chatStatus, R"({"error":{"message":"the model is overloaded"}})");
            return MockResponse::json(404, "{}");
        });
        QVERIFY(DictationRig::storeKeys(openAIKey, chatKey));

        m_speech = m_files.filePath(u"speech.wav"_s);
        QCOMPARE(run(u"espeak-ng"_s, {u"-w"_s, m_speech, spoken}), 0);

        QVERIFY(m_target.start());
        QVERIFY(!m_target.name().isEmpty());

        m_app = std::make_unique<DictationRig::App>();
        m_app->writeSettings(QJsonObject{
            {u"openaiBaseURL"_s, m_mock.url().toString()},
            {u"transcriptionProvider"_s, u"openai"_s},
            {u"llmProvider"_s, u"openai"_s},
            {u"hotkey"_s, u"control"_s},
            {u"selectedModeId"_s, britishModeId},
        });
        QVERIFY2(m_app->start(), m_app->output().constData());
    }

    void cleanupTestCase()
    {
        run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s});
        if (m_app) {
            QVERIFY(m_app->stop());
            QVERIFY(m_app->log().contains(u"[Murmelquill] App terminating"_s));
            QCOMPARE(m_app->recordingsLeft(), QStringList());
        }
        m_target.stop();
    }

    void init()
    {
        m_chatStatus = 200;
        m_target.set("line", QString());
    }

    void speechIsTranscribedPolishedAndInserted()
    {
        m_transcript = u"please send the quarterly report to the whole team by friday"_s;
        m_polished = u"Please send the quarterly report to the whole team by Friday."_s;
        qsizetype mark = 0;
        dictate(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(m_target.text("line"), m_polished);

        // The recording went up with the fields of the transcription call.
        const QList<MockRequest> uploads = requestsTo(m_mock, "/v1/audio/transcriptions");
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().method, QByteArray("POST"));
        QCOMPARE(uploads.first().header("Authorization"), "Bearer " + openAIKey.toUtf8());
        const MultipartBody body = MultipartParser::parse(uploads.first().header("Content-Type"), uploads.first().body);
        QVERIFY2(body.isValid(), qPrintable(body.error));
        const QList<QPair<QString, QString>> fields{
            {u"model"_s, u"gpt-4o-transcribe"_s}, {u"response_format"_s, u"json"_s}, {u"language"_s, u"en"_s}};
        QCOMPARE(body.fields(), fields);
        const auto file = std::find_if(body.parts.cbegin(), body.parts.cend(),
                                       [](const MultipartPart &part) { return part.name == "file"; });
        QVERIFY(file != body.parts.cend());
        QCOMPARE(file->filename, std::optional<QByteArray>("audio.wav"));
        QCOMPARE(file->contentType, QByteArray("audio/wav"));
        const RecordedWav wav = RecordedWav::parse(file->body);
        QVERIFY2(wav.valid, qPrintable(wav.problem));
        QCOMPARE(wav.rate, 16000u);
        QVERIFY2(wav.seconds() > 1.0, qPrintable(QString::number(wav.seconds())));
        QVERIFY2(wav.peak() > 0.05, qPrintable(u"the recording is silent: peak %1"_s.arg(wav.peak())));

        // The chat service polished it with the selected mode's prompt and the target's name.
        const QList<MockRequest> chats = requestsTo(m_mock, "/v1/chat/completions");
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats.first().header("Authorization"), "Bearer " + chatKey.toUtf8());
        const QJsonObject chat = QJsonDocument::fromJson(chats.first().body).object();
        const QJsonArray messages = chat.value(u"messages"_s).toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0)[u"role"_s].toString(), u"system"_s);
        const QString system = messages.at(0)[u"content"_s].toString();
        QVERIFY2(system.contains(StyleTexts::britishEnglish()), qPrintable(system));
        QVERIFY2(system.contains(u"- Application: "_s + m_target.name()), qPrintable(system));
        QCOMPARE(messages.at(1)[u"role"_s].toString(), u"user"_s);
        QCOMPARE(messages.at(1)[u"content"_s].toString(), m_transcript);

        // The states in order, and the recording gone.
        const QString log = m_app->logSince(mark);
        qsizetype at = 0;
        for (const QString &state : {u"recording"_s, u"transcribing"_s, u"structuring"_s, u"injecting"_s, u"idle"_s}) {
            const qsizetype found = log.indexOf(u"[AppStateManager] → "_s + state, at);
            QVERIFY2(found >= 0, qPrintable(state + u" missing or out of order in:\n"_s + log));
            at = found;
        }
        QCOMPARE(m_app->recordingsLeft(), QStringList());
    }

    void undoRemovesExactlyTheLastDictation()
    {
        m_target.set("line", u"Keep this. "_s);
        m_transcript = u"added words"_s;
        m_polished = u"Added words 👍🏽."_s;
        qsizetype mark = 0;
        dictate(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_target.text("line"), u"Keep this. Added words 👍🏽."_s);

        m_transcript = u"undo"_s;
        dictate(&mark, u"[AppStateManager] Undo: deleted "_s);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(m_target.text("line"), u"Keep this. "_s, 10000);
        QVERIFY(requestsTo(m_mock, "/v1/chat/completions").isEmpty()); // a command is not polished
        QTRY_COMPARE_WITH_TIMEOUT(m_app->recordingsLeft(), QStringList(), 10000);
    }

    void aFailedPolishInsertsTheRawText()
    {
        m_chatStatus = 500;
        m_transcript = u"raw words stay as spoken"_s;
        qsizetype mark = 0;
        dictate(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_target.text("line"), m_transcript);
        QCOMPARE(requestsTo(m_mock, "/v1/chat/completions").size(), 1);
        QVERIFY2(m_app->logSince(mark).contains(u"[AppStateManager] LLM structuring failed: "_s),
                 qPrintable(m_app->logSince(mark)));
        QCOMPARE(m_app->recordingsLeft(), QStringList());
    }

    void escapeCancelsTheRecording()
    {
        m_target.set("line", u"untouched"_s);
        m_transcript = u"must never arrive"_s;
        QVERIFY(m_target.focus("line"));
        const qsizetype mark = m_app->logMark();
        m_mock.clearRequests();
        QCOMPARE(run(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s}), 0);
        auto release = qScopeGuard([] { run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}); });
        QVERIFY2(m_app->waitForLog(recordingLine, mark), qPrintable(m_app->logSince(mark)));
        QTRY_COMPARE_WITH_TIMEOUT(m_app->recordingsLeft().size(), 1, 10000);
        QCOMPARE(run(u"paplay"_s, {u"--device=mq_mic_feed"_s, u"--latency-msec=20"_s, m_speech}), 0);
        QCOMPARE(run(u"xdotool"_s, {u"key"_s, u"Escape"_s}), 0);
        QVERIFY2(m_app->waitForLog(u"[AppStateManager] Recording cancelled by user"_s, mark),
                 qPrintable(m_app->logSince(mark)));
        release.dismiss();
        QCOMPARE(run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}), 0);
        QTest::qWait(1500); // a release after the cancel must not start the pipeline

        QCOMPARE(m_app->recordingsLeft(), QStringList());
        QVERIFY(m_mock.requests().isEmpty());
        QVERIFY(!m_app->logSince(mark).contains(u"→ transcribing"_s));
        QCOMPARE(m_target.text("line"), u"untouched"_s);
    }
};

MQ_TEST_MAIN(TestDictation)
#include "tst_dictation.moc"
