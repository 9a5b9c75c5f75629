// Real meetings on the headless desktop: the real recorder on the real sound server, the
// services on loopback. A player posing as a meeting application is captured alone and the
// meeting goes through batch transcription and minutes to its renamed folder; then meetings hit
// by one fault each while they record, with the meeting page on screen, each judged the same way:
// the page still answers, it says what happened, and nothing recorded is lost. The sound played
// there is a ladder of tones, one pitch a second, so that every second of it can be found again in
// what was transcribed or kept.
#include "AppPlayer.h"
#include "AwaitTask.h"
#include "LiveServiceRig.h"
#include "MockHttpServer.h"
#include "MockWebSocketServer.h"
#include "MultipartParser.h"
#include "PrivateSoundServer.h"
#include "RecordedWav.h"
#include "TestMain.h"
#include "ToneAnalysis.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "foundation/WavFileWriter.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingSessionManager.h"
#include "meeting/MeetingTranscriptStore.h"
#include "platform/Backends.h"
#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseMeetingCapture.h"
#include "platform/pulse/PulseRunningApplications.h"
#include "platform/pulse/PulseStreamDirectory.h"
#include "services/KeychainService.h"
#include "ui/meeting/MeetingView.h"

#include <QCoroTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtEndian>
#include <csignal>
#include <cstdio>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int settleMs = 15000;
constexpr int rate = 16000;
const QString applicationId = u"mq.meetingapp"_s;
const QString faultAppId = u"mq.faultapp"_s;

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

MockResponse chatReply(const QString &content)
{
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, content}};
    return json({{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}}}}});
}

