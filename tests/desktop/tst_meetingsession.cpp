// A short real meeting on the headless desktop: a player posing as a meeting application plays
// on the sound server, the real recorder captures that application, and the meeting goes through
// batch transcription and minutes against the loopback mock to its renamed folder.
#include "AppPlayer.h"
#include "AwaitTask.h"
#include "MockHttpServer.h"
#include "MultipartParser.h"
#include "RecordedWav.h"
#include "TestMain.h"
#include "ToneAnalysis.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingSessionManager.h"
#include "meeting/MeetingTranscriptStore.h"
#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseMeetingCapture.h"
#include "platform/pulse/PulseRunningApplications.h"
#include "platform/pulse/PulseStreamDirectory.h"
#include "services/KeychainService.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

constexpr int settleMs = 10000;
const QString applicationId = u"mq.meetingapp"_s;

MockResponse json(const QJsonObject &object)
{
    return MockResponse::json(200, QJsonDocument(object).toJson());
}

MockResponse diarizedReply()
{
    const QJsonObject segment{
        {u"speaker"_s, u"A"_s}, {u"text"_s, u"Welcome to the budget meeting."_s}, {u"start"_s, 0.5}, {u"end"_s, 2.0}};
    return json({{u"text"_s, u"Welcome to the budget meeting."_s}, {u"segments"_s, QJsonArray{segment}}});
}

MockResponse minutesReply()
{
    const QString minutes = uR"({"title":"Budget review","keyPoints":["Costs rose"],"decisions":[],)"
                            uR"("actionItems":["Ana: draft the memo"]})"_s;
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, minutes}};
    return json({{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}}}}});
}

/// The audio file of a transcription request.
std::vector<float> uploadedAudio(const MockRequest &request)
{
    const MultipartBody body = MultipartParser::parse(request.header("Content-Type"), request.body);
    for (const MultipartPart &part : body.parts) {
        if (part.filename)
            return RecordedWav::parse(part.body).samples;
    }
    return {};
}

/// Recordings left in the temporary folder or in a work folder.
QStringList leftovers()
{
    QStringList files = QDir(QDir::tempPath()).entryList({u"transcribe_*"_s, u"meeting_segment_*"_s}, QDir::Files);
    const QDir workRoot(QFileInfo(MeetingAudioFiles::workFolder(u"any"_s)).absolutePath());
    for (const QString &folder : workRoot.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        files += QDir(workRoot.filePath(folder)).entryList(QDir::Files);
    return files;
}

} // namespace

class TestMeetingSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "needs the headless desktop");
        Settings::initialize();
    }

    void recordsAMeetingOfOneApplication()
    {
        MockHttpServer server;
        QList<MockRequest> transcriptions;
        server.setHandler([&](const MockRequest &request) {
            if (request.path.startsWith("/v1/audio/transcriptions")) {
                transcriptions << request;
                return diarizedReply();
            }
            return minutesReply();
        });
        Settings::setValue(u"openaiBaseURL"_s, server.url().toString());
        Settings::setValue(u"llmProvider"_s, u"openai"_s);
        KeychainService::saveOpenAIKey(u"sk-openai"_s);
        KeychainService::saveAPIKey(u"sk-chat"_s);

        auto pulse = std::make_shared<PulseContext>();
        pulse->start();
        auto applications = std::make_shared<PulseRunningApplications>(std::make_shared<PulseStreamDirectory>(pulse));
        MeetingSessionManager manager(
            std::make_unique<StreamingAudioRecorder>(std::make_unique<PulseMeetingCapture>(pulse, applications)));

        AppPlayer meetingApp({u"Meeting App"_s, applicationId, u"mq_speakers"_s, AppPlayer::toneFile(450, 30)});
        AppPlayer otherApp({u"Music"_s, u"mq.music"_s, u"mq_speakers"_s, AppPlayer::toneFile(1000, 30)});
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto running = applications->runningApplications();
                return std::any_of(running.begin(), running.end(), [](const RunningApplication &application) {
                    return application.bundleIdentifier == applicationId;
                });
            }(),
            settleMs);

        manager.setAudioSource(AudioSource::systemAudio(applicationId));
        manager.setTranscriptionMode(TranscriptionMode::batch);
        awaitTask(manager.startMeeting(), settleMs);
        QCOMPARE(manager.state(), MeetingState::recording);
        QTRY_VERIFY_WITH_TIMEOUT(manager.audioRecorder()->averagePower() > 0, settleMs);
        // The clock runs a little ahead of the audio that has arrived (the stream's latency).
        QTRY_VERIFY_WITH_TIMEOUT(manager.audioRecorder()->elapsedTime() >= 2.3, settleMs);

        awaitTask(manager.endMeeting(), 60000);

        QCOMPARE(manager.state(), MeetingState::completed);
        QVERIFY2(!manager.errorMessage(), qPrintable(manager.errorMessage().value_or(QString())));
        QCOMPARE(manager.summary()->title, u"Budget review"_s);
        // The stop handed the whole recording on as one segment: the meeting application's tone,
        // without the other application's.
        QCOMPARE(transcriptions.size(), 1);
        const std::vector<float> audio = uploadedAudio(transcriptions.first());
        QVERIFY2(audio.size() >= 2 * 16000, qPrintable(QString::number(audio.size())));
        QVERIFY(typicalToneAmplitude(audio, 450) > 0.1);
        QVERIFY(typicalToneAmplitude(audio, 1000) < 0.01);

        const QString folder = *manager.meetingDirectory();
        QVERIFY2(folder.endsWith(u" Budget review"_s), qPrintable(folder));
        QCOMPARE(QFileInfo(folder).path(), MeetingTranscriptStore::meetingsRoot());
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{u"summary.json"_s, u"summary.md"_s, u"transcript.json"_s}));
        const QList<TranscriptSegment> segments = MeetingTranscriptStore::loadSegments(folder);
        QCOMPARE(segments.size(), 1);
        QCOMPARE(segments.first().speaker, u"A"_s);
        QCOMPARE(segments.first().text, u"Welcome to the budget meeting."_s);
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(FileLogger::shared().readLog().contains(
            u"[MeetingSessionManager] Meeting started, source: systemAudio(bundleID: mq.meetingapp), mode: batch"_s));
    }
};

MQ_TEST_MAIN(TestMeetingSession)
#include "tst_meetingsession.moc"