MockResponse minutesReply()
{
    return chatReply(uR"({"title":"Budget review","keyPoints":["Costs rose"],"decisions":[],)"
                     uR"("actionItems":["Ana: draft the memo"]})"_s);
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

// Second k of the ladder sounds at 500 + 100 k Hz: multiples of 100 Hz do not leak into each other
// in windows of a quarter second.
double pitch(int step)
{
    return 500 + 100 * step;
}

/// A WAV of the steps [from, to) of the ladder, a second each.
QString ladder(int from, int to)
{
    const QString path = QDir::temp().filePath(u"ladder-%1-%2.wav"_s.arg(from).arg(to));
    if (QFile::exists(path))
        return path;
    std::vector<float> samples;
    for (int step = from; step < to; ++step)
        for (int i = 0; i < rate; ++i)
            samples.push_back(0.3f * float(std::sin(2 * M_PI * pitch(step) * i / rate)));
    WavFileWriter writer(rate);
    if (!writer.open(path) || !writer.write(samples.data(), qsizetype(samples.size())) || !writer.finish())
        return {};
    return path;
}

QString numbers(const QList<int> &values)
{
    QStringList texts;
    for (const int value : values)
        texts << QString::number(value);
    return texts.join(u',');
}

/// How many quarter seconds of each step the audio holds.
QMap<int, int> stepsIn(const std::vector<float> &audio)
{
    constexpr qsizetype window = rate / 4;
    QMap<int, int> steps;
    for (qsizetype at = 0; at + window <= qsizetype(audio.size()); at += window) {
        int best = -1;
        double strongest = 0;
        double second = 0;
        for (int step = 0; step < 40; ++step) {
            const double amplitude = toneAmplitude(audio.data() + at, window, pitch(step));
            if (amplitude > strongest) {
                second = strongest;
                strongest = amplitude;
                best = step;
            } else {
                second = std::max(second, amplitude);
            }
        }
        if (strongest > 0.05 && strongest > 3 * second)
            ++steps[best];
    }
    return steps;
}

/// A capture that keeps a copy of everything it hands on: what was recorded.
class TeeCapture final : public MeetingAudioCapture
{
public:
    struct Copy
    {
        std::mutex mutex;
        std::vector<float> samples;
    };

    TeeCapture(std::unique_ptr<MeetingAudioCapture> inner, std::shared_ptr<Copy> copy)
        : m_inner(std::move(inner)), m_copy(std::move(copy))
    {
    }

    QCoro::Task<void> start(AudioSource source, FramesHandler onFrames, FailureHandler onFailure) override
    {
        FramesHandler tee = [copy = m_copy, onFrames = std::move(onFrames)](const float *samples, qsizetype count) {
            {
                const std::lock_guard lock(copy->mutex);
                copy->samples.insert(copy->samples.end(), samples, samples + count);
            }
            onFrames(samples, count);
        };
        QCoro::Task<void> starting = m_inner->start(std::move(source), std::move(tee), std::move(onFailure));
        co_await std::move(starting);
    }
    void setPaused(bool paused) override { m_inner->setPaused(paused); }
    void stop() override { m_inner->stop(); }

private:
    std::unique_ptr<MeetingAudioCapture> m_inner;
    std::shared_ptr<Copy> m_copy;
};

/// A live audio chunk of the wire as samples.
std::vector<float> samplesOf(const QByteArray &chunk)
{
    std::vector<float> samples(size_t(chunk.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(qFromLittleEndian<qint16>(chunk.constData() + 2 * i)) / 32767;
    return samples;
}

/// Lets the page's event loop run: true when a call posted to it is answered.
bool answers(QWidget &page)
{
    bool answered = false;
    QMetaObject::invokeMethod(
        &page, [&answered] { answered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return answered; }, settleMs);
}

QString pageMessage(QWidget &page)
{
    auto *label = page.findChild<QLabel *>(u"errorMessage"_s);
    return label && label->isVisible() ? label->text() : QString();
}

/// The child of aKilledMeetingIsRecoveredAtTheNextStart: a batch meeting of the microphone whose
/// uploads cannot get through, so that its audio waits; it says how much it recorded until it is
/// killed. (The test plays the sound: a player of the child's would outlive it.)
int recordUntilKilled(const QString &)
{
    Settings::initialize();
    Settings::setValue(u"openaiBaseURL"_s, u"http://127.0.0.1:9"_s); // nobody listens there
    KeychainService::saveOpenAIKey(u"sk-openai"_s);
    auto pulse = std::make_shared<PulseContext>();
    pulse->start();
    auto applications = std::make_shared<PulseRunningApplications>(std::make_shared<PulseStreamDirectory>(pulse));
    MeetingSessionManager manager(
        std::make_unique<StreamingAudioRecorder>(std::make_unique<PulseMeetingCapture>(pulse, applications)));
    manager.setSegmentBases(3, 3);
    manager.setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<void> { co_await QCoro::sleepFor(1h); });
    awaitTask(manager.startMeeting(), settleMs);
    if (manager.state() != MeetingState::recording)
        return 1;
    std::printf("folder %s\n", qPrintable(manager.meetingDirectory().value_or(QString())));
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf("recorded %.2f\n", manager.audioRecorder()->elapsedTime());
        std::fflush(stdout);
    });
    report.start(100);
    return QCoreApplication::exec();
}

} // namespace

Q_DECLARE_METATYPE(MockResponse)

class TestMeetingSession : public QObject
{
    Q_OBJECT

    MockHttpServer *m_http = nullptr;
    /// What the services wrote down, by its text, with the audio it was made of.
    QMap<QString, std::vector<float>> m_heardAs;
    /// Audio that was kept; with the transcript's texts, what the meeting did not lose.
    QList<std::vector<float>> m_covered;
    int m_uploads = 0;
    std::function<MockResponse(const MockRequest &)> m_transcription;
    MockResponse m_minutes;

    /// The transcription service failing the uploads for which `fails` says so (with `failure`),
    /// and otherwise writing down each second of an upload as an utterance of its own.
    void transcribeWith(std::function<bool(int attempt)> fails, MockResponse failure = MockResponse::text(503, "busy"))
    {
        m_transcription = [this, fails, failure, attempt = 0](const MockRequest &request) mutable {
            if (fails(attempt++))
                return failure;
            const std::vector<float> audio = uploadedAudio(request);
            const int upload = m_uploads++;
            QJsonArray parts;
            for (size_t at = 0, second = 0; at < audio.size(); at += rate, ++second) {
                const QString text = u"Upload %1, second %2."_s.arg(upload).arg(second);
                const auto end = audio.begin() + qsizetype(std::min(audio.size(), at + rate));
                m_heardAs.insert(text, std::vector<float>(audio.begin() + qsizetype(at), end));
                // As a service times them: the last ends with the audio.
                parts.append(QJsonObject{{u"speaker"_s, u"A"_s},
                                         {u"text"_s, text},
                                         {u"start"_s, double(second)},
                                         {u"end"_s, std::min(double(second) + 1, double(audio.size()) / rate)}});
            }
            return json({{u"text"_s, u"..."_s}, {u"segments"_s, parts}});
        };
    }

    /// The audio of the transcript's texts, and what the meeting kept in its folder (or, when it
    /// could not go there, where it is).
    void collectCovered(const MeetingSessionManager &manager)
    {
        for (const TranscriptSegment &segment : manager.segments()) {
            if (m_heardAs.contains(segment.text))
                m_covered << m_heardAs.value(segment.text);
            if (!segment.gap || !segment.gap->audioFile)
                continue;
            const QString file = QDir::isAbsolutePath(*segment.gap->audioFile)
                                     ? *segment.gap->audioFile
                                     : *manager.meetingDirectory() + u"/"_s + *segment.gap->audioFile;
            const RecordedWav wav = RecordedWav::read(file);
            QVERIFY2(wav.valid, qPrintable(file + u": "_s + wav.problem));
            m_covered << wav.samples;
        }
    }

    /// Nothing recorded is lost: every step heard for half a second is in what was transcribed or
    /// kept. Returns the steps recorded.
    QList<int> judgeNothingLost(const std::vector<float> &recorded)
    {
        QMap<int, int> covered;
        for (const std::vector<float> &piece : std::as_const(m_covered))
            for (auto [step, windows] : stepsIn(piece).asKeyValueRange())
                covered[step] += windows;
        QList<int> steps;
        QStringList lost;
        for (auto [step, windows] : stepsIn(recorded).asKeyValueRange()) {
            if (windows < 2)
                continue;
            steps << step;
            if (!covered.contains(step))
                lost << QString::number(step);
        }
        if (!lost.isEmpty())
            qWarning("recorded %s, covered %s", qPrintable(numbers(steps)), qPrintable(numbers(covered.keys())));
        [&] { QVERIFY2(lost.isEmpty(), qPrintable(u"lost the seconds "_s + lost.join(u", "_s))); }();
        return steps;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "needs the headless desktop");
        Settings::initialize();
        m_http = new MockHttpServer(this);
        m_http->setHandler([this](const MockRequest &request) {
            if (request.path.startsWith("/v1/audio/transcriptions"))
                return m_transcription(request);
            return m_minutes;
        });
    }

    void init()
    {
        Settings::store().clear();
        Settings::setValue(u"openaiBaseURL"_s, m_http->url().toString());
        Settings::setValue(u"llmProvider"_s, u"openai"_s);
        KeychainService::clearCache();
        KeychainService::saveOpenAIKey(u"sk-openai"_s);
        KeychainService::saveAPIKey(u"sk-chat"_s);
        m_covered.clear();
        m_heardAs.clear();
        transcribeWith([](int) { return false; });
        m_minutes = chatReply(uR"({"title":"Weekly","keyPoints":["A"],"decisions":[],"actionItems":[]})"_s);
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
            u"[MeetingSessionManager] Meeting started, source: systemAudio(application id: mq.meetingapp), mode: batch"_s));
    }
    void aFaultMidMeetingLosesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message"); // the start of what the page says
        QTest::newRow("the sound server is killed and started again")
            << u"sound server"_s << u"The sound capture stopped and started again at "_s;
        QTest::newRow("the captured application quits and starts again")
            << u"application"_s << u"\u201CFault App\u201D is running again: its sound is recorded again."_s;
        QTest::newRow("the live socket drops: it reconnects, then falls back to batches")
            << u"live"_s << u"Realtime connection lost. Switched to batch mode."_s;
        QTest::newRow("the transcription service fails one segment: it is tried again")
            << u"one segment"_s << u"Transcription failed: Transcription API error (503): busy — trying "_s;
        QTest::newRow("the transcription service fails every segment: the audio is kept")
            << u"every segment"_s << u"Transcription failed: Transcription API error (503): busy — "_s;
        QTest::newRow("the chat service fails at the end: the transcript is kept")
            << u"chat fails"_s << u"Summarization failed: LLM API error (500): down"_s;
        QTest::newRow("the chat service answers no minutes: the transcript is kept")
            << u"no minutes"_s << u"Summarization failed: Failed to parse meeting summary from LLM response"_s;
        QTest::newRow("the meeting folder cannot be written for a while")
            << u"folder"_s << u"The transcript could not be saved: "_s;
    }

    void aFaultMidMeetingLosesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);

        // The sound server: the desktop's, or one of the test's own that it can kill.
        std::unique_ptr<PrivateSoundServer> ownServer;
        QByteArray address;
        QString sink = u"mq_mic_feed"_s;
        if (fault == u"sound server"_s) {
            ownServer = std::make_unique<PrivateSoundServer>(PrivateSoundServer::Setup::microphone);
            address = ownServer->address();
            sink = u"t_feed"_s;
        }
        auto pulse = std::make_shared<PulseContext>(address);
        pulse->start();
        auto applications = std::make_shared<PulseRunningApplications>(std::make_shared<PulseStreamDirectory>(pulse));
        Backends::install({.runningApplications = applications});
        const auto resetBackends = qScopeGuard([] { Backends::reset(); });
        auto recorded = std::make_shared<TeeCapture::Copy>();
        MeetingSessionManager manager(std::make_unique<StreamingAudioRecorder>(
            std::make_unique<TeeCapture>(std::make_unique<PulseMeetingCapture>(pulse, applications), recorded)));
        manager.setSegmentBases(3, 3);
        manager.setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<void> { co_await QCoro::sleepFor(200ms); });
        MeetingView page(manager);
        page.resize(640, 560);
        page.show();
        // Every message the page showed, as it showed it.
        QStringList shown;
        connect(&manager, &MeetingSessionManager::errorMessageChanged, &page, [&] {
            if (!pageMessage(page).isEmpty())
                shown << pageMessage(page);
        });
        const auto said = [&](const QString &start) {
            return std::any_of(shown.cbegin(), shown.cend(),
                               [&](const QString &text) { return text.startsWith(start); });
        };

        // Players of the ladder: into the microphone, or as the application captured.
        const bool asApplication = fault == u"application"_s;
        const auto play = [&](int from, int to) {
            const QByteArray before = qgetenv("PULSE_SERVER");
            if (ownServer)
                qputenv("PULSE_SERVER", address);
            auto player = std::make_unique<AppPlayer>(
                AppPlayer::Options{u"Fault App"_s, asApplication ? faultAppId : QString(),
                                   asApplication ? u"mq_speakers"_s : sink, ladder(from, to)});
            qputenv("PULSE_SERVER", before);
            return player;
        };
        // Seconds of sound that came in (a new stream of a null sink may take a while to deliver).
        const auto recordedFor = [&](double seconds) {
            return QTest::qWaitFor(
                [&] {
                    const std::lock_guard lock(recorded->mutex);
                    return recorded->samples.size() >= size_t(seconds * rate);
                },
                settleMs);
        };

        // The live service on loopback: a turn of each second it hears, partial text as it goes.
        MockWebSocketServer live;
        struct Turn
        {
            std::vector<float> audio;
            int number = 0;
        };
        QMap<MockWebSocketConnection *, Turn> turns;
        int nextTurn = 0;
        if (fault == u"live"_s) {
            Settings::setValue(u"realtimeTranscriptionProvider"_s, u"assemblyai"_s);
            KeychainService::saveAssemblyAIKey(u"aai-key"_s);
            manager.setRealtimeProviderFactory([&](RealtimeTranscriptionProviderType) {
                return LiveServiceRig::makeProvider(LiveServiceRig::Service::assemblyai, live);
            });
            live.setOnConnected([&](MockWebSocketConnection &connection) {
                connection.sendJson(LiveServiceRig::confirmation(LiveServiceRig::Service::assemblyai));
                turns[&connection] = Turn{{}, nextTurn++};
            });
            live.setOnFrame([&](MockWebSocketConnection &connection, const MockFrame &frame) {
                if (!frame.binary)
                    return;
                Turn &turn = turns[&connection];
                const std::vector<float> samples = samplesOf(frame.data);
                turn.audio.insert(turn.audio.end(), samples.begin(), samples.end());
                const QString text = u"Turn %1."_s.arg(turn.number);
                const bool ends = turn.audio.size() >= size_t(rate);
                // A turn cut off by a lost connection is all there is of its audio: its partial
                // text stands for what was heard so far.
                m_heardAs.insert(text, turn.audio);
                connection.sendJson({{u"type"_s, u"Turn"_s}, {u"transcript"_s, text}, {u"end_of_turn"_s, ends}});
                if (ends)
                    turn = Turn{{}, nextTurn++};
            });
            manager.setTranscriptionMode(TranscriptionMode::realtime);
        }

        // The player first: a meeting application is captured alone only while it runs.
        std::unique_ptr<AppPlayer> player = play(0, 8);
        if (asApplication) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const auto running = applications->runningApplications();
                    return std::any_of(running.begin(), running.end(), [](const RunningApplication &app) {
                        return app.bundleIdentifier == faultAppId;
                    });
                },
                settleMs));
            manager.setAudioSource(AudioSource::systemAudio(faultAppId));
        }
        if (fault == u"one segment"_s)
            transcribeWith([](int attempt) { return attempt == 0; });
        if (fault == u"every segment"_s)
            transcribeWith([](int) { return true; });
        if (fault == u"chat fails"_s)
            m_minutes = MockResponse::text(500, "down");
        if (fault == u"no minutes"_s)
            m_minutes = chatReply(u"I could not find any minutes in this."_s);

        awaitTask(manager.startMeeting(), settleMs);
        QCOMPARE(manager.state(), MeetingState::recording);
        QVERIFY(recordedFor(2.5));
        const QString folder = *manager.meetingDirectory();

        // The fault.
        if (fault == u"sound server"_s) {
            ownServer->kill();
            QTRY_VERIFY_WITH_TIMEOUT(said(u"The sound capture stopped ("_s), settleMs);
            QVERIFY(answers(page));
            QVERIFY(ownServer->start());
            QTRY_VERIFY_WITH_TIMEOUT(said(message), settleMs);
            player = play(10, 15);
        } else if (fault == u"application"_s) {
            player->stop();
            QTRY_VERIFY_WITH_TIMEOUT(said(u"\u201CFault App\u201D quit: its sound is not recorded"_s), settleMs);
            QVERIFY(answers(page));
            player = play(10, 15);
        } else if (fault == u"live"_s) {
            QVERIFY(live.waitForConnections(1));
            QVERIFY(recordedFor(3.5));
            live.lastConnection()->drop();
            QVERIFY(live.waitForConnections(2, settleMs)); // back, with what it held
            QVERIFY(recordedFor(6));
            live.setDefaultHandshake(MockHandshake::reject(503));
            live.lastConnection()->drop();
        } else if (fault == u"folder"_s) {
            QVERIFY(QTest::qWaitFor([&] { return !manager.segments().isEmpty(); }, settleMs));
            QVERIFY(QDir().rename(folder, folder + u".away"_s));
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
        }
        const bool saidAtTheEnd = fault == u"chat fails"_s || fault == u"no minutes"_s;
        if (!saidAtTheEnd)
            QTRY_VERIFY_WITH_TIMEOUT(said(message), settleMs);
        QVERIFY(answers(page));
        if (fault == u"folder"_s) {
            QVERIFY(QFile::remove(folder));
            QVERIFY(QDir().rename(folder + u".away"_s, folder));
        }
        QVERIFY(QTest::qWaitFor([&] { return !player->isRunning(); }, settleMs));

        awaitTask(manager.endMeeting(), 60000);
        QCOMPARE(manager.state(), MeetingState::completed);
        QVERIFY2(said(message), qPrintable(shown.join(u'\n')));
        QVERIFY(answers(page));

        // The transcript on disk is the one on the page.
        const QString finalFolder = *manager.meetingDirectory();
        QCOMPARE(MeetingTranscriptStore::loadSegments(finalFolder), manager.segments());
        collectCovered(manager);
        std::vector<float> all;
        {
            const std::lock_guard lock(recorded->mutex);
            all = recorded->samples;
        }
        const QList<int> steps = judgeNothingLost(all);
        // The fault came in the middle: audio on both sides of it was recorded.
        QVERIFY2(steps.contains(1) && steps.last() >= (fault == u"sound server"_s || asApplication ? 11 : 5),
                 qPrintable(numbers(steps)));
        QDir(finalFolder).removeRecursively();
    }

    // A meeting whose every upload failed keeps its audio with gap entries. With the service
    // back, "Transcribe again" on the page (pressed from the keyboard) sends each kept file as its
    // segment went; what comes back takes the gap's place in time order, each file goes once its
    // text is saved, and the minutes are made of the whole transcript. A file refused again stays
    // with its new reason, and goes on the next press, when the service takes it.
    void keptAudioIsTranscribedAgainFromThePage()
    {
        auto pulse = std::make_shared<PulseContext>();
        pulse->start();
        auto applications = std::make_shared<PulseRunningApplications>(std::make_shared<PulseStreamDirectory>(pulse));
        auto recorded = std::make_shared<TeeCapture::Copy>();
        MeetingSessionManager manager(std::make_unique<StreamingAudioRecorder>(
            std::make_unique<TeeCapture>(std::make_unique<PulseMeetingCapture>(pulse, applications), recorded)));
        manager.setSegmentBases(3, 3);
        manager.setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<void> { co_await QCoro::sleepFor(100ms); });
        MeetingView page(manager);
        page.resize(640, 560);
        page.show();
        auto *again = page.findChild<QPushButton *>(u"transcribeAgain"_s);
        QVERIFY(again);
        QList<MockRequest> uploads;
        const auto service = [&] {
            uploads.clear();
            m_transcription = [&, answer = m_transcription](const MockRequest &request) {
                uploads << request;
                return answer(request);
            };
        };

        transcribeWith([](int) { return true; });
        service();
        awaitTask(manager.startMeeting(), settleMs);
        QCOMPARE(manager.state(), MeetingState::recording);
        {
            AppPlayer player({u"Speaker"_s, QString(), u"mq_mic_feed"_s, ladder(0, 9)});
            QVERIFY(QTest::qWaitFor([&] { return !player.isRunning(); }, settleMs));
        }
        awaitTask(manager.endMeeting(), 60000);
        QCOMPARE(manager.state(), MeetingState::completed);
        const int gaps = int(manager.segments().size());
        QVERIFY2(gaps >= 2, qPrintable(QString::number(gaps)));
        QCOMPARE(manager.keptGaps(), gaps);
        QVERIFY(!manager.summary());
        QVERIFY(again->isVisible());
        const QString folder = *manager.meetingDirectory();
        QCOMPARE(QDir(folder + u"/audio"_s).entryList(QDir::Files).size(), gaps);
        std::vector<float> all;
        {
            const std::lock_guard lock(recorded->mutex);
            all = recorded->samples;
        }

        // Back, but the second file is refused.
        transcribeWith([](int attempt) { return attempt == 1; },
                       MockResponse::text(400, "the audio could not be read"));
        service();
        again->setFocus();
        QTest::keyClick(again, Qt::Key_Space);
        QVERIFY(manager.isTranscribingAgain());
        QVERIFY(!again->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isTranscribingAgain(), 60000);
        QCOMPARE(uploads.size(), gaps);
        QCOMPARE(manager.keptGaps(), 1);
        const QString stillKept = [&] {
            for (const TranscriptSegment &segment : manager.segments())
                if (segment.gap)
                    return *segment.gap->audioFile;
            return QString();
        }();
        const TranscriptSegment refused = *std::find_if(manager.segments().cbegin(), manager.segments().cend(),
                                                        [](const TranscriptSegment &segment) { return segment.gap; });
        QCOMPARE(refused.gap->reason, u"Transcription API error (400): the audio could not be read"_s);
        QVERIFY(pageMessage(page).contains(u"the audio could not be read"_s));
        QCOMPARE(QDir(*manager.meetingDirectory() + u"/audio"_s).entryList(QDir::Files),
                 QStringList{QFileInfo(stillKept).fileName()});
        // The minutes are made of what is transcribed now, and name the folder.
        QCOMPARE(manager.summary()->title, u"Weekly"_s);
        QVERIFY2(manager.meetingDirectory().value_or(QString()).endsWith(u" Weekly"_s),
                 qPrintable(manager.meetingDirectory().value_or(QString())));
        QCOMPARE(MeetingTranscriptStore::loadSegments(*manager.meetingDirectory()), manager.segments());
        QVERIFY(again->isVisible() && again->isEnabled());

        // The next press takes the last one.
        transcribeWith([](int) { return false; });
        service();
        QTest::keyClick(again, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isTranscribingAgain(), 60000);
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(manager.keptGaps(), 0);
        QVERIFY(!again->isVisible());
        QVERIFY(!QFileInfo::exists(*manager.meetingDirectory() + u"/audio"_s));
        QVERIFY(!pageMessage(page).contains(u"the audio could not be read"_s));

        // In time order, every second of the meeting written down, and on disk as on the page.
        const QList<TranscriptSegment> transcript = manager.segments();
        QVERIFY(std::none_of(transcript.cbegin(), transcript.cend(), [](const auto &segment) { return segment.gap; }));
        QVERIFY(std::is_sorted(transcript.cbegin(), transcript.cend(),
                               [](const auto &a, const auto &b) { return a.startTime < b.startTime; }));
        QCOMPARE(MeetingTranscriptStore::loadSegments(*manager.meetingDirectory()), transcript);
        collectCovered(manager);
        const QList<int> steps = judgeNothingLost(all);
        QVERIFY2(steps.contains(1) && steps.last() >= 7, qPrintable(numbers(steps)));
        QCOMPARE(leftovers(), QStringList());
        QDir(*manager.meetingDirectory()).removeRecursively();
    }

    void aKilledMeetingIsRecoveredAtTheNextStart()
    {
        AppPlayer player({u"Speaker"_s, QString(), u"mq_mic_feed"_s, ladder(0, 12)});
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"MQ_TEST_CHILD"_s, u"record"_s);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QString folder;
        double recorded = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (child.canReadLine()) {
                    const QString line = QString::fromUtf8(child.readLine()).trimmed();
                    if (line.startsWith(u"folder "_s))
                        folder = line.mid(7);
                    else if (line.startsWith(u"recorded "_s))
                        recorded = line.mid(9).toDouble();
                }
                return recorded >= 7;
            },
            30000));
        // Killed with about two segments waiting for an upload and one being written.
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished());
        const QString work = MeetingAudioFiles::workFolder(folder);
        QVERIFY(!QDir(work).isEmpty(QDir::Files));

        // The next start of the app moves what the meeting left into its folder, and says so.
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(MQ_APP_BINARY), {});
        QVERIFY(app.waitForStarted());
        const auto stop = qScopeGuard([&] {
            app.terminate();
            if (!app.waitForFinished(20000))
                app.kill();
        });
        const QString line = u"[INFO] [MeetingSessionManager] Moved "_s;
        QVERIFY(QTest::qWaitFor([&] { return FileLogger::shared().readLog().contains(line); }, 30000));
        QVERIFY(FileLogger::shared().readLog().contains(u" recording(s) that a meeting which did not end had not "
                                                        u"transcribed into "_s +
                                                        folder));
        QVERIFY(!QFileInfo::exists(work));

        // Nothing recorded is lost: the kept audio covers what was recorded, up to the last
        // moments the kill cut off, and the transcript says where it is.
        double kept = 0;
        const QList<TranscriptSegment> transcript = MeetingTranscriptStore::loadSegments(folder);
        for (const TranscriptSegment &gap : transcript) {
            QVERIFY(gap.gap && gap.gap->audioFile);
            const RecordedWav wav = RecordedWav::read(folder + u"/"_s + *gap.gap->audioFile);
            QVERIFY2(wav.valid, qPrintable(wav.problem));
            kept += wav.seconds();
        }
        QCOMPARE(transcript.size(), QDir(folder + u"/audio"_s).entryList(QDir::Files).size());
        QVERIFY2(kept >= recorded - 1.0, qPrintable(u"%1 s recorded, %2 s kept"_s.arg(recorded).arg(kept)));
        QDir(folder).removeRecursively();
    }
};

MQ_TEST_MAIN_WITH_CHILD(TestMeetingSession, recordUntilKilled)
#include "tst_meetingsession.moc"
