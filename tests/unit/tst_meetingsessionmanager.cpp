// The meeting session over a capture driven by hand, a hand-driven live service, the loopback
// WebSocket double and the loopback HTTP mock for the speaker-labelled transcription and the
// chat service: starting, both transcription paths, the fallback, pausing, ending and the minutes.
#include "AwaitTask.h"
#include "LiveServiceRig.h"
#include "MockHttpServer.h"
#include "MockWebSocketServer.h"
#include "MultipartParser.h"
#include "QuietRelay.h"
#include "RecordedWav.h"
#include "ServiceDoubles.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/RecordingNames.h"
#include "foundation/Settings.h"
#include "meeting/KeptAudio.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingSessionManager.h"
#include "meeting/MeetingTranscriptStore.h"
#include "platform/Backends.h"
#include "platform/fake/FakeMeetingAudioCapture.h"
#include "platform/fake/FakeMonotonicClock.h"
#include "polish/ModeManager.h"
#include "services/KeychainService.h"
#include "speech/TranscriptionRequest.h"
#include "ui/main/MainWindowController.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <deque>
#include <numeric>

Q_DECLARE_METATYPE(MockResponse)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Capture = FakeMeetingAudioCapture::Controls;

namespace {

const QString transcriptionPath = u"/v1/audio/transcriptions"_s;
const QByteArray minutesJson = R"({"title":"Budget review","keyPoints":["Costs rose"],"decisions":["Cut travel"],)"
                               R"("actionItems":["Ana: draft the memo"]})";

/// A live service driven by hand: records what the manager asks of it and publishes what the
/// test tells it to, as a real one would.
class FakeLiveService : public RealtimeTranscriptionProvider
{
public:
    QString currentText() const override { return m_text; }
    RealtimeConnectionState connectionState() const override { return m_state; }

    void connect(const QString &apiKey, const QString &language, ElapsedTimeProvider clock) override
    {
        calls << u"connect "_s + apiKey + u" "_s + language;
        m_clock = std::move(clock);
        publish(RealtimeConnectionState::connecting);
    }
    void disconnect() override
    {
        calls << u"disconnect"_s;
        // As the real services do: disconnected is published on every call.
        publish(RealtimeConnectionState::disconnected);
    }
    void sendAudio(const QByteArray &chunk) override
    {
        audio += chunk;
        // Held for the next session, as much as a real service's queue holds.
        if (m_state == RealtimeConnectionState::connected)
            return;
        m_queued.push_back(double(chunk.size() / 2) / 16000);
        while (m_queued.size() > 470)
            m_queued.pop_front();
    }
    std::optional<double> sessionAudioStart() const override { return m_heardFrom; }
    void dropQueuedAudio(double until) override
    {
        double start = clock() - std::accumulate(m_queued.cbegin(), m_queued.cend(), 0.0);
        while (!m_queued.empty() && start + m_queued.front() <= until + 1e-6) {
            start += m_queued.front();
            m_queued.pop_front();
        }
    }

    void publish(RealtimeConnectionState state)
    {
        if (state != RealtimeConnectionState::connected)
            m_heardFrom.reset();
        m_state = state;
        Q_EMIT connectionStateChanged(state);
    }
    /// A session confirmed, which hears the queue first; it counts as working only once it has
    /// stayed up (work()).
    void confirm()
    {
        if (m_state != RealtimeConnectionState::connected)
            m_heardFrom = clock() - std::accumulate(m_queued.cbegin(), m_queued.cend(), 0.0);
        m_queued.clear();
        publish(RealtimeConnectionState::connected);
    }
    void work() { Q_EMIT sessionWorking(); }
    void setText(const QString &text)
    {
        m_text = text;
        Q_EMIT currentTextChanged(text);
    }
    double clock() const { return m_clock ? m_clock() : -1; }

    QStringList calls;
    QByteArray audio;

private:
    QString m_text;
    RealtimeConnectionState m_state = RealtimeConnectionState::disconnected;
    ElapsedTimeProvider m_clock;
    /// Seconds of each chunk waiting for a session.
    std::deque<double> m_queued;
    std::optional<double> m_heardFrom;
};

/// The log's lines of the manager without their time stamps: "[LEVEL] message".
QStringList managerLines()
{
    return LiveServiceRig::logLines().filter(u"[MeetingSessionManager]"_s);
}

QString info(const QString &message)
{
    return u"[INFO] [MeetingSessionManager] "_s + message;
}

QString error(const QString &message)
{
    return u"[ERROR] [MeetingSessionManager] "_s + message;
}

QStringList meetingFolders()
{
    return QDir(MeetingTranscriptStore::meetingsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList filesIn(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files, QDir::Name);
}

QStringList temporaryChunks()
{
    return QDir(QDir::tempPath()).entryList({u"transcribe_*"_s, u"meeting_segment_*"_s}, QDir::Files);
}

/// Where the recordings of all meetings wait for their transcription.
QString workRoot()
{
    return QFileInfo(MeetingAudioFiles::workFolder(u"any"_s)).absolutePath();
}

/// Every file in the work folders, as "folder/file".
QStringList waitingAudio()
{
    QStringList files;
    for (const QString &folder : QDir(workRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString &file : QDir(workRoot() + u"/"_s + folder).entryList(QDir::Files))
            files << folder + u"/"_s + file;
    return files;
}

struct Part
{
    QString speaker;
    QString text;
    double start = 0;
    double end = 0;
};

} // namespace

Q_DECLARE_METATYPE(Part)

namespace {

MockResponse diarized(const QList<Part> &parts)
{
    QJsonArray segments;
    QStringList texts;
    for (const Part &part : parts) {
        segments.append(QJsonObject{
            {u"speaker"_s, part.speaker}, {u"text"_s, part.text}, {u"start"_s, part.start}, {u"end"_s, part.end}});
        texts << part.text;
    }
    return MockResponse::json(
        200, QJsonDocument(QJsonObject{{u"text"_s, texts.join(u' ')}, {u"segments"_s, segments}}).toJson());
}

/// The batch service's answer to a request: an utterance for each stretch of speech in the
/// recording it was sent (10 ms windows that are not silent).
MockResponse heardSpeech(const MockRequest &request)
{
    const MultipartBody body = MultipartParser::parse(request.header("Content-Type"), request.body);
    const RecordedWav wav = RecordedWav::parse(body.fileBody());
    QList<Part> parts;
    const qsizetype window = 160;
    qsizetype from = -1; // where the stretch of speech in progress began
    for (qsizetype at = 0; at <= qsizetype(wav.samples.size()); at += window) {
        bool speech = false;
        for (qsizetype i = at; i < std::min(at + window, qsizetype(wav.samples.size())); ++i)
            speech = speech || std::abs(wav.samples[size_t(i)]) > 0.01f;
        if (speech && from < 0)
            from = at;
        if (!speech && from >= 0) {
            parts.append({u"A"_s, u"Heard in batch."_s, double(from) / 16000, double(at) / 16000});
            from = -1;
        }
    }
    return diarized(parts);
}

/// The live service's text of a turn: it hears what is not silence.
QString heardLive(int, const QByteArray &samples)
{
    const auto *values = reinterpret_cast<const qint16 *>(samples.constData());
    const bool sound = std::any_of(values, values + samples.size() / 2, [](qint16 v) { return std::abs(v) > 300; });
    return sound ? u"Heard live."_s : QString();
}

MockResponse chatReply(const QString &content)
{
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, content}};
    return MockResponse::json(
        200, QJsonDocument(QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}}}}}).toJson());
}

QString segmentLine(const TranscriptSegment &segment)
{
    return u"%1-%2 %3 %4 %5"_s.arg(segment.startTime)
        .arg(segment.endTime)
        .arg(segment.speaker.value_or(u"-"_s), segment.language, segment.text);
}

QStringList segmentLines(const QList<TranscriptSegment> &segments)
{
    QStringList lines;
    for (const TranscriptSegment &segment : segments)
        lines << segmentLine(segment);
    return lines;
}

/// The transcript the minutes saved in `folder` hold: summary.json's, then summary.md's.
QStringList minutesTranscripts(const QString &folder)
{
    QFile markdown(folder + u"/summary.md"_s);
    if (!markdown.open(QIODevice::ReadOnly))
        return {};
    const std::optional<MeetingSummary> saved = MeetingTranscriptStore::loadSummary(folder);
    return {saved ? saved->fullTranscript : QString(),
            QString::fromUtf8(markdown.readAll()).section(u"## Full Transcript\n\n"_s, 1).trimmed()};
}

/// The messages of a chat request as "role: content".
QStringList chatMessages(const MockRequest &request)
{
    QStringList messages;
    const QJsonArray array = QJsonDocument::fromJson(request.body).object().value(u"messages"_s).toArray();
    for (const QJsonValue &value : array)
        messages << value[u"role"_s].toString() + u": "_s + value[u"content"_s].toString();
    return messages;
}

} // namespace

class TestMeetingSessionManager : public QObject
{
    Q_OBJECT

    std::shared_ptr<Capture> m_capture;
    std::shared_ptr<FakeMonotonicClock> m_clock;
    MockHttpServer *m_http = nullptr;
    std::deque<MockResponse> m_transcriptionReplies;
    std::deque<MockResponse> m_chatReplies;
    QList<MockRequest> m_transcriptionRequests;
    QList<MockRequest> m_chatRequests;
    QList<MockRequest> m_looks;
    /// The recordings waiting in the work folders while each transcription request was answered.
    QList<QList<QPair<QString, QFile::Permissions>>> m_chunkFilesSeen;
    /// The waits before each retry, in milliseconds.
    QList<qint64> m_waits;
    /// While false, a segment that failed waits for its next try.
    bool m_retriesGo = true;
    std::unique_ptr<MeetingSessionManager> m_manager;
    QPointer<FakeLiveService> m_live;
    /// The batch service answers what it hears (heardSpeech()) when no reply is queued.
    bool m_batchHearsSpeech = false;
    /// Where the live doubles are reached through, and how long they may be silent.
    QuietRelay *m_relay = nullptr;
    /// Where the batch and chat requests are reached through when m_relay is AssemblyAI's.
    QuietRelay *m_batchRelay = nullptr;
    std::optional<WebSocketRealtimeProvider::SilenceBound> m_silenceBound;
    /// Every wait of the live services but the silence bound is this much as long.
    double m_liveTimeScale = 0.01;
    QStringList m_servicesMade;

    StreamingAudioRecorder &recorder() { return *m_manager->audioRecorder(); }

    void useFakeLiveService()
    {
        m_manager->setRealtimeProviderFactory([this](RealtimeTranscriptionProviderType type) {
            m_servicesMade << RealtimeTranscriptionProviderTypes::rawValue(type);
            auto service = std::make_unique<FakeLiveService>();
            m_live = service.get();
            return service;
        });
    }

    void start(TranscriptionMode mode, const AudioSource &source = AudioSource::microphone())
    {
        m_manager->setTranscriptionMode(mode);
        m_manager->setAudioSource(source);
        awaitTask(m_manager->startMeeting());
    }

    void end() { awaitTask(m_manager->endMeeting()); }

    /// A recorder segment handed to the manager as the recorder hands it on: its file in the
    /// meeting's work folder.
    void deliverChunk(const QByteArray &wav, double startTime, double duration = 45)
    {
        QVERIFY(recorder().onSegmentReady());
        const QString path = MeetingAudioFiles::workFolder(*m_manager->meetingDirectory()) + u"/"_s +
                             RecordingNames::meetingSegment(startTime);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wav);
        file.close();
        recorder().onSegmentReady()({path, startTime, duration});
    }

    void waitForTranscriptions() { QTRY_COMPARE_WITH_TIMEOUT(m_manager->pendingTranscriptions(), 0, 10000); }

    /// The meeting folder cannot be written: a file stands where it was.
    static void blockFolder(const QString &folder)
    {
        QVERIFY(QDir().rename(folder, folder + u".away"_s));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    static void unblockFolder(const QString &folder)
    {
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(folder + u".away"_s, folder));
    }

    /// A batch meeting with two transcribed segments.
    void recordTwoSegments()
    {
        start(TranscriptionMode::batch);
        m_transcriptionReplies.push_back(diarized({{u"A"_s, u"Costs rose again."_s, 1, 3}}));
        m_transcriptionReplies.push_back(diarized({{u"B"_s, u"Then cut travel."_s, 2, 4}}));
        deliverChunk("RIFF one", 0);
        waitForTranscriptions();
        deliverChunk("RIFF two", 45);
        waitForTranscriptions();
        QCOMPARE(m_manager->segments().size(), 2);
    }

    /// Live meetings of the chosen service go to `server` (through the HTTP mock, whose address
    /// the batch and chat requests keep), every wait of the service a hundredth as long; undone
    /// when the result goes.
    [[nodiscard]] auto useLiveServiceDouble(LiveServiceRig::Service service, MockWebSocketServer &server)
    {
        const bool openai = service == LiveServiceRig::Service::openai;
        Settings::setValue(u"realtimeTranscriptionProvider"_s, openai ? u"openai"_s : u"assemblyai"_s);
        KeychainService::saveAssemblyAIKey(u"aai-key"_s);
        m_manager->setRealtimeProviderFactory([this, service, &server](RealtimeTranscriptionProviderType) {
            std::unique_ptr<WebSocketRealtimeProvider> provider =
                LiveServiceRig::makeProvider(service, server, m_liveTimeScale);
            if (m_silenceBound)
                provider->setSilenceBoundForTesting(*m_silenceBound);
            setServiceAddresses(service);
            return std::unique_ptr<RealtimeTranscriptionProvider>(std::move(provider));
        });
        setServiceAddresses(service);
        m_http->forwardWebSocketsTo(&server);
        return qScopeGuard([this] { m_http->forwardWebSocketsTo(nullptr); });
    }

    /// OpenAI's address is the HTTP mock's, which forwards WebSockets to the double; AssemblyAI's
    /// the double's. Both through m_relay when there is one (it goes in front of either), and
    /// OpenAI's through m_batchRelay beside AssemblyAI's.
    void setServiceAddresses(LiveServiceRig::Service service)
    {
        const bool openai = service == LiveServiceRig::Service::openai;
        QuietRelay *http = openai ? m_relay : m_batchRelay;
        Settings::setValue(u"openaiBaseURL"_s, (http ? http->url(u"http"_s) : m_http->url()).toString());
        if (m_relay && !openai)
            Settings::setValue(u"assemblyaiStreamingURL"_s, m_relay->url(u"ws"_s).toString());
    }

    /// Starts a live meeting on `server` (useLiveServiceDouble()) and returns once its first
    /// session has worked; `working` follows the sessions that work.
    void startWorkingLiveMeeting(MockWebSocketServer &server, std::unique_ptr<QSignalSpy> &working)
    {
        start(TranscriptionMode::realtime);
        QVERIFY(server.waitForConnections(1));
        working =
            std::make_unique<QSignalSpy>(m_manager->realtimeProvider(), &RealtimeTranscriptionProvider::sessionWorking);
        QTRY_COMPARE(working->size(), 1);
    }

    /// `seconds` of speech or silence, a tenth of a second at a time on the meeting's clock.
    void play(double seconds, bool speech)
    {
        for (int i = 0; i < int(std::lround(seconds * 10)); ++i) {
            m_clock->advance(100ms);
            QVERIFY(m_capture->play(speech ? Capture::tone(0.1) : Capture::silence(0.1)));
            QCoreApplication::sendPostedEvents();
        }
    }

    static void addServiceRows()
    {
        QTest::addColumn<LiveServiceRig::Service>("service");
        QTest::newRow("OpenAI") << LiveServiceRig::Service::openai;
        QTest::newRow("AssemblyAI") << LiveServiceRig::Service::assemblyai;
    }

    /// Lets the queued deliveries (live values, utterances) run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        m_http = new MockHttpServer(this);
        // Recorded as they arrive, also those the service refuses before any script answers.
        connect(m_http, &MockHttpServer::requestReceived, this, [this](const MockRequest &request) {
            // Whether the service answers at all.
            if (request.method == "GET") {
                m_looks << request;
                return;
            }
            if (!request.path.startsWith(transcriptionPath.toUtf8())) {
                m_chatRequests << request;
                return;
            }
            m_transcriptionRequests << request;
            QList<QPair<QString, QFile::Permissions>> seen;
            for (const QString &file : waitingAudio())
                seen.append({file, QFileInfo(workRoot() + u"/"_s + file).permissions()});
            m_chunkFilesSeen << seen;
        });
        m_http->setHandler([this](const MockRequest &request) {
            if (request.path.startsWith(transcriptionPath.toUtf8())) {
                if (m_transcriptionReplies.empty())
                    return m_batchHearsSpeech ? heardSpeech(request) : diarized({});
                MockResponse reply = m_transcriptionReplies.front();
                m_transcriptionReplies.pop_front();
                return reply;
            }
            if (m_chatReplies.empty())
                return chatReply(QString::fromUtf8(minutesJson));
            MockResponse reply = m_chatReplies.front();
            m_chatReplies.pop_front();
            return reply;
        });
    }

    void init()
    {
        Settings::store().clear();
        Settings::setValue(u"openaiBaseURL"_s, m_http->url().toString());
        Settings::setValue(u"ollamaEndpoint"_s, m_http->url().toString());
        Settings::setValue(u"llmProvider"_s, u"openai"_s);
        KeychainService::clearCache();
        KeychainService::saveOpenAIKey(u"sk-openai"_s);
        KeychainService::saveAPIKey(u"sk-chat"_s);
        FileLogger::shared().clearLog();
        QDir(MeetingTranscriptStore::meetingsRoot()).removeRecursively();
        m_transcriptionReplies.clear();
        m_chatReplies.clear();
        m_transcriptionRequests.clear();
        m_chatRequests.clear();
        m_looks.clear();
        m_chunkFilesSeen.clear();
        m_waits.clear();
        m_servicesMade.clear();
        m_batchHearsSpeech = false;
        m_relay = nullptr;
        m_batchRelay = nullptr;
        m_silenceBound.reset();
        m_liveTimeScale = 0.01;
        QDir(workRoot()).removeRecursively();
        m_capture = std::make_shared<Capture>();
        m_clock = std::make_shared<FakeMonotonicClock>();
        Backends::install({.clock = m_clock});
        m_manager = std::make_unique<MeetingSessionManager>(
            std::make_unique<StreamingAudioRecorder>(std::make_unique<FakeMeetingAudioCapture>(m_capture)));
        useFakeLiveService();
        m_retriesGo = true;
        m_manager->setRetryWait([this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            m_waits << wait.count();
            while (!m_retriesGo)
                co_await QCoro::sleepFor(10ms);
        });
    }

    void cleanup()
    {
        m_manager.reset();
        settle();
        Backends::reset();
        QCOMPARE(temporaryChunks(), QStringList());
        // Every recording was transcribed, kept or let go.
        QCOMPARE(waitingAudio(), QStringList());
    }

    void startsWithNoMeeting()
    {
        QCOMPARE(m_manager->state(), MeetingState::idle);
        QVERIFY(m_manager->segments().isEmpty());
        QVERIFY(!m_manager->summary());
        QCOMPARE(m_manager->audioSource(), AudioSource::microphone());
        QVERIFY(!m_manager->errorMessage());
        QCOMPARE(m_manager->transcriptionMode(), TranscriptionMode::batch);
        QCOMPARE(m_manager->currentStreamingText(), QString());
        QVERIFY(m_manager->audioRecorder());
        QVERIFY(!m_manager->realtimeProvider());
        QVERIFY(!m_manager->meetingDirectory());
    }

    void startsAMeeting_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("liveService"); // the stored setting; empty: none stored
        QTest::addColumn<QString>("source");      // "mic", "all", or an application id
        QTest::addColumn<bool>("openAIKey");
        QTest::addColumn<bool>("assemblyAIKey");
        QTest::addColumn<bool>("records");
        QTest::addColumn<QString>("serviceMade"); // empty: none
        QTest::addColumn<double>("segmentBase");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logLine");

        const QString noBatchKey = u"OpenAI API key not configured. Required for batch transcription."_s;
        const QString noOpenAILiveKey = u"OpenAI API key not configured. Required for realtime transcription."_s;
        const QString noAssemblyKey = u"AssemblyAI API key not configured. Required for realtime transcription."_s;
        QTest::newRow("a batch meeting of the microphone records with the OpenAI key")
            << u"batch"_s << QString() << u"mic"_s << true << false << true << QString() << 45.0 << QString()
            << info(u"Meeting started, source: microphone, mode: batch"_s);
        QTest::newRow("a batch meeting of one application names it in the log")
            << u"batch"_s << QString() << u"us.zoom.Zoom"_s << true << false << true << QString() << 45.0 << QString()
            << info(u"Meeting started, source: systemAudio(application id: us.zoom.Zoom), mode: batch"_s);
        QTest::newRow("a batch meeting without the OpenAI key stays idle")
            << u"batch"_s << QString() << u"mic"_s << false << true << false << QString() << 45.0 << noBatchKey
            << error(u"No OpenAI key found for Whisper"_s);
        QTest::newRow("a live meeting uses OpenAI when no service is stored")
            << u"realtime"_s << QString() << u"all"_s << true << false << true << u"openai"_s << 10.0 << QString()
            << info(u"Meeting started, source: systemAudio(all applications), mode: realtime"_s);
        QTest::newRow("a live meeting on AssemblyAI records with its key alone")
            << u"realtime"_s << u"assemblyai"_s << u"mic"_s << false << true << true << u"assemblyai"_s << 10.0
            << QString() << info(u"Meeting started, source: microphone, mode: realtime"_s);
        QTest::newRow("a live meeting on AssemblyAI without its key stays idle, whatever the OpenAI key")
            << u"realtime"_s << u"assemblyai"_s << u"mic"_s << true << false << false << QString() << 10.0
            << noAssemblyKey << error(u"No AssemblyAI key for realtime transcription"_s);
        QTest::newRow("a live meeting on OpenAI without its key stays idle")
            << u"realtime"_s << u"openai"_s << u"mic"_s << false << true << false << QString() << 10.0
            << noOpenAILiveKey << error(u"No OpenAI key for realtime transcription"_s);
        QTest::newRow("a service setting that names no service means OpenAI")
            << u"realtime"_s << u"whisperlive"_s << u"mic"_s << true << false << true << u"openai"_s << 10.0
            << QString() << info(u"Meeting started, source: microphone, mode: realtime"_s);
    }

    void startsAMeeting()
    {
        QFETCH(QString, mode);
        QFETCH(QString, liveService);
        QFETCH(QString, source);
        QFETCH(bool, openAIKey);
        QFETCH(bool, assemblyAIKey);
        QFETCH(bool, records);
        QFETCH(QString, serviceMade);
        QFETCH(double, segmentBase);
        QFETCH(QString, message);
        QFETCH(QString, logLine);

        KeychainService::saveOpenAIKey(openAIKey ? u"sk-openai"_s : QString());
        KeychainService::saveAssemblyAIKey(assemblyAIKey ? u"aai-key"_s : QString());
        if (!liveService.isEmpty())
            Settings::setValue(u"realtimeTranscriptionProvider"_s, liveService);
        const AudioSource audioSource = source == u"mic"_s   ? AudioSource::microphone()
                                        : source == u"all"_s ? AudioSource::systemAudio()
                                                             : AudioSource::systemAudio(source);
        QSignalSpy states(m_manager.get(), &MeetingSessionManager::stateChanged);
        start(*TranscriptionModes::fromRawValue(mode), audioSource);

        QCOMPARE(m_manager->state(), records ? MeetingState::recording : MeetingState::idle);
        QCOMPARE(recorder().isRecording(), records);
        QCOMPARE(m_capture->starts, records ? 1 : 0);
        if (records)
            QCOMPARE(*m_capture->source, audioSource);
        QCOMPARE(m_manager->errorMessage().value_or(QString()), message);
        QCOMPARE(managerLines(), QStringList{logLine});
        if (records)
            QCOMPARE(recorder().baseSegmentDuration(), segmentBase);
        QCOMPARE(m_servicesMade.join(u','), serviceMade);
        QCOMPARE(m_manager->realtimeProvider() != nullptr, !serviceMade.isEmpty());
        if (m_live)
            QCOMPARE(m_live->calls,
                     QStringList{u"connect "_s + (serviceMade == u"openai"_s ? u"sk-openai"_s : u"aai-key"_s) + u" "_s +
                                 ModeManager::shared().currentLanguage()});
        // The batch path takes the segments, the live path every buffer (and holds the segments
        // while the service may miss some).
        QCOMPARE(bool(recorder().onSegmentReady()), records);
        QCOMPARE(bool(recorder().onAudioBuffer()), records && mode == u"realtime"_s);
        QCOMPARE(states.size(), records ? 1 : 0);

        // The folder is made once the keys are there: a start refused for one leaves none behind.
        QCOMPARE(meetingFolders().size(), records ? 1 : 0);
        QCOMPARE(m_manager->meetingDirectory().has_value(), records);
        QCOMPARE(m_manager->meetingStartDate().has_value(), records);
        if (records) {
            QCOMPARE(QFileInfo(*m_manager->meetingDirectory()).fileName(), meetingFolders().first());
            QVERIFY(filesIn(*m_manager->meetingDirectory()).isEmpty());
            end();
        }
    }

    void aFolderThatCannotBeMadeEndsTheStart()
    {
        // A file where the meetings folder belongs.
        QDir().mkpath(QFileInfo(MeetingTranscriptStore::meetingsRoot()).path());
        QFile blocker(MeetingTranscriptStore::meetingsRoot());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        start(TranscriptionMode::batch);
        QFile::remove(MeetingTranscriptStore::meetingsRoot());

        QCOMPARE(m_manager->state(), MeetingState::idle);
        QVERIFY(!m_manager->meetingDirectory());
        QCOMPARE(m_capture->starts, 0);
        QVERIFY(m_manager->errorMessage());
        QCOMPARE(managerLines(), QStringList{error(u"Failed to start meeting: "_s + *m_manager->errorMessage())});
    }

    void aRecorderThatCannotStartLeavesTheMeetingIdle_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("batch") << u"batch"_s;
        QTest::newRow("live: its session is closed and forgotten") << u"realtime"_s;
    }

    void aRecorderThatCannotStartLeavesTheMeetingIdle()
    {
        QFETCH(QString, mode);
        m_capture->startError = AudioCaptureError(AudioCaptureError::Kind::noInputDevice, u"no default source"_s);
        start(*TranscriptionModes::fromRawValue(mode));

        const QString description = u"No audio input device available — check the sound server's input source"_s;
        QCOMPARE(m_manager->state(), MeetingState::idle);
        QCOMPARE(m_manager->errorMessage(), description);
        QCOMPARE(managerLines(), QStringList{error(u"Failed to start meeting: "_s + description)});
        // Nothing was recorded into it.
        QCOMPARE(meetingFolders(), QStringList());
        QVERIFY(!m_manager->meetingDirectory());
        QVERIFY(!m_manager->realtimeProvider());
        if (mode == u"realtime"_s) {
            QVERIFY(m_live);
            QCOMPARE(m_live->calls.last(), u"disconnect"_s);
            // Its late values reach nothing.
            m_live->publish(RealtimeConnectionState::disconnected);
            m_live->onSegmentCompleted();
            settle();
            QCOMPARE(m_manager->errorMessage(), description);
            QTRY_VERIFY(!m_live); // let go once closed
        }
    }

    void startIsRefusedWhileAMeetingIsNotIdle_data()
    {
        QTest::addColumn<MeetingState>("state");
        QTest::newRow("recording") << MeetingState::recording;
        QTest::newRow("paused") << MeetingState::paused;
        QTest::newRow("completed") << MeetingState::completed;
    }

    void startIsRefusedWhileAMeetingIsNotIdle()
    {
        QFETCH(MeetingState, state);
        start(TranscriptionMode::batch);
        if (state == MeetingState::paused)
            m_manager->pauseMeeting();
        if (state == MeetingState::completed)
            end();
        const std::optional<QString> directory = m_manager->meetingDirectory();
        FileLogger::shared().clearLog();

        awaitTask(m_manager->startMeeting());
        QCOMPARE(m_manager->state(), state);
        QCOMPARE(m_manager->meetingDirectory(), directory);
        QCOMPARE(m_capture->starts, 1);
        QCOMPARE(managerLines(), QStringList());
        if (state != MeetingState::completed)
            end();
    }

    void aSecondStartWhileTheFirstRunsIsRefused_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("batch") << u"batch"_s;
        QTest::newRow("live: the first start's service stays") << u"realtime"_s;
    }

    void aSecondStartWhileTheFirstRunsIsRefused()
    {
        QFETCH(QString, mode);
        m_capture->holdStarts = true; // a sound server that takes its time
        m_manager->setTranscriptionMode(*TranscriptionModes::fromRawValue(mode));
        QSignalSpy starting(m_manager.get(), &MeetingSessionManager::isStartingChanged);
        QCoro::Task<void> first = m_manager->startMeeting();
        QCOMPARE(m_manager->state(), MeetingState::idle);
        QVERIFY(m_manager->isStarting());
        const std::optional<QString> folder = m_manager->meetingDirectory();
        const QPointer<FakeLiveService> service = m_live;
        FileLogger::shared().clearLog();

        awaitTask(m_manager->startMeeting()); // the second press
        QVERIFY(m_manager->isStarting());
        QCOMPARE(m_manager->meetingDirectory(), folder);
        QCOMPARE(meetingFolders().size(), 1);
        QCOMPARE(m_servicesMade.size(), mode == u"realtime"_s ? 1 : 0);
        QCOMPARE(m_live, service);
        QCOMPARE(managerLines(), QStringList());

        m_capture->holdStarts = false;
        awaitTask(std::move(first));
        QCOMPARE(m_manager->state(), MeetingState::recording);
        QVERIFY(!m_manager->isStarting());
        QCOMPARE(starting.size(), 2);
        QCOMPARE(m_capture->starts, 1);
        if (m_live)
            QCOMPARE(m_live->calls.size(), 1); // connected once, never retired
        QCOMPARE(bool(recorder().onSegmentReady()), true);
        KeychainService::saveAPIKey(QString());
        end();
    }

    void theTranscriptFileCatchesUpAfterItCouldNotBeWritten()
    {
        start(TranscriptionMode::batch);
        const QString folder = *m_manager->meetingDirectory();
        m_transcriptionReplies.assign(1, diarized({{u"A"_s, u"Before."_s, 0, 1}}));
        deliverChunk("RIFF", 0, 10);
        waitForTranscriptions();

        blockFolder(folder);
        m_transcriptionReplies.assign(1, diarized({{u"B"_s, u"While away."_s, 0, 1}}));
        deliverChunk("RIFF", 10, 10);
        waitForTranscriptions();
        QVERIFY(m_manager->errorMessage());
        QVERIFY2(m_manager->errorMessage()->startsWith(u"The transcript could not be saved: "_s),
                 qPrintable(m_manager->errorMessage().value_or(QString())));
        QCOMPARE(m_manager->segments().size(), 2);

        // Back again: the next write puts the whole transcript into the file.
        unblockFolder(folder);
        m_transcriptionReplies.assign(1, diarized({{u"A"_s, u"After."_s, 0, 1}}));
        deliverChunk("RIFF", 20, 10);
        waitForTranscriptions();
        QCOMPARE(MeetingTranscriptStore::loadSegments(folder), m_manager->segments());
        QCOMPARE(m_manager->segments().size(), 3);
        QCOMPARE(managerLines().filter(u"Could not save the transcript"_s).size(), 1);
        KeychainService::saveAPIKey(QString());
        end();
    }

    void batchChunksBecomeSegments()
    {
        Settings::setValue(u"meetingPromptHint"_s, u"Ana, Bo, Quillcorp"_s);
        start(TranscriptionMode::batch);
        QSignalSpy appended(m_manager.get(), &MeetingSessionManager::segmentAppended);
        m_transcriptionReplies.push_back(diarized({{u"B"_s, u"  Travel is cut.\n"_s, 3.2, 7.5},
                                                   {u"A"_s, u" \n "_s, 7.5, 8.0},
                                                   {u"A"_s, u""_s, 8.0, 8.5},
                                                   {u"A"_s, u"Agreed."_s, 8.5, 9.25}}));
        const QByteArray wav = "RIFF\x24\0\0\0WAVE-a chunk of audio"_qba;
        deliverChunk(wav, 90);
        QCOMPARE(m_manager->pendingTranscriptions(), 1);
        waitForTranscriptions();

        QCOMPARE(segmentLines(m_manager->segments()),
                 (QStringList{u"93.2-97.5 B en Travel is cut."_s, u"98.5-99.25 A en Agreed."_s}));
        QCOMPARE(appended.size(), 2);
        QCOMPARE(MeetingTranscriptStore::loadSegments(*m_manager->meetingDirectory()), m_manager->segments());
        QVERIFY(!m_manager->errorMessage());
        QCOMPARE(managerLines().filter(u"Diarized"_s),
                 (QStringList{info(u"Diarized segment [B]: 93.2s, Travel is cut...."_s),
                              info(u"Diarized segment [A]: 98.5s, Agreed...."_s)}));

        // The request: the chunk as it was, the key, and no hint (the model refuses a prompt).
        QCOMPARE(m_transcriptionRequests.size(), 1);
        const MockRequest &request = m_transcriptionRequests.first();
        QCOMPARE(request.header("Authorization"), "Bearer sk-openai"_ba);
        const MultipartBody body = MultipartParser::parse(request.header("Content-Type"), request.body);
        QVERIFY2(body.isValid(), qPrintable(body.error));
        QCOMPARE(body.fields(), (QList<QPair<QString, QString>>{{u"model"_s, u"gpt-4o-transcribe-diarize"_s},
                                                                {u"response_format"_s, u"diarized_json"_s},
                                                                {u"language"_s, u"en"_s},
                                                                {u"chunking_strategy"_s, u"auto"_s}}));
        const auto file = std::find_if(body.parts.begin(), body.parts.end(),
                                       [](const MultipartPart &part) { return part.filename.has_value(); });
        QVERIFY(file != body.parts.end());
        QCOMPARE(file->body, wav);

        // It went up straight from the recorder's own file, in the meeting's work folder, which only
        // the user can enter; the file is gone now.
        // (Beside the file the recorder is writing now.)
        QCOMPARE(m_chunkFilesSeen.first().size(), 2);
        const auto sent = std::find_if(m_chunkFilesSeen.first().cbegin(), m_chunkFilesSeen.first().cend(),
                                       [](const auto &file) { return file.first.contains(u"_000090000_"_s); });
        QVERIFY(sent != m_chunkFilesSeen.first().cend());
        const QString name = sent->first;
        QCOMPARE(name.section(u'/', 0, 0), QFileInfo(*m_manager->meetingDirectory()).fileName());
        QVERIFY2(name.section(u'/', 1).startsWith(u"meeting_segment_000090000_"_s), qPrintable(name));
        QCOMPARE(QFile::permissions(MeetingAudioFiles::workFolder(*m_manager->meetingDirectory())) & 0x0077,
                 QFile::Permissions());
        QVERIFY(!waitingAudio().contains(name));
        QCOMPARE(temporaryChunks(), QStringList());
        end();
    }

    void nameHintsSpellTheMinutesAndTheTranscriptStaysAsHeard_data()
    {
        QTest::addColumn<QString>("chatProvider");
        QTest::addColumn<QVariant>("hints"); // invalid: none stored
        QTest::addColumn<QStringList>("hintMessages");
        const QString asked = u"system: Names of people and terms in this meeting (the transcript may spell them "_s
                              u"differently); write them exactly like this in the minutes: "_s;
        QTest::newRow("hints: a second system message")
            << u"openai"_s << QVariant(u" Anna Kowalczyk, Quillcorp, OKR "_s)
            << QStringList{asked + u"Anna Kowalczyk, Quillcorp, OKR"_s};
        QTest::newRow("Ollama takes the hints the same way")
            << u"ollama"_s << QVariant(u"Anna Kowalczyk"_s) << QStringList{asked + u"Anna Kowalczyk"_s};
        QTest::newRow("blank hints: no such message") << u"openai"_s << QVariant(u" \n "_s) << QStringList();
        QTest::newRow("no hints stored: no such message") << u"openai"_s << QVariant() << QStringList();
    }

    void nameHintsSpellTheMinutesAndTheTranscriptStaysAsHeard()
    {
        QFETCH(QString, chatProvider);
        QFETCH(QVariant, hints);
        QFETCH(QStringList, hintMessages);
        Settings::setValue(u"llmProvider"_s, chatProvider);
        if (hints.isValid())
            Settings::setValue(u"meetingPromptHint"_s, hints);
        start(TranscriptionMode::batch);
        // A chunk as long as the recorder cuts them: the service wants "chunking_strategy" for it.
        m_transcriptionReplies.push_back(diarized({{u"A"_s, u"Anna Kovalchik joins from Quill Corp."_s, 1, 3}}));
        QByteArray wav = "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x03\0\x01\0\x80\x3e\0\0\0\xfa\0\0\x04\0\x20\0data"_qba;
        const qint32 dataBytes = 45 * 64000;
        wav += QByteArray(reinterpret_cast<const char *>(&dataBytes), 4) + QByteArray(dataBytes, '\0');
        deliverChunk(wav, 0);
        waitForTranscriptions();
        QCOMPARE(m_manager->errorMessage(), std::nullopt);
        QCOMPARE(segmentLines(m_manager->segments()), QStringList{u"1-3 A en Anna Kovalchik joins from Quill Corp."_s});
        end();

        QCOMPARE(m_chatRequests.size(), 1);
        const QStringList messages = chatMessages(m_chatRequests.first());
        QCOMPARE(messages.size(), 2 + hintMessages.size());
        // The prompt and the transcript are the same whether hints are given or not.
        QCOMPARE(messages.first(), u"system: "_s +
                                       u"You are a meeting notes assistant. Generate structured meeting "_s
                                       u"minutes from the following transcript.\n\nOutput JSON with these fields:\n- "_s
                                       u"title: A brief summary of the meeting topic\n- keyPoints: 3-7 key points "_s
                                       u"discussed\n- decisions: Decisions made during the meeting (if any)\n- "_s
                                       u"actionItems: Action items with assignees where possible\n\nOutput ONLY the "_s
                                       u"JSON, no additional text."_s);
        QCOMPARE(messages.mid(1, hintMessages.size()), hintMessages);
        QCOMPARE(messages.last(), u"user: [00:01] Anna Kovalchik joins from Quill Corp."_s);
        QCOMPARE(m_manager->summary()->fullTranscript, u"[00:01] Anna Kovalchik joins from Quill Corp."_s);
        QCOMPARE(m_manager->summary()->title, u"Budget review"_s);
    }

    void aFailedSegmentIsTriedAgainOrItsAudioKept_data()
    {
        QTest::addColumn<QList<MockResponse>>("replies");
        QTest::addColumn<bool>("openAIKey");
        QTest::addColumn<QList<qint64>>("waits");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("failure"); // the last failure's description; empty: transcribed
        MockResponse dropped;
        dropped.closeWithoutReply = true;
        MockResponse slow = diarized({{u"A"_s, u"Too late."_s, 0.5, 1.5}});
        slow.delayMs = 2000;
        const MockResponse words = diarized({{u"A"_s, u"Still here."_s, 0.5, 1.5}});
        const QString overloaded = u"Transcription API error (429): slow down"_s;
        QTest::newRow("a 500 is tried again after 2 s and transcribed")
            << QList<MockResponse>{MockResponse::text(500, "server on fire"), words} << true << QList<qint64>{2000} << 2
            << QString();
        QTest::newRow("a dropped connection twice, then transcribed after 2 and 6 s")
            << QList<MockResponse>{dropped, dropped, words} << true << QList<qint64>{2000, 6000} << 3 << QString();
        QTest::newRow("a time-out is tried again")
            << QList<MockResponse>{slow, words} << true << QList<qint64>{2000} << 2 << QString();
        const QByteArray busy = R"({"error":{"message":"The server is overloaded.","type":"server_error"}})";
        QTest::newRow("503 three times: the service's own message, not its JSON, is shown")
            << QList<MockResponse>(3, MockResponse::json(503, busy)) << true << QList<qint64>{2000, 6000} << 3
            << u"Transcription API error (503): The server is overloaded."_s;
        QTest::newRow("429 three times: the audio is kept")
            << QList<MockResponse>(3, MockResponse::text(429, "slow down")) << true << QList<qint64>{2000, 6000} << 3
            << overloaded;
        QTest::newRow("a refused key is not tried again: the audio is kept at once")
            << QList<MockResponse>{MockResponse::text(401, "bad key")} << true << QList<qint64>() << 1
            << u"Transcription API error (401): bad key"_s;
        QTest::newRow("a reply that is no transcript is not tried again")
            << QList<MockResponse>{MockResponse::json(200, "[]")} << true << QList<qint64>() << 1
            << u"The data couldn't be read because it isn't in the correct format: the reply is not a JSON object."_s;
        QTest::newRow("no OpenAI key: the audio is kept at once")
            << QList<MockResponse>() << false << QList<qint64>() << 0 << u"no OpenAI API key is configured"_s;
    }

    void aFailedSegmentIsTriedAgainOrItsAudioKept()
    {
        QFETCH(QList<MockResponse>, replies);
        QFETCH(bool, openAIKey);
        QFETCH(QList<qint64>, waits);
        QFETCH(int, requests);
        QFETCH(QString, failure);
        TranscriptionRequest::setTimeoutScaleForTesting(0.005); // 120 s become 0.6 s
        const auto restore = qScopeGuard([] { TranscriptionRequest::setTimeoutScaleForTesting(1); });
        start(TranscriptionMode::batch);
        const QString folder = *m_manager->meetingDirectory();
        KeychainService::saveOpenAIKey(openAIKey ? u"sk-openai"_s : QString());
        m_transcriptionReplies.assign(replies.begin(), replies.end());
        const QByteArray audio = "RIFF 45 seconds of the meeting";
        deliverChunk(audio, 45, 45);
        waitForTranscriptions();

        QCOMPARE(m_transcriptionRequests.size(), requests);
        QCOMPARE(m_waits, waits);
        const QString kept = u"audio/00h00m45s-00h01m30s.wav"_s;
        if (failure.isEmpty()) {
            QCOMPARE(segmentLines(m_manager->segments()), QStringList{u"45.5-46.5 A en Still here."_s});
            QVERIFY(!m_manager->errorMessage());
            QVERIFY(!QFileInfo::exists(folder + u"/audio"_s));
        } else {
            // A gap entry says what is missing, why and where its audio is.
            QCOMPARE(m_manager->segments().size(), 1);
            const TranscriptSegment gap = m_manager->segments().first();
            QCOMPARE(gap.text, u"Not transcribed (00:45–01:30): "_s + failure + u" — the audio is kept in "_s + kept);
            QCOMPARE(gap.gap, std::optional(TranscriptSegment::Gap{failure, kept}));
            QCOMPARE((QList<double>{gap.startTime, gap.endTime}), (QList<double>{45, 90}));
            QCOMPARE(m_manager->errorMessage(), u"Transcription failed: "_s + failure +
                                                    u" — 00:45–01:30 was not transcribed (its audio is kept in "_s +
                                                    kept + u")"_s);
            QFile file(folder + u"/"_s + kept);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), audio);
            QCOMPARE(file.permissions() & 0x0077, QFile::Permissions());
            QVERIFY(
                managerLines().contains(info(u"Kept the audio from 45.0s to 90.0s in "_s + folder + u"/"_s + kept)));
            QVERIFY(managerLines().contains(openAIKey ? error(u"Diarized transcription failed: "_s + failure)
                                                      : error(u"No OpenAI key for diarized transcription"_s)));
        }

        // The meeting goes on, and its minutes are made of what was transcribed.
        KeychainService::saveOpenAIKey(u"sk-openai"_s);
        m_transcriptionReplies.assign(1, diarized({{u"B"_s, u"Then cut travel."_s, 2, 4}}));
        deliverChunk("RIFF", 90, 10);
        waitForTranscriptions();
        end();
        QCOMPARE(MeetingTranscriptStore::loadSegments(*m_manager->meetingDirectory()), m_manager->segments());
        // What was not transcribed is said in its place, not as what was said.
        const QString transcript =
            (failure.isEmpty() ? u"[00:45] Still here."_s
                               : u"[00:45] (Not transcribed: 00:45–01:30; its audio is kept with the meeting)"_s) +
            u"\n[01:32] Then cut travel."_s;
        QCOMPARE(chatMessages(m_chatRequests.first()).last(), u"user: "_s + transcript);
        QCOMPARE(m_manager->summary()->fullTranscript, transcript);
    }

    // The notice that a segment waits for another try is about that segment: it stays while
    // others are transcribed, and goes when that one is through.
    void aRetryNoticeStaysUntilItsSegmentIsThrough_data()
    {
        QTest::addColumn<MockResponse>("secondTry"); // of the first segment
        QTest::addColumn<QString>("finally");        // the message then; empty: none
        QTest::newRow("it is transcribed on its second try: the notice goes")
            << diarized({{u"A"_s, u"First."_s, 0, 1}}) << QString();
        QTest::newRow("it is refused on its second try: the gap's message replaces the notice")
            << MockResponse::text(401, "bad key")
            << u"Transcription failed: Transcription API error (401): bad key — 00:00–00:10 was not transcribed "_s
               u"(its audio is kept in audio/00h00m00s-00h00m10s.wav)"_s;
    }

    void aRetryNoticeStaysUntilItsSegmentIsThrough()
    {
        QFETCH(MockResponse, secondTry);
        QFETCH(QString, finally);
        m_retriesGo = false;
        start(TranscriptionMode::batch);
        m_transcriptionReplies = {MockResponse::text(503, "busy"), diarized({{u"B"_s, u"Second."_s, 0, 1}}), secondTry};
        deliverChunk("RIFF one", 0, 10);
        const QString notice =
            u"Transcription failed: Transcription API error (503): busy — trying 00:00–00:10 again in 2 s"_s;
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->errorMessage(), std::optional(notice), 10000);

        // Another segment gets through while the first one waits.
        deliverChunk("RIFF two", 10, 10);
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->segments().size(), 1, 10000);
        QCOMPARE(m_manager->errorMessage(), std::optional(notice));

        m_retriesGo = true;
        waitForTranscriptions();
        QCOMPARE(m_transcriptionRequests.size(), 3);
        QCOMPARE(m_manager->errorMessage(), finally.isEmpty() ? std::nullopt : std::optional(finally));
        KeychainService::saveAPIKey(QString());
        end();
    }

    // "The transcript could not be saved" stays on the page, before whatever is said after it,
    // until the transcript file holds the whole transcript again.
    void theTranscriptFailureStaysUntilTheFileCatchesUp_data()
    {
        QTest::addColumn<QList<MockResponse>>("replies"); // to the segment after the failure
        QTest::addColumn<QString>("said");                // what is said of it; empty: nothing
        QTest::newRow("a segment that is not transcribed")
            << QList<MockResponse>{MockResponse::text(401, "bad key")}
            << u"Transcription failed: Transcription API error (401): bad key — 00:10–00:20 was not transcribed"_s;
        QTest::newRow("a segment tried again")
            << QList<MockResponse>{MockResponse::text(503, "busy"), diarized({{u"B"_s, u"Again."_s, 0, 1}})}
            << QString();
    }

    void theTranscriptFailureStaysUntilTheFileCatchesUp()
    {
        QFETCH(QList<MockResponse>, replies);
        QFETCH(QString, said);
        start(TranscriptionMode::batch);
        const QString folder = *m_manager->meetingDirectory();
        QStringList shown;
        connect(m_manager.get(), &MeetingSessionManager::errorMessageChanged, this,
                [&] { shown << m_manager->errorMessage().value_or(QString()); });

        blockFolder(folder);
        m_transcriptionReplies.assign(1, diarized({{u"A"_s, u"While away."_s, 0, 1}}));
        deliverChunk("RIFF", 0, 10);
        waitForTranscriptions();
        const QString failure = u"The transcript could not be saved: "_s;
        QVERIFY(m_manager->errorMessage() && m_manager->errorMessage()->startsWith(failure));

        m_transcriptionReplies.assign(replies.begin(), replies.end());
        deliverChunk("RIFF", 10, 10);
        waitForTranscriptions();
        // Every message shown meanwhile began with the failure.
        for (const QString &message : std::as_const(shown))
            QVERIFY2(message.startsWith(failure), qPrintable(message));
        if (!said.isEmpty())
            QVERIFY2(m_manager->errorMessage().value_or(QString()).contains(u"\n"_s + said),
                     qPrintable(m_manager->errorMessage().value_or(QString())));

        // Back again: the next write puts the whole transcript into the file, and the failure goes.
        unblockFolder(folder);
        m_transcriptionReplies.assign(1, diarized({{u"A"_s, u"After."_s, 0, 1}}));
        deliverChunk("RIFF", 20, 10);
        waitForTranscriptions();
        QCOMPARE(MeetingTranscriptStore::loadSegments(folder), m_manager->segments());
        if (said.isEmpty())
            QCOMPARE(m_manager->errorMessage(), std::nullopt);
        else
            QVERIFY2(m_manager->errorMessage().value_or(QString()).startsWith(said),
                     qPrintable(m_manager->errorMessage().value_or(QString())));
        KeychainService::saveAPIKey(QString());
        end();
        // The audio that could not go into the folder waits, named in its gap entry, in the work folder.
        QDir(MeetingAudioFiles::workFolder(folder)).removeRecursively();
    }

    void aMeetingWhoseSegmentsAllFailedSaysSoAtTheEnd()
    {
        start(TranscriptionMode::batch);
        const QString folder = *m_manager->meetingDirectory();
        m_transcriptionReplies.assign(2, MockResponse::text(401, "bad key"));
        deliverChunk("RIFF one", 0, 10);
        deliverChunk("RIFF two", 10, 10);
        waitForTranscriptions();
        end();
        QCOMPARE(m_manager->state(), MeetingState::completed);
        QCOMPARE(m_chatRequests.size(), 0);
        QCOMPARE(managerLines().last(), info(u"Nothing was transcribed: 2 recording(s) failed, the audio of 2 is "_s
                                             u"kept with the meeting in "_s +
                                             folder + u"; skipping summarization"_s));
        QVERIFY(managerLines().filter(u"No segments recorded"_s).isEmpty());
    }

    // Audio kept after a failure is sent again as its segment was, right after the meeting or
    // once the app started again or a new meeting was begun: what comes back takes the gap's
    // place in time order and its file goes once the transcript file holds the text; a gap that
    // fails again stays, with its new reason and its audio. The minutes are made again of the
    // whole transcript, and the folder is named after them alone.
    void keptAudioIsTranscribedAgain_data()
    {
        QTest::addColumn<QString>("when");                // "at once", "after New Meeting", "after a restart"
        QTest::addColumn<QList<MockResponse>>("replies"); // in the order of the requests
        QTest::addColumn<bool>("openAIKey");
        QTest::addColumn<QStringList>("transcript");
        QTest::addColumn<QStringList>("audioLeft");
        QTest::addColumn<QString>("title"); // of the minutes afterwards
        const MockResponse atFortyFive =
            diarized({{u"B"_s, u"Back at forty-five."_s, 1, 2}, {u"A"_s, u"Yes."_s, 3, 4}});
        const MockResponse atNinety = diarized({{u"A"_s, u"And at ninety."_s, 0.5, 1.5}});
        const QString opening = u"1-3 A en Opening words."_s;
        const QString first = u"46-47 B en Back at forty-five."_s;
        const QString second = u"48-49 A en Yes."_s;
        const QString third = u"90.5-91.5 A en And at ninety."_s;
        const QString last = u"100-101 A en Closing words."_s;
        for (const QString &when : {u"at once"_s, u"after New Meeting"_s, u"after a restart"_s})
            QTest::addRow("the service answers both, %s", qPrintable(when))
                << when << QList<MockResponse>{atFortyFive, atNinety} << true
                << QStringList{opening, first, second, third, last} << QStringList() << u"Weekly sync"_s;
        // An earlier version kept a transcript in the order its texts came.
        QTest::newRow("the service answers both, after a restart, from a transcript in the order its texts came")
            << u"after a restart, in arrival order"_s << QList<MockResponse>{atFortyFive, atNinety} << true
            << QStringList{opening, first, second, third, last} << QStringList() << u"Weekly sync"_s;
        QTest::newRow("a 503 is tried again, then answered")
            << u"at once"_s << QList<MockResponse>{MockResponse::text(503, "busy"), atFortyFive, atNinety} << true
            << QStringList{opening, first, second, third, last} << QStringList() << u"Weekly sync"_s;
        QTest::newRow("the second is refused again, with another reason")
            << u"at once"_s << QList<MockResponse>{atFortyFive, MockResponse::text(400, "the audio could not be read")}
            << true
            << QStringList{opening, first, second,
                           u"90-100 - en Not transcribed (01:30–01:40): Transcription API error (400): the audio "_s
                           u"could not be read — the audio is kept in audio/00h01m30s-00h01m40s.wav"_s,
                           last}
            << QStringList{u"00h01m30s-00h01m40s.wav"_s} << u"Weekly sync"_s;
        QTest::newRow("no OpenAI key: both stay where they were, saying so")
            << u"after a restart"_s << QList<MockResponse>() << false
            << QStringList{opening,
                           u"45-90 - en Not transcribed (00:45–01:30): no OpenAI API key is configured — the audio is "_s
                           u"kept in audio/00h00m45s-00h01m30s.wav"_s,
                           u"90-100 - en Not transcribed (01:30–01:40): no OpenAI API key is configured — the audio is "_s
                           u"kept in audio/00h01m30s-00h01m40s.wav"_s,
                           last}
            << QStringList{u"00h00m45s-00h01m30s.wav"_s, u"00h01m30s-00h01m40s.wav"_s} << u"Budget review"_s;
    }

    void keptAudioIsTranscribedAgain()
    {
        QFETCH(QString, when);
        QFETCH(QList<MockResponse>, replies);
        QFETCH(bool, openAIKey);
        QFETCH(QStringList, transcript);
        QFETCH(QStringList, audioLeft);
        QFETCH(QString, title);
        // A meeting of which two recordings were not transcribed, the later one's failure first.
        start(TranscriptionMode::batch);
        m_transcriptionReplies = {diarized({{u"A"_s, u"Opening words."_s, 1, 3}}), MockResponse::text(401, "bad key"),
                                  MockResponse::text(401, "bad key"), diarized({{u"A"_s, u"Closing words."_s, 0, 1}})};
        deliverChunk("RIFF opening", 0, 45);
        waitForTranscriptions();
        deliverChunk("RIFF at ninety", 90, 10);
        waitForTranscriptions();
        deliverChunk("RIFF at forty-five", 45, 45);
        waitForTranscriptions();
        deliverChunk("RIFF closing", 100, 10);
        waitForTranscriptions();
        end();
        QCOMPARE(m_manager->keptGaps(), 2);
        QCOMPARE(m_manager->summary()->title, u"Budget review"_s);
        // The minutes say which stretches they lack and that their audio is kept: in the request,
        // on the page and in both files.
        const QString lacking = u"[00:45] (Not transcribed: 00:45–01:30; its audio is kept with the meeting)\n"_s
                                u"[01:30] (Not transcribed: 01:30–01:40; its audio is kept with the meeting)"_s;
        const QString minutes = u"[00:01] Opening words.\n"_s + lacking + u"\n[01:40] Closing words."_s;
        QCOMPARE(chatMessages(m_chatRequests.last()).last(), u"user: "_s + minutes);
        QCOMPARE(m_manager->summary()->fullTranscript, minutes);
        QCOMPARE(minutesTranscripts(*m_manager->meetingDirectory()), QStringList(2, minutes));
        // The minutes are dated by the meeting's start, not by when they were made.
        QCOMPARE(m_manager->summary()->date, *m_manager->meetingStartDate());
        QDateTime startDate = *m_manager->meetingStartDate();
        if (when != u"at once"_s) {
            // The meeting was three days ago, as its folder's name says.
            startDate = startDate.addDays(-3);
            const QString earlier = MeetingTranscriptStore::meetingsRoot() + u"/"_s +
                                    MeetingTranscriptStore::folderName(startDate) + u" Budget review"_s;
            QVERIFY(QDir().rename(*m_manager->meetingDirectory(), earlier));
            startDate = *MeetingTranscriptStore::folderDate(earlier);
            if (when.endsWith(u"arrival order"_s)) {
                // The last recording's text came first, the first one's last.
                QList<TranscriptSegment> arrived = MeetingTranscriptStore::loadSegments(earlier);
                std::stable_sort(arrived.begin(), arrived.end(),
                                 [](const auto &a, const auto &b) { return a.startTime > b.startTime; });
                QJsonArray array;
                for (const TranscriptSegment &segment : std::as_const(arrived))
                    array.append(segment.toJson());
                QFile file(earlier + u"/transcript.json"_s);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(QJsonDocument(array).toJson());
            }
        }
        const QString stamp = MeetingTranscriptStore::folderName(startDate);
        m_transcriptionRequests.clear();
        m_chatRequests.clear();
        m_waits.clear();

        KeychainService::saveOpenAIKey(openAIKey ? u"sk-openai"_s : QString());
        m_transcriptionReplies.assign(replies.begin(), replies.end());
        m_chatReplies.push_back(
            chatReply(uR"({"title":"Weekly sync","keyPoints":[],"decisions":[],"actionItems":[]})"_s));
        if (when == u"at once"_s) {
            QSignalSpy running(m_manager.get(), &MeetingSessionManager::isTranscribingAgainChanged);
            awaitTask(m_manager->transcribeAgain());
            QCOMPARE(running.size(), 2);
        } else {
            if (when == u"after New Meeting"_s) {
                m_manager->resetForNewMeeting();
            } else {
                m_manager = std::make_unique<MeetingSessionManager>(
                    std::make_unique<StreamingAudioRecorder>(std::make_unique<FakeMeetingAudioCapture>(m_capture)));
                QCOMPARE(MeetingAudioFiles::recoverLeftovers(), 0);
            }
            // Found in the meetings' folders, and opened as the meeting that ended last.
            const QList<KeptAudio::Meeting> found = KeptAudio::find();
            QCOMPARE(found.size(), 1);
            QCOMPARE(found[0].recordings, 2);
            QCOMPARE(found[0].title, u"Budget review"_s);
            QCOMPARE(found[0].date, MeetingTranscriptStore::folderDate(found[0].directory));
            QCOMPARE(m_manager->state(), MeetingState::idle);
            QSignalSpy running(m_manager.get(), &MeetingSessionManager::isTranscribingAgainChanged);
            awaitTask(m_manager->transcribeKeptAudio(found[0].directory));
            QCOMPARE(running.size(), 2);
        }

        QCOMPARE(m_manager->state(), MeetingState::completed);
        QVERIFY(!m_manager->isTranscribingAgain());
        QCOMPARE(segmentLines(m_manager->segments()), transcript);
        const QString folder = *m_manager->meetingDirectory();
        QCOMPARE(MeetingTranscriptStore::loadSegments(folder), m_manager->segments());
        QCOMPARE(filesIn(folder + u"/audio"_s), audioLeft);
        QCOMPARE(QFileInfo::exists(folder + u"/audio"_s), !audioLeft.isEmpty());
        QCOMPARE(m_manager->keptGaps(), audioLeft.size());
        // A gap that failed again says why; otherwise nothing is left to say.
        QCOMPARE(m_manager->errorMessage().has_value(), !audioLeft.isEmpty());
        if (!audioLeft.isEmpty())
            QVERIFY2(m_manager->errorMessage()->endsWith(u"(its audio is kept in audio/"_s + audioLeft.last() + u")"_s),
                     qPrintable(m_manager->errorMessage().value_or(QString())));
        // Each kept file went up as its segment had: the same bytes, in time order.
        QCOMPARE(m_transcriptionRequests.size(), openAIKey ? replies.size() : 0);
        if (openAIKey) {
            QList<QByteArray> sent;
            for (const MockRequest &request : std::as_const(m_transcriptionRequests)) {
                const MultipartBody body = MultipartParser::parse(request.header("Content-Type"), request.body);
                QCOMPARE(body.fields().first(), (QPair<QString, QString>{u"model"_s, u"gpt-4o-transcribe-diarize"_s}));
                sent << body.fileBody();
            }
            // A file tried again went up again.
            sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
            QCOMPARE(sent, (QList<QByteArray>{"RIFF at forty-five", "RIFF at ninety"}));
        }
        QCOMPARE(m_manager->summary()->title, title);
        QCOMPARE(QFileInfo(folder).fileName(), stamp + u" "_s + title);
        QCOMPARE(meetingFolders(), QStringList{stamp + u" "_s + title});
        if (title != u"Budget review"_s) {
            // Minutes made again keep the meeting's date, on the page and in both files.
            QCOMPARE(m_manager->summary()->date, startDate);
            QCOMPARE(MeetingTranscriptStore::loadSummary(folder)->date.toSecsSinceEpoch(),
                     startDate.toSecsSinceEpoch());
            QFile markdown(folder + u"/summary.md"_s);
            QVERIFY(markdown.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(markdown.readAll()).contains(startDate.toString(u"yyyy-MM-dd HH:mm"_s)));
            QCOMPARE(m_chatRequests.size(), 1);
            QVERIFY(
                chatMessages(m_chatRequests.first()).last().startsWith(u"user: [00:01] Opening words.\n[00:46] "_s));
            QCOMPARE(MeetingTranscriptStore::loadSegments(folder), m_manager->segments());
            // Made again whole: only a stretch still not transcribed is said to be missing.
            const QString remade = chatMessages(m_chatRequests.first()).last().mid(6);
            QCOMPARE(remade.contains(u"(Not transcribed: 01:30–01:40; its audio is kept with the meeting)"_s),
                     !audioLeft.isEmpty());
            QCOMPARE(remade.count(u"Not transcribed"_s), audioLeft.size());
            QCOMPARE(minutesTranscripts(folder), QStringList(2, remade));
        } else {
            QCOMPARE(m_chatRequests.size(), 0);
        }
    }

    // The audio of a gap goes only once the transcript file holds its text: when that file
    // cannot be written, the recording stays where the gap in the file points.
    void keptAudioStaysUntilItsTextIsSaved()
    {
        start(TranscriptionMode::batch);
        m_transcriptionReplies = {MockResponse::text(401, "bad key")};
        deliverChunk("RIFF at ninety", 90, 10);
        waitForTranscriptions();
        KeychainService::saveAPIKey(QString());
        end();
        const QString folder = *m_manager->meetingDirectory();
        QCOMPARE(filesIn(folder + u"/audio"_s), QStringList{u"00h01m30s-00h01m40s.wav"_s});

        // The file cannot be replaced while the request is under way.
        const QString transcript = folder + u"/transcript.json"_s;
        QObject scope;
        connect(m_http, &MockHttpServer::requestReceived, &scope, [&transcript] {
            QFile::remove(transcript);
            QDir().mkpath(transcript);
        });
        m_transcriptionReplies.push_back(diarized({{u"A"_s, u"And at ninety."_s, 0.5, 1.5}}));
        awaitTask(m_manager->transcribeAgain());

        QCOMPARE(segmentLines(m_manager->segments()), QStringList{u"90.5-91.5 A en And at ninety."_s});
        QVERIFY(m_manager->errorMessage()->startsWith(u"The transcript could not be saved: "_s));
        QCOMPARE(filesIn(folder + u"/audio"_s), QStringList{u"00h01m30s-00h01m40s.wav"_s});
        QVERIFY(QDir(transcript).removeRecursively());
    }

    void liveUtterancesBecomeSegments()
    {
        start(TranscriptionMode::realtime);
        QVERIFY(m_live);
        QSignalSpy appended(m_manager.get(), &MeetingSessionManager::segmentAppended);

        // The service's clock is the recording's.
        m_clock->advance(4s);
        QCOMPARE(m_live->clock(), 4.0);

        // Every buffer goes up as 16-bit PCM.
        QVERIFY(m_capture->play(Capture::tone(0.1)));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(m_live->audio.size(), 1600 * 2);

        m_live->setText(u"Hello th"_s);
        QCOMPARE(m_manager->currentStreamingText(), u"Hello th"_s);

        // Each spans its speech, which ended before its text came.
        m_live->onSegmentCompleted()(u"  Hello there.\n"_s, 1.5, 3);
        m_live->onSegmentCompleted()(u"你好，世界"_s, 2.4, 3.5);
        m_live->onSegmentCompleted()(u" \n "_s, 3, 3.5);
        // Each utterance arrives one turn later.
        QCOMPARE(appended.size(), 0);
        settle();
        QCOMPARE(segmentLines(m_manager->segments()),
                 (QStringList{u"1.5-3 - en-US Hello there."_s, u"2.4-3.5 - zh 你好，世界"_s}));
        QCOMPARE(MeetingTranscriptStore::loadSegments(*m_manager->meetingDirectory()), m_manager->segments());
        QCOMPARE(managerLines().filter(u"Realtime segment"_s),
                 (QStringList{info(u"Realtime segment: 1.5s, Hello there...."_s),
                              info(u"Realtime segment: 2.4s, 你好，世界..."_s)}));

        m_live->onError()(u"rate limited"_s);
        QCOMPARE(m_manager->errorMessage(), u"Realtime API error: rate limited"_s);
        end();
        QCOMPARE(m_manager->currentStreamingText(), QString());
        QCOMPARE(m_live->calls.last(), u"disconnect"_s);
        QVERIFY(m_manager->realtimeProvider()); // kept, closed
    }

    void anUtteranceAfterTheEndEndsWithTheRecording()
    {
        KeychainService::saveAPIKey(QString());
        start(TranscriptionMode::realtime);
        m_clock->advance(12s);
        m_live->onSegmentCompleted()(u"First."_s, 1, 12);
        settle();
        end();
        // A service may still deliver the utterance in progress after it was closed.
        m_live->onSegmentCompleted()(u"Last words."_s, 10, 30);
        settle();
        QCOMPARE(segmentLines(m_manager->segments()),
                 (QStringList{u"1-12 - en-US First."_s, u"10-12 - en-US Last words."_s}));
        QCOMPARE(MeetingTranscriptStore::loadSegments(*m_manager->meetingDirectory()).size(), 2);
    }

    void aLostLiveConnectionFallsBackOnce_data()
    {
        QTest::addColumn<bool>("openAIKey");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("refusal"); // the service's error before it let go; "": none
        QTest::addColumn<QString>("shown");
        const QString switched = u"Realtime connection lost. Switched to batch mode."_s;
        QTest::newRow("while recording, with an OpenAI key: batch from now on")
            << true << false << QString() << switched;
        QTest::newRow("while paused, with an OpenAI key: batch from now on") << true << true << QString() << switched;
        QTest::newRow("without an OpenAI key: said once, no transcription")
            << false << false << QString()
            << u"Realtime connection lost. No OpenAI key configured for batch transcription fallback."_s;
        QTest::newRow("refused by the service: its reason stays beside the switch")
            << true << false << u"Model not found"_s << u"Realtime API error: Model not found\n"_s + switched;
    }

    void aLostLiveConnectionFallsBackOnce()
    {
        QFETCH(bool, openAIKey);
        QFETCH(bool, paused);
        QFETCH(QString, refusal);
        QFETCH(QString, shown);
        Settings::setValue(u"realtimeTranscriptionProvider"_s, u"assemblyai"_s);
        KeychainService::saveAssemblyAIKey(u"aai-key"_s);
        start(TranscriptionMode::realtime);
        m_live->publish(RealtimeConnectionState::connected);
        if (paused)
            m_manager->pauseMeeting();
        KeychainService::saveOpenAIKey(openAIKey ? u"sk-openai"_s : QString());
        FileLogger::shared().clearLog();

        if (!refusal.isEmpty()) {
            m_live->onError()(refusal);
            QCOMPARE(m_manager->errorMessage(), u"Realtime API error: "_s + refusal);
        }
        m_live->publish(RealtimeConnectionState::reconnecting);
        m_live->publish(RealtimeConnectionState::disconnected);
        // The values come a turn later; the manager's own disconnect publishes another.
        settle();
        m_live->publish(RealtimeConnectionState::disconnected);
        settle();

        QCOMPARE(m_live->calls,
                 (QStringList{u"connect aai-key "_s + ModeManager::shared().currentLanguage(), u"disconnect"_s}));
        QCOMPARE(m_manager->state(), paused ? MeetingState::paused : MeetingState::recording);
        QCOMPARE(m_manager->realtimeProvider(), m_live.data());
        if (openAIKey) {
            QCOMPARE(m_manager->transcriptionMode(), TranscriptionMode::batch);
            QCOMPARE(recorder().baseSegmentDuration(), 45.0);
            QVERIFY(!recorder().onAudioBuffer());
            QCOMPARE(m_manager->errorMessage(), shown);
            QCOMPARE(managerLines(), QStringList{info(u"Realtime connection lost, falling back to batch mode"_s)});
            // The next segment is transcribed in batch.
            m_transcriptionReplies.push_back(diarized({{u"A"_s, u"Back again."_s, 0, 1}}));
            deliverChunk("RIFF", 20);
            waitForTranscriptions();
            QCOMPARE(segmentLines(m_manager->segments()), QStringList{u"20-21 A en Back again."_s});
        } else {
            QCOMPARE(m_manager->transcriptionMode(), TranscriptionMode::realtime);
            QCOMPARE(m_manager->errorMessage(), shown);
            QCOMPARE(managerLines(),
                     QStringList{error(u"Realtime connection lost but no OpenAI key for batch fallback"_s)});
        }
        KeychainService::saveAPIKey(QString());
        end();
    }

    void liveAudioTheServiceMissedIsNotLost_data()
    {
        // Ten seconds into a live meeting the service's utterances arrive (`live`, each "text
        // start-end" with the times of its speech) and it hears "And then we"; a second later its
        // connection is lost. `away` is what happens then, one step at a time: "speakN" N seconds
        // of audio, "confirm" a session confirmed (which hears the service's queue first), "work"
        // it has stayed up long enough to count as working, "quiet" the service hears nothing any
        // more, "lose" the connection lost again, "gone" the service given up for good. Two more
        // seconds are said before the end. Recorder segments are 12 s long. Each batch reply holds
        // "Batch words." at 1-3 s and "More." at `more`, of its recording.
        QTest::addColumn<QStringList>("live");
        QTest::addColumn<QString>("away");
        QTest::addColumn<QString>("more");
        QTest::addColumn<bool>("openAIKey");
        QTest::addColumn<bool>("again"); // "Transcribe again" once there is an OpenAI key
        QTest::addColumn<QStringList>("transcript");
        const QStringList firstWords{u"First words. 1-8"_s};
        const QString heard = u"1-8 - en-US First words."_s;
        const QString batch = u"13-15 A en Batch words."_s;
        QTest::newRow("back within the grace: only the words cut off are kept, as heard")
            << firstWords << u"speak2 confirm work"_s << u"9-11"_s << true << false
            << QStringList{heard, u"10-11 - en-US And then we"_s};
        // At 16 s the segment that ended at 12 s goes to batches; a session confirmed at 23 s
        // hears from 13.6 s on (its queue holds 9.4 s), and the words of the next segment mostly
        // after that are its own; one confirmed at 19 s hears all since 12 s.
        QTest::newRow("back after the grace: what it missed goes to batches, what the new session heard does not")
            << firstWords << u"speak12 confirm work"_s << u"0.5-1.5"_s << true << false
            << QStringList{u"0.5-1.5 A en More."_s, heard, u"12.5-13.5 A en More."_s};
        QTest::newRow("back after the grace with all since in its queue: the next segment goes to no batch")
            << firstWords << u"speak8 confirm work"_s << u"0.5-1.5"_s << true << false
            << QStringList{u"0.5-1.5 A en More."_s, heard};
        QTest::newRow("given up: what it missed is transcribed in batches")
            << firstWords << u"speak12 gone"_s << u"9-11"_s << true << false
            << QStringList{heard, u"9-11 A en More."_s, batch, u"21-23 A en More."_s};
        QTest::newRow("given up without an OpenAI key: what it missed is kept")
            << firstWords << u"speak12 gone"_s << u"9-11"_s << false << false
            << QStringList{u"gap 0-12"_s, heard, u"gap 12-24"_s, u"gap 24-25"_s};
        QTest::newRow("given up without an OpenAI key, then transcribed again: the live text is not written twice")
            << firstWords << u"speak12 gone"_s << u"9-11"_s << false << true
            << QStringList{heard, u"9-11 A en More."_s, batch, u"21-23 A en More."_s};

        // What the service wrote down is judged by the times of its speech, not by when its text
        // came: "First words." ended at 8 s, two seconds before its text.
        const QString missed = u"speak12 gone"_s;
        QTest::newRow("words said after the live speech ended are kept, though its text came later")
            << firstWords << missed << u"8.5-10.5"_s << true << false
            << QStringList{heard, u"8.5-10.5 A en More."_s, batch, u"20.5-22.5 A en More."_s};
        QTest::newRow("words half within the live speech are kept")
            << firstWords << missed << u"7-9"_s << true << false
            << QStringList{heard, u"7-9 A en More."_s, batch, u"19-21 A en More."_s};
        QTest::newRow("words mostly within the live speech are left out")
            << firstWords << missed << u"6.5-8.5"_s << true << false
            << QStringList{heard, batch, u"18.5-20.5 A en More."_s};
        QTest::newRow("overlapping live utterances count their shared time once")
            << QStringList{u"First words. 1-8"_s, u"Said over it. 6-8"_s} << missed << u"6-10"_s << true << false
            << QStringList{heard, u"6-8 - en-US Said over it."_s, u"6-10 A en More."_s, batch, u"18-22 A en More."_s};
        QTest::newRow("kept audio sent again is judged the same way")
            << firstWords << u"speak12 gone"_s << u"6.5-8.5"_s << false << true
            << QStringList{heard, batch, u"18.5-20.5 A en More."_s};

        // A confirmed session counts only once it has worked: lost before that, it took what it
        // was sent with it.
        QTest::newRow("confirmed, then lost before it worked: all since the first loss is transcribed")
            << firstWords << u"speak2 confirm quiet speak2 lose speak2 gone"_s << u"9-11"_s << true << false
            << QStringList{heard, u"9-11 A en More."_s, u"10-11 - en-US And then we"_s, batch, u"21-23 A en More."_s};
    }

    void liveAudioTheServiceMissedIsNotLost()
    {
        QFETCH(QStringList, live);
        QFETCH(QString, away);
        QFETCH(QString, more);
        QFETCH(bool, openAIKey);
        QFETCH(bool, again);
        QFETCH(QStringList, transcript);
        const auto speak = [this](double seconds) {
            for (int i = 0; i < int(seconds); ++i) {
                m_clock->advance(1s);
                QVERIFY(m_capture->play(Capture::tone(1)));
                QCoreApplication::sendPostedEvents();
            }
        };
        start(TranscriptionMode::realtime);
        m_live->confirm();
        m_live->work();
        settle();
        speak(10);
        for (const QString &utterance : std::as_const(live)) {
            const QStringList times = utterance.section(u' ', -1).split(u'-');
            m_live->onSegmentCompleted()(utterance.section(u' ', 0, -2), times[0].toDouble(), times[1].toDouble());
        }
        m_live->setText(u"And then we"_s);
        settle();
        speak(1);

        m_live->publish(RealtimeConnectionState::reconnecting);
        settle();
        const QStringList moreAt = more.split(u'-');
        // For the recordings the service missed, sent during the meeting or again after it.
        for (int i = 0; i < 2; ++i)
            m_transcriptionReplies.push_back(diarized(
                {{u"A"_s, u"Batch words."_s, 1, 3}, {u"A"_s, u"More."_s, moreAt[0].toDouble(), moreAt[1].toDouble()}}));
        KeychainService::saveOpenAIKey(openAIKey ? u"sk-openai"_s : QString());
        for (const QString &step : away.split(u' ')) {
            if (step.startsWith(u"speak"_s)) {
                speak(step.mid(5).toDouble());
            } else if (step == u"confirm"_s) {
                m_live->confirm();
            } else if (step == u"work"_s) {
                m_live->work();
            } else if (step == u"quiet"_s) {
                m_live->setText(QString());
            } else if (step == u"lose"_s) {
                m_live->publish(RealtimeConnectionState::reconnecting);
            } else if (step == u"gone"_s) {
                m_live->publish(RealtimeConnectionState::disconnected);
            }
            settle();
        }
        // The segment under way goes on; what it holds of the outage is not lost either.
        speak(2);
        KeychainService::saveAPIKey(QString());
        end();
        if (again) {
            KeychainService::saveOpenAIKey(u"sk-openai"_s);
            awaitTask(m_manager->transcribeAgain());
        }

        // In time order: recordings sent together may come back in either order.
        QList<TranscriptSegment> segments = m_manager->segments();
        std::stable_sort(segments.begin(), segments.end(), [](const TranscriptSegment &a, const TranscriptSegment &b) {
            return a.startTime < b.startTime;
        });
        QStringList lines;
        for (const TranscriptSegment &segment : std::as_const(segments))
            lines << (segment.gap ? u"gap %1-%2"_s.arg(segment.startTime).arg(segment.endTime) : segmentLine(segment));
        QCOMPARE(lines.join(u" | "_s), transcript.join(u" | "_s));
        QCOMPARE(MeetingTranscriptStore::loadSegments(*m_manager->meetingDirectory()), m_manager->segments());
        // Batch requests only for what the service missed.
        QCOMPARE(m_transcriptionRequests.isEmpty(), !transcript.join(u'|').contains(u" A en "_s));
    }

    // The connection's state comes a turn after it changed; what the service was hearing then
    // is what is taken, also when the service forgets it before that turn (a new session).
    void aConnectionChangeTakesWhatWasHeardAsItHappened()
    {
        start(TranscriptionMode::realtime);
        m_live->confirm();
        m_live->work();
        settle();
        m_clock->advance(10s);
        m_live->setText(u"And then we"_s);
        m_clock->advance(1s);
        QVERIFY(m_capture->play(Capture::tone(1)));
        settle();

        m_live->publish(RealtimeConnectionState::reconnecting);
        m_live->setText(QString());
        m_clock->advance(2s);
        settle();
        m_live->confirm();
        settle();
        QCOMPARE(segmentLines(m_manager->segments()), QStringList{u"10-11 - en-US And then we"_s});
        KeychainService::saveAPIKey(QString());
        end();
    }

    void theTranscriptIsInTimeOrderEverywhere_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<QStringList>("transcript");
        QTest::newRow("the batch text of what the live service missed comes after later live text")
            << true
            << QStringList{u"1-8 - en-US Live before."_s, u"11-13 A en Batch words."_s, u"20-21 - en-US Live after."_s};
        QTest::newRow("the segments of a batch meeting are transcribed out of order")
            << false << QStringList{u"1-3 A en Opening."_s, u"46-48 B en Later."_s};
    }

    // Text of earlier audio may come after later text: the transcript is kept in time order on
    // the page (a view following the signals), in the file, in the minutes' request and in their
    // Markdown.
    void theTranscriptIsInTimeOrderEverywhere()
    {
        QFETCH(bool, live);
        QFETCH(QStringList, transcript);
        start(live ? TranscriptionMode::realtime : TranscriptionMode::batch);
        QList<TranscriptSegment> shown;
        connect(m_manager.get(), &MeetingSessionManager::segmentsChanged, this,
                [this, &shown] { shown = m_manager->segments(); });
        connect(m_manager.get(), &MeetingSessionManager::segmentAppended, this,
                [&shown](const TranscriptSegment &segment) { shown.append(segment); });
        const auto speak = [this](int seconds) {
            for (int i = 0; i < seconds; ++i) {
                m_clock->advance(1s);
                QVERIFY(m_capture->play(Capture::tone(1)));
                QCoreApplication::sendPostedEvents();
            }
        };
        if (live) {
            m_live->confirm();
            m_live->work();
            settle();
            speak(10);
            m_live->onSegmentCompleted()(u"Live before."_s, 1, 8);
            settle();
            // Away for longer than the service holds audio: that stretch goes to batches once it
            // works again, and its text comes after what the service wrote down meanwhile.
            m_live->publish(RealtimeConnectionState::reconnecting);
            settle();
            speak(12);
            m_live->confirm();
            m_live->onSegmentCompleted()(u"Live after."_s, 20, 21);
            settle();
            m_transcriptionReplies.push_back(diarized({{u"A"_s, u"Batch words."_s, 11, 13}}));
            m_live->work();
            settle();
        } else {
            m_transcriptionReplies.push_back(diarized({{u"B"_s, u"Later."_s, 1, 3}}));
            deliverChunk("RIFF later", 45);
            waitForTranscriptions();
            m_transcriptionReplies.push_back(diarized({{u"A"_s, u"Opening."_s, 1, 3}}));
            deliverChunk("RIFF opening", 0);
        }
        waitForTranscriptions();
        end();

        QCOMPARE(segmentLines(m_manager->segments()).join(u" | "_s), transcript.join(u" | "_s));
        QCOMPARE(shown, m_manager->segments());
        const QString folder = *m_manager->meetingDirectory();
        QCOMPARE(MeetingTranscriptStore::loadSegments(folder), m_manager->segments());
        QStringList lines;
        for (const TranscriptSegment &segment : m_manager->segments())
            lines << QString::asprintf("[%02d:%02d] ", int(segment.startTime) / 60, int(segment.startTime) % 60) +
                         segment.text;
        QCOMPARE(chatMessages(m_chatRequests.last()).last(), u"user: "_s + lines.join(u'\n'));
        QFile markdown(folder + u"/summary.md"_s);
        QVERIFY(markdown.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(markdown.readAll()).contains(u"## Full Transcript\n\n"_s + lines.join(u'\n')),
                 qPrintable(lines.join(u'\n')));
    }

    void liveValuesOutsideARunningLiveMeetingAreIgnored()
    {
        start(TranscriptionMode::realtime);
        KeychainService::saveAPIKey(QString());
        end();
        FileLogger::shared().clearLog();
        m_live->publish(RealtimeConnectionState::disconnected);
        settle();
        QCOMPARE(m_manager->transcriptionMode(), TranscriptionMode::realtime);
        QCOMPARE(managerLines(), QStringList());
        QCOMPARE(m_live->calls.count(u"disconnect"_s), 1);
    }

    void liveServicesOverTheWire_data() { addServiceRows(); }

    void liveServicesOverTheWire()
    {
        QFETCH(LiveServiceRig::Service, service);
        MockWebSocketServer server;
        const bool openai = service == LiveServiceRig::Service::openai;
        const auto stopForwarding = useLiveServiceDouble(service, server);
        start(TranscriptionMode::realtime);
        QVERIFY(server.waitForConnections(1));
        MockWebSocketConnection &connection = *server.connections().first();
        connection.sendJson(LiveServiceRig::confirmation(service));
        QTRY_COMPARE(m_manager->realtimeProvider()->connectionState(), RealtimeConnectionState::connected);

        m_clock->advance(3s);
        if (openai) {
            connection.sendJson({{u"type"_s, u"input_audio_buffer.speech_started"_s}});
            connection.sendJson(
                {{u"type"_s, u"conversation.item.input_audio_transcription.delta"_s}, {u"delta"_s, u"Hello"_s}});
            QTRY_COMPARE(m_manager->currentStreamingText(), u"Hello"_s);
            m_clock->advance(2s);
            connection.sendJson({{u"type"_s, u"conversation.item.input_audio_transcription.completed"_s},
                                 {u"transcript"_s, u"Hello world."_s}});
        } else {
            connection.sendJson({{u"type"_s, u"Turn"_s},
                                 {u"transcript"_s, u"Hello"_s},
                                 {u"end_of_turn"_s, false},
                                 {u"turn_order"_s, 0}});
            QTRY_COMPARE(m_manager->currentStreamingText(), u"Hello"_s);
            m_clock->advance(2s);
            connection.sendJson({{u"type"_s, u"Turn"_s},
                                 {u"transcript"_s, u"Hello world."_s},
                                 {u"end_of_turn"_s, true},
                                 {u"turn_order"_s, 0}});
        }
        QTRY_COMPARE(segmentLines(m_manager->segments()), QStringList{u"3-5 - en-US Hello world."_s});
        // The mock answers as the services do today: the session came up at the first attempt.
        QCOMPARE(m_manager->errorMessage(), std::nullopt);
        QCOMPARE(server.handshakes().size(), 1);

        // Lost for good: the service gives up after its attempts, the meeting goes on in batch.
        server.setDefaultHandshake(MockHandshake::reject(503));
        connection.drop();
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->transcriptionMode(), TranscriptionMode::batch, 10000);
        QCOMPARE(m_manager->errorMessage(), u"Realtime connection lost. Switched to batch mode."_s);
        settle();
        QCOMPARE(managerLines().filter(u"Realtime connection lost"_s).size(), 1);
        KeychainService::saveAPIKey(QString());
        end();
    }

    void wordsAtADroppedConnectionReachTheTranscriptOnce_data()
    {
        // A live meeting over the double, `steps` one at a time on the meeting's clock:
        // "speakN"/"quietN" N seconds of speech or silence, a tenth at a time (a pause of 0.3 s
        // hands over the recorder's segment, one of 0.6 s ends a turn the app ends); "partial" the
        // service shows "Words at the drop." as the text of the utterance in progress ("early": its
        // turn began half a second before, with no words yet); "drop" the connection drops, the
        // next session is opened at once but not confirmed; "back" it is confirmed and has worked.
        // Afterwards the service hears "After the drop.": OpenAI gives it for each turn the app
        // ends, AssemblyAI begins its turn at "next" and ends it at "turn". A batch transcription
        // answers "Words at the drop." from 1 to 2.4 s of its recording.
        QTest::addColumn<LiveServiceRig::Service>("service");
        QTest::addColumn<double>("segmentBase"); // of the recorder's segments
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("transcript");
        const auto openai = LiveServiceRig::Service::openai;
        const auto assemblyai = LiveServiceRig::Service::assemblyai;
        const QString cutOff = u"1-2 - en-US Words at the drop."_s;
        const QString batch = u"1-2.4 A en Words at the drop."_s;
        QTest::newRow("OpenAI: the turn ends while the connection is away, as a segment is handed over")
            << openai << 2.0 << u"quiet1 partial speak1 quiet0.3 drop quiet0.5 back"_s
            << QStringList{u"1-2.3 - en-US Words at the drop."_s};
        QTest::newRow("OpenAI: dropped mid-speech, the turn goes on in the next session")
            << openai << 10.0 << u"quiet1 partial speak1 drop speak1 back speak1 quiet1 turn"_s
            << QStringList{cutOff, u"2-4.6 - en-US After the drop."_s};
        QTest::newRow("OpenAI: the turn began before its words came")
            << openai << 10.0 << u"quiet1 speak0.5 partial speak0.5 drop speak1 back speak1 quiet1 turn"_s
            << QStringList{batch, u"2-4.6 - en-US After the drop."_s};
        QTest::newRow("AssemblyAI: a turn open at the drop")
            << assemblyai << 10.0 << u"quiet1 partial speak1 drop quiet0.5 back speak0.5 next speak0.5 turn"_s
            << QStringList{cutOff, u"3-3.5 - en-US After the drop."_s};
        QTest::newRow("AssemblyAI: a turn open at the drop whose words came late")
            << assemblyai << 10.0 << u"quiet1 early partial speak0.5 drop quiet0.5 back speak0.5 next speak0.5 turn"_s
            << QStringList{batch, u"3-3.5 - en-US After the drop."_s};
    }

    // The words said as a live connection drops reach the transcript once: as the text cut off
    // with the connection, or transcribed in batches; what the next session hears is stamped no
    // earlier than the audio it was sent.
    void wordsAtADroppedConnectionReachTheTranscriptOnce()
    {
        QFETCH(LiveServiceRig::Service, service);
        QFETCH(double, segmentBase);
        QFETCH(QString, steps);
        QFETCH(QStringList, transcript);
        const bool openai = service == LiveServiceRig::Service::openai;
        MockWebSocketServer server;
        const auto stopForwarding = useLiveServiceDouble(service, server);
        m_manager->setSegmentBases(45, segmentBase);
        const QString after = u"After the drop."_s;
        bool dropped = false;
        LiveServiceRig::Transcript transcribe;
        if (openai)
            transcribe = [&dropped, &after](int, const QByteArray &samples) {
                return dropped && samples.count('\0') < samples.size() / 2 ? after : QString();
            };
        LiveServiceRig::serveAsToday(server, service, 0, {}, transcribe);
        // After the drop the next session is confirmed only once the test says so.
        bool holding = false;
        const MockWebSocketServer::ConnectedScript greet = server.onConnected();
        const MockWebSocketServer::FrameScript serve = server.onFrame();
        server.setOnConnected([&holding, greet](MockWebSocketConnection &connection) {
            if (!holding)
                greet(connection);
        });
        server.setOnFrame([&holding, serve](MockWebSocketConnection &connection, const MockFrame &frame) {
            if (!holding || frame.json().value(u"type"_s).toString() != u"session.update"_s)
                serve(connection, frame);
        });
        m_transcriptionReplies.push_back(diarized({{u"A"_s, u"Words at the drop."_s, 1, 2.4}}));
        std::unique_ptr<QSignalSpy> working;
        startWorkingLiveMeeting(server, working);
        if (QTest::currentTestFailed())
            return;
        const auto send = [&server](const QJsonObject &event) { server.lastConnection()->sendJson(event); };
        const auto turn = [&send](const QString &text, bool end) {
            send({{u"type"_s, u"Turn"_s}, {u"transcript"_s, text}, {u"end_of_turn"_s, end}});
        };
        const QString words = u"Words at the drop."_s;
        for (const QString &step : steps.split(u' ')) {
            if (step.startsWith(u"speak"_s)) {
                play(step.mid(5).toDouble(), true);
            } else if (step.startsWith(u"quiet"_s)) {
                play(step.mid(5).toDouble(), false);
            } else if (step == u"early"_s) {
                turn(QString(), false);
                QTRY_VERIFY(m_manager->realtimeProvider()->openTurnSince());
                m_clock->advance(500ms);
            } else if (step == u"partial"_s) {
                if (openai)
                    send({{u"type"_s, u"conversation.item.input_audio_transcription.delta"_s}, {u"delta"_s, words}});
                else
                    turn(words, false);
                QTRY_COMPARE(m_manager->currentStreamingText(), words);
            } else if (step == u"drop"_s) {
                holding = true;
                server.lastConnection()->drop();
                QVERIFY(server.waitForConnections(2));
                QCOMPARE(m_manager->realtimeProvider()->connectionState(), RealtimeConnectionState::reconnecting);
                dropped = true;
            } else if (step == u"back"_s) {
                holding = false;
                greet(*server.lastConnection());
                QTRY_COMPARE(working->size(), 2);
                settle();
            } else if (step == u"next"_s) {
                turn(u"After"_s, false);
                QTRY_COMPARE(m_manager->currentStreamingText(), u"After"_s);
            } else if (step == u"turn"_s) {
                if (!openai)
                    turn(after, true);
                QTRY_VERIFY(!m_manager->segments().isEmpty() && m_manager->segments().constLast().text == after);
            }
            if (QTest::currentTestFailed())
                return;
        }
        KeychainService::saveAPIKey(QString());
        end();
        waitForTranscriptions();
        QCOMPARE(segmentLines(m_manager->segments()).join(u" | "_s), transcript.join(u" | "_s));
        QCOMPARE(MeetingTranscriptStore::loadSegments(*m_manager->meetingDirectory()), m_manager->segments());
    }

    /// The next two seconds of a meeting that says an utterance every two seconds (a second of
    /// speech from 2k s, then a second of silence; `speech` false: both silent), a tenth of a
    /// second at a time, each followed by `wallMs` of real time (0: only what is posted is
    /// handled) and `eachTenth`.
    void sayUtterance(int wallMs, bool speech = true, const std::function<void()> &eachTenth = {})
    {
        for (int tenth = 0; tenth < 20; ++tenth) {
            m_clock->advance(100ms);
            QVERIFY(m_capture->play(speech && tenth < 10 ? Capture::tone(0.1) : Capture::silence(0.1)));
            if (wallMs > 0)
                QTest::qWait(wallMs);
            else
                QCoreApplication::sendPostedEvents();
            if (eachTenth)
                eachTenth();
        }
    }

    /// Whether the page said, among `shown`, that the live service stopped answering.
    static bool toldStoppedAnswering(const QStringList &shown)
    {
        return std::any_of(shown.cbegin(), shown.cend(), [](const QString &each) {
            return each.startsWith(u"Realtime connection lost: the service stopped answering."_s);
        });
    }

    /// Says nothing for an utterance at a time (sayUtterance(), 25 ms of real time a tenth, then
    /// `eachTenth`) until `done` holds, up to the 60th utterance of the meeting; `said` counts
    /// them. Returns how many.
    int sayNothingUntil(const std::function<bool()> &done, int &said, const std::function<void()> &eachTenth = {})
    {
        const int before = said;
        for (; said < 60 && !done(); ++said)
            sayUtterance(25, false, eachTenth);
        [&] { QVERIFY(done()); }();
        return said - before;
    }

    /// Which entries of the transcript answer each utterance of such a meeting: for each, a space
    /// and a letter per entry that holds at least half of its second ("L" live, "B" batch, "K"
    /// audio kept). A text entry that answers no utterance is a " ?" after them.
    QStringList answersOfUtterances(int count) const
    {
        QStringList answers;
        QList<bool> used(m_manager->segments().size());
        for (int k = 0; k < count; ++k) {
            answers << QString();
            for (qsizetype i = 0; i < m_manager->segments().size(); ++i) {
                const TranscriptSegment &each = m_manager->segments().at(i);
                if (std::min(each.endTime, 2.0 * k + 1) - std::max(each.startTime, 2.0 * k) < 0.5)
                    continue;
                used[i] = true;
                answers.last() += each.gap ? u'K' : each.speaker ? u'B' : u'L';
            }
            std::sort(answers.last().begin(), answers.last().end());
        }
        for (qsizetype i = 0; i < used.size(); ++i)
            if (!used[i] && !m_manager->segments().at(i).gap)
                answers << u"?"_s;
        return answers;
    }

    /// Whether `answers` (answersOfUtterances()) are as `pattern` says, a letter per utterance:
    /// "L", "B", "K" that entry alone, "-" none (nothing was said), "?" one, live or batch; "*"
    /// the one before any number of times, none too.
    static bool answeredAs(const QStringList &answers, const QString &pattern)
    {
        QString expression;
        for (const QChar letter : pattern) {
            if (letter == u'*') {
                const qsizetype last = expression.lastIndexOf(u'(');
                expression = expression.left(last) + u"("_s + expression.mid(last) + u")*"_s;
                continue;
            }
            const QString one = letter == u'?' ? u"[LB]"_s : letter == u'-' ? QString() : QString(letter);
            expression += u"(\\|"_s + one + u")"_s;
        }
        return QRegularExpression(u"^"_s + expression + u"$"_s).match(u"|"_s + answers.join(u'|')).hasMatch();
    }

    void aLiveConnectionThatGoesQuietLosesNothing_data()
    {
        // A live meeting that says an utterance every two seconds (sayUtterance()) through a
        // relay in front of the live double. Once the first three are written down, the relay goes
        // quiet, keeping both sockets open, and the fourth is said: "for good", then nothing until
        // the service is given up, then two more; "until noticed", then nothing until the page
        // says that the service stopped answering, when the relay passes again, and once the
        // service works again two more; "until the end", then one more and the meeting ends,
        // before the silence bound; "briefly", then one more, the relay passes again, two more,
        // all long before the bound. The batch service hears the speech of what it is sent,
        // unless it "fails" (the network is down); "no key": there is no OpenAI key for it, and
        // the audio is transcribed again once there is. `answers`: which entries answer each
        // utterance, in order (answeredAs()).
        QTest::addColumn<LiveServiceRig::Service>("service");
        QTest::addColumn<QString>("model"); // OpenAI's live model; empty: the default
        QTest::addColumn<QString>("spell");
        QTest::addColumn<QString>("batch"); // "hears", "fails", "no key"
        QTest::addColumn<QString>("answers");
        QTest::addColumn<bool>("told"); // the page said the service stopped answering
        const auto openai = LiveServiceRig::Service::openai;
        const auto assemblyai = LiveServiceRig::Service::assemblyai;
        const QString turnDetecting = u"gpt-4o-transcribe"_s;
        for (const auto &[service, name] : {std::pair{openai, "OpenAI"}, std::pair{assemblyai, "AssemblyAI"}}) {
            QTest::addRow("%s, quiet for good: noticed, reconnection tried, what it missed and the rest in batches",
                          name)
                << service << QString() << u"for good"_s << u"hears"_s << u"LLLB-*BB"_s << true;
            QTest::addRow("%s, quiet until noticed: what it missed in batches, then live again", name)
                << service << QString() << u"until noticed"_s << u"hears"_s << u"LLLB-*LL"_s << true;
            QTest::addRow("%s, quiet when the meeting ends: what it did not answer in batches", name)
                << service << QString() << u"until the end"_s << u"hears"_s << u"LLLBB"_s << false;
            if (service == openai)
                QTest::newRow("OpenAI with its own turn detection, quiet when the meeting ends between turns: what "
                              "it did not answer in batches")
                    << service << turnDetecting << u"until the end"_s << u"hears"_s << u"LLLBB"_s << false;
            QTest::addRow("%s, quiet when the meeting ends without an OpenAI key: kept, then transcribed again", name)
                << service << QString() << u"until the end"_s << u"no key"_s << u"LLLBB"_s << false;
            QTest::addRow("%s, quiet when the meeting ends, the network down: kept, then transcribed again", name)
                << service << QString() << u"until the end"_s << u"fails"_s << u"LLLBB"_s << false;
            QTest::addRow("%s, quiet briefly: the late texts are kept once, at the times of their audio", name)
                << service << (service == openai ? turnDetecting : QString()) << u"briefly"_s << u"hears"_s
                << u"LLLLLLL"_s << false;
        }
    }

    // A live connection that goes quiet without closing (the network gone without a reset): what
    // was said from the service's last sign of life on reaches the transcript once, in time order,
    // live, in batches or kept for "Transcribe again"; the minutes are made of all that was
    // transcribed.
    void aLiveConnectionThatGoesQuietLosesNothing()
    {
        QFETCH(LiveServiceRig::Service, service);
        QFETCH(QString, model);
        QFETCH(QString, spell);
        QFETCH(QString, batch);
        QFETCH(QString, answers);
        QFETCH(bool, told);
        const bool openai = service == LiveServiceRig::Service::openai;
        MockWebSocketServer server;
        QuietRelay relay(openai ? m_http->port() : server.port());
        m_relay = &relay;
        const bool noticed = spell == u"for good"_s || spell == u"until noticed"_s;
        // Noticed after a second of real time; the meeting runs four times as fast meanwhile.
        if (noticed)
            m_silenceBound = WebSocketRealtimeProvider::SilenceBound{300ms, 1000ms};
        // Time to pass again before the next session's handshake gives up.
        if (spell == u"until noticed"_s)
            m_liveTimeScale = 0.05;
        const auto stopForwarding = useLiveServiceDouble(service, server);
        if (!model.isEmpty())
            Settings::setValue(u"liveTranscriptionModel"_s, model);
        m_manager->setSegmentBases(45, 4);
        LiveServiceRig::serveAsToday(server, service, 0, {}, heardLive);
        m_batchHearsSpeech = batch == u"hears"_s;
        if (batch == u"fails"_s) {
            MockResponse cut;
            cut.closeWithoutReply = true;
            m_transcriptionReplies.assign(30, cut);
        }
        QStringList shown;
        QObject scope; // goes before `shown`
        connect(m_manager.get(), &MeetingSessionManager::errorMessageChanged, &scope,
                [this, &shown] { shown << m_manager->errorMessage().value_or(QString()); });
        const auto noticeShown = [&shown] { return toldStoppedAnswering(shown); };

        start(TranscriptionMode::realtime);
        QVERIFY(server.waitForConnections(1));
        QTRY_COMPARE(m_manager->realtimeProvider()->connectionState(), RealtimeConnectionState::connected);
        for (int k = 0; k < 3; ++k)
            sayUtterance(0);
        QTRY_COMPARE(m_manager->segments().size(), 3);
        if (QTest::currentTestFailed())
            return;

        relay.goQuiet();
        KeychainService::saveOpenAIKey(batch == u"no key"_s ? QString() : u"sk-openai"_s);
        sayUtterance(0);
        int said = 4;
        if (spell == u"for good"_s) {
            sayNothingUntil([this] { return m_manager->transcriptionMode() == TranscriptionMode::batch; }, said);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(m_manager->errorMessage(), u"Realtime connection lost. Switched to batch mode."_s);
            // Tried again, each time through the quiet network.
            QCOMPARE(relay.webSocketConnections(), 4);
        } else if (spell == u"until noticed"_s) {
            // A session that works once the network passes again: the first one's own report may
            // come late on a busy machine, and does not count.
            QSignalSpy working(m_manager->realtimeProvider(), &RealtimeTranscriptionProvider::sessionWorking);
            qsizetype workingBefore = -1;
            sayNothingUntil([&] { return workingBefore >= 0 && working.size() > workingBefore; }, said,
                            [&] {
                                if (relay.isQuiet() && noticeShown()) {
                                    workingBefore = working.size();
                                    relay.passAgain();
                                }
                            });
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(m_manager->transcriptionMode(), TranscriptionMode::realtime);
            // Said until the service answered again.
            QVERIFY2(!m_manager->errorMessage(), qPrintable(m_manager->errorMessage().value_or(QString())));
        } else if (spell == u"briefly"_s) {
            sayUtterance(0);
            ++said;
            relay.passAgain();
        } else {
            sayUtterance(0);
            ++said;
        }
        if (spell != u"until the end"_s) {
            for (int i = 0; i < 2; ++i, ++said)
                sayUtterance(0);
        }
        if (QTest::currentTestFailed())
            return;
        // The live texts of what was said last have come.
        if (answers.endsWith(u'L'))
            QTRY_VERIFY(!m_manager->segments().isEmpty() &&
                        m_manager->segments().constLast().startTime >= 2 * (said - 1) - 0.1);
        end();
        waitForTranscriptions();

        QCOMPARE(noticeShown(), told);
        const auto transcript = [this] { return segmentLines(m_manager->segments()).join(u" | "_s); };
        const auto answered = [&] { return answersOfUtterances(said).join(u'|') + u"\n"_s + transcript(); };
        QVERIFY2(std::is_sorted(
                     m_manager->segments().cbegin(), m_manager->segments().cend(),
                     [](const TranscriptSegment &a, const TranscriptSegment &b) { return a.startTime < b.startTime; }),
                 qPrintable(transcript()));
        QCOMPARE(MeetingTranscriptStore::loadSegments(*m_manager->meetingDirectory()), m_manager->segments());
        // The minutes are made of every text of the meeting, and say where audio is kept.
        QVERIFY(!m_chatRequests.isEmpty());
        QCOMPARE(chatMessages(m_chatRequests.last()).last().count(u'\n') + 1, m_manager->segments().size());
        if (batch != u"hears"_s) {
            // What could not be transcribed is kept, and its entries say so; sent again, its text
            // takes their place.
            const QStringList kept = answersOfUtterances(said);
            for (int k = 0; k < said; ++k)
                QVERIFY2(answers.at(k) == u'B' ? kept.at(k).contains(u'K') && !kept.at(k).contains(u'B')
                                               : QString(kept.at(k)).remove(u'K') == answers.at(k),
                         qPrintable(answered()));
            m_transcriptionReplies.clear();
            m_batchHearsSpeech = true;
            KeychainService::saveOpenAIKey(u"sk-openai"_s);
            awaitTask(m_manager->transcribeAgain());
            QCOMPARE(m_manager->keptGaps(), 0);
        }
        QVERIFY2(answeredAs(answersOfUtterances(said), answers), qPrintable(answered()));
        if (!answers.contains(u'B'))
            QCOMPARE(m_transcriptionRequests.size(), 0);
    }

    void whatALostServiceMissesIsTranscribedAsTheMeetingGoesOn_data()
    {
        // A live meeting that says an utterance every two seconds (sayUtterance()) through a relay
        // in front of the live double, its recorder segments some 4 s long; the batch service
        // hears what it is sent. Once three are written down, the relay goes quiet, keeping the
        // live socket open, one more is said, and then nothing until the page says that the
        // service stopped answering. `back` "no": the socket stays quiet, and every attempt to
        // reconnect waits out its minute-long handshake while four more are said; "quiet": the
        // relay passes again, nothing is said until the new session is confirmed, and then six
        // more, the first of them before the session counts as working; "speaking": the same, but
        // the new session is confirmed a second late, and what is said meanwhile waits in the
        // service's queue.
        QTest::addColumn<LiveServiceRig::Service>("service");
        QTest::addColumn<bool>("wordTimes"); // AssemblyAI's turns carry them
        QTest::addColumn<QString>("back");
        const auto openai = LiveServiceRig::Service::openai;
        const auto assemblyai = LiveServiceRig::Service::assemblyai;
        QTest::newRow("OpenAI, quiet for good: what it missed goes to batches as its segments end")
            << openai << true << u"no"_s;
        QTest::newRow("AssemblyAI, quiet for good: what it missed goes to batches as its segments end")
            << assemblyai << true << u"no"_s;
        QTest::newRow("OpenAI, back after the silence: what the new session heard goes to no batch")
            << openai << true << u"quiet"_s;
        QTest::newRow("AssemblyAI, back after the silence: what the new session heard goes to no batch")
            << assemblyai << true << u"quiet"_s;
        QTest::newRow("AssemblyAI, back after the silence with speech in its queue: nothing twice")
            << assemblyai << true << u"speaking"_s;
        QTest::newRow("AssemblyAI with turns without word times, speech in its queue: nothing twice")
            << assemblyai << false << u"speaking"_s;
    }

    // A live service lost to a silence (a hung service, or a network gone for its socket alone):
    // what it missed goes to batch transcription as the meeting goes on, whatever its attempts to
    // reconnect do, and what a session confirmed again heard goes to none; every utterance is
    // written once.
    void whatALostServiceMissesIsTranscribedAsTheMeetingGoesOn()
    {
        QFETCH(LiveServiceRig::Service, service);
        QFETCH(bool, wordTimes);
        QFETCH(QString, back);
        const bool openai = service == LiveServiceRig::Service::openai;
        MockWebSocketServer server;
        QuietRelay relay(openai ? m_http->port() : server.port());
        m_relay = &relay;
        // Noticed after a second of real time; the meeting runs four times as fast meanwhile.
        m_silenceBound = WebSocketRealtimeProvider::SilenceBound{300ms, 1000ms};
        m_liveTimeScale = 0.05;
        const auto stopForwarding = useLiveServiceDouble(service, server);
        m_manager->setSegmentBases(45, 4);
        LiveServiceRig::serveAsToday(server, service, 0, {}, heardLive, wordTimes);
        m_batchHearsSpeech = true;
        QStringList shown;
        connect(m_manager.get(), &MeetingSessionManager::errorMessageChanged, this,
                [this, &shown] { shown << m_manager->errorMessage().value_or(QString()); });
        const QString notice = u"Realtime connection lost: the service stopped answering. Reconnecting; what it "_s
                               u"missed is transcribed in batches."_s;

        std::unique_ptr<QSignalSpy> working;
        startWorkingLiveMeeting(server, working);
        // Not much faster than it is said: turns without word times are stamped as their texts come.
        for (int k = 0; k < 3; ++k)
            sayUtterance(25);
        QTRY_COMPARE(m_manager->segments().size(), 3);
        if (QTest::currentTestFailed())
            return;
        auto *provider = qobject_cast<WebSocketRealtimeProvider *>(m_manager->realtimeProvider());
        QVERIFY(provider);
        // Each attempt to reconnect waits out its handshake of a minute.
        if (back == u"no"_s)
            provider->setTimeScaleForTesting(1);
        // Which entry answers each utterance (answeredAs()).
        QString expected = u"LLL"_s;

        relay.goQuiet();
        sayUtterance(0);
        int said = 4;
        expected += u'B';
        expected += QString(sayNothingUntil([&] { return shown.contains(notice); }, said), u'-');
        if (QTest::currentTestFailed())
            return;
        if (back != u"no"_s) {
            const bool speaking = back == u"speaking"_s;
            if (speaking)
                LiveServiceRig::serveAsToday(server, service, 1000, {}, heardLive, wordTimes);
            relay.passAgain();
            // Said while it reconnects: heard from its queue, or in batches once away for long.
            for (; said < 60 && provider->connectionState() != RealtimeConnectionState::connected; ++said)
                expected += (sayUtterance(25, speaking), speaking ? u'?' : u'-');
            QCOMPARE(provider->connectionState(), RealtimeConnectionState::connected);
            QCOMPARE(working->size(), 1);
            for (int i = 0; i < 6; ++i, ++said, expected += u'L')
                sayUtterance(25);
            QTRY_COMPARE(working->size(), 2);
        } else {
            for (int i = 0; i < 4; ++i, ++said, expected += u'B')
                sayUtterance(25);
            // While the service is still tried again, what it missed is in the transcript but what
            // was said last, whose segment is under way.
            QCOMPARE(m_manager->transcriptionMode(), TranscriptionMode::realtime);
            QCOMPARE(provider->connectionState(), RealtimeConnectionState::reconnecting);
            QStringList byLetter;
            for (const QChar letter : expected.left(said - 3))
                byLetter << (letter == u'-' ? QString() : QString(letter));
            QTRY_COMPARE(answersOfUtterances(said).mid(0, said - 3), byLetter);
        }
        if (QTest::currentTestFailed())
            return;
        // The live texts of what was said last have come.
        if (back != u"no"_s)
            QTRY_VERIFY(m_manager->segments().constLast().startTime >= 2 * (said - 1) - 0.1);
        KeychainService::saveAPIKey(QString());
        end();
        waitForTranscriptions();

        const QString answered =
            answersOfUtterances(said).join(u'|') + u"\n"_s + segmentLines(m_manager->segments()).join(u" | "_s);
        // Every utterance said is written once, live or in batches; a turn without word times is
        // placed where its text came, so only its count tells.
        const qsizetype texts = std::count_if(m_manager->segments().cbegin(), m_manager->segments().cend(),
                                              [](const TranscriptSegment &each) { return !each.gap; });
        QVERIFY2(texts == expected.size() - expected.count(u'-'), qPrintable(answered));
        if (wordTimes)
            QVERIFY2(answeredAs(answersOfUtterances(said), expected), qPrintable(answered));
        QCOMPARE(MeetingTranscriptStore::loadSegments(*m_manager->meetingDirectory()), m_manager->segments());
    }

    void aNetworkThatStaysAwayHoldsTheEndBackSecondsAtMost_data()
    {
        // The same meeting; once three utterances are written down, every connection goes quiet:
        // the live socket, the batch requests and the chat service's (relays in front of both
        // services' addresses), for good or, passing again by itself, for five seconds of real
        // time. One more is said, nothing until the page says that the service stopped
        // answering, then four more. Without an answer a request would wait 12 s, and be tried
        // twice more.
        QTest::addColumn<LiveServiceRig::Service>("service");
        QTest::addColumn<bool>("forGood");
        QTest::newRow("OpenAI, gone for good") << LiveServiceRig::Service::openai << true;
        QTest::newRow("AssemblyAI, gone for good") << LiveServiceRig::Service::assemblyai << true;
        QTest::newRow("OpenAI, gone for a while") << LiveServiceRig::Service::openai << false;
    }

    // A request that gets no answer at all, not even to whether the service is there, shows the
    // network gone for every segment: each is kept at once instead of waiting out its own
    // time-outs and tries, and the end of the meeting (the minutes included) waits seconds, not
    // minutes. Once the network is back, later segments are transcribed, and "Transcribe again"
    // recovers every stretch kept, once.
    void aNetworkThatStaysAwayHoldsTheEndBackSecondsAtMost()
    {
        QFETCH(LiveServiceRig::Service, service);
        QFETCH(bool, forGood);
        const bool openai = service == LiveServiceRig::Service::openai;
        MockWebSocketServer server;
        QuietRelay relay(openai ? m_http->port() : server.port());
        QuietRelay batchRelay(m_http->port());
        m_relay = &relay;
        if (!openai)
            m_batchRelay = &batchRelay;
        m_silenceBound = WebSocketRealtimeProvider::SilenceBound{300ms, 1000ms};
        m_liveTimeScale = 0.05;
        m_manager->setReachabilityTimes({.suspectAfter = 300ms, .answerLimit = 1000ms});
        TranscriptionRequest::setTimeoutScaleForTesting(0.1);
        const auto restore = qScopeGuard([] { TranscriptionRequest::setTimeoutScaleForTesting(1); });
        const auto stopForwarding = useLiveServiceDouble(service, server);
        m_manager->setSegmentBases(45, 4);
        LiveServiceRig::serveAsToday(server, service, 0, {}, heardLive);
        m_batchHearsSpeech = true;
        QStringList shown;
        connect(m_manager.get(), &MeetingSessionManager::errorMessageChanged, this,
                [this, &shown] { shown << m_manager->errorMessage().value_or(QString()); });

        std::unique_ptr<QSignalSpy> working;
        startWorkingLiveMeeting(server, working);
        for (int k = 0; k < 3; ++k)
            sayUtterance(0);
        QTRY_COMPARE(m_manager->segments().size(), 3);
        if (QTest::currentTestFailed())
            return;
        QString expected = u"LLL"_s;
        for (QuietRelay *each : {&relay, &batchRelay}) {
            if (forGood)
                each->goQuiet(true);
            else
                each->goQuietFor(5000ms, true);
        }
        sayUtterance(0);
        int said = 4;
        expected += u'B';
        const auto noticeShown = [&shown] { return toldStoppedAnswering(shown); };
        expected += QString(sayNothingUntil(noticeShown, said), u'-');
        // Until the network is back.
        if (!forGood)
            expected += QString(sayNothingUntil([&relay] { return !relay.isQuiet(); }, said), u'-');
        for (int i = 0; i < 4; ++i, ++said, expected += forGood ? u'B' : u'?')
            sayUtterance(25);
        if (QTest::currentTestFailed())
            return;

        QElapsedTimer ending;
        ending.start();
        end();
        waitForTranscriptions();
        QCOMPARE(m_manager->state(), MeetingState::completed);
        // No request waited out its time-out, nor was tried again: each stretch was kept as soon
        // as nothing answered.
        QVERIFY2(ending.elapsed() < 12000, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(m_waits, QList<qint64>());
        QVERIFY(m_manager->keptGaps() > 0);
        QVERIFY(managerLines().contains(info(u"The speech service gives no answer at all: the network seems to be "_s
                                             u"gone; what cannot be transcribed is kept"_s)));
        const QStringList atTheEnd = answersOfUtterances(said);
        if (forGood) {
            // The chat service did not answer either: the minutes are the plain summary, which
            // says where audio is kept.
            QCOMPARE(m_manager->errorMessage(),
                     u"Summarization failed: The Internet connection appears to be offline."_s);
            QCOMPARE(m_manager->summary()->title, u"Meeting"_s);
            QVERIFY(m_manager->summary()->fullTranscript.contains(u"its audio is kept with the meeting)"_s));
            QCOMPARE(m_chatRequests.size(), 0);
        } else {
            // Back before the end: what was said after that was transcribed, and the minutes made.
            QVERIFY2(!atTheEnd.at(said - 2).contains(u'K'), qPrintable(atTheEnd.join(u'|')));
            QCOMPARE(m_manager->summary()->title, u"Budget review"_s);
        }

        // The network is back: every stretch kept is transcribed, once.
        for (QuietRelay *each : {&relay, &batchRelay})
            each->passAgain();
        awaitTask(m_manager->transcribeAgain());
        QCOMPARE(m_manager->keptGaps(), 0);
        const QString answered =
            answersOfUtterances(said).join(u'|') + u"\n"_s + segmentLines(m_manager->segments()).join(u" | "_s);
        QVERIFY2(answeredAs(answersOfUtterances(said), expected), qPrintable(answered));
        QCOMPARE(m_manager->summary()->title, u"Budget review"_s);
        QCOMPARE(MeetingTranscriptStore::loadSegments(*m_manager->meetingDirectory()), m_manager->segments());
    }

    void aSlowServiceKeepsItsTries_data()
    {
        QTest::addColumn<QList<int>>("delays"); // of the replies, in milliseconds
        QTest::addColumn<QList<qint64>>("waits");
        QTest::newRow("an answer later than a look, within the time-out") << QList<int>{1500} << QList<qint64>();
        QTest::newRow("an answer later than the time-out is tried again") << QList<int>{4500, 0} << QList<qint64>{2000};
    }

    // A service that is slow to transcribe but answers whether it is there is merely slow: its
    // requests keep their time-outs and tries, and nothing is kept.
    void aSlowServiceKeepsItsTries()
    {
        QFETCH(QList<int>, delays);
        QFETCH(QList<qint64>, waits);
        m_manager->setReachabilityTimes({.suspectAfter = 200ms, .answerLimit = 2000ms});
        TranscriptionRequest::setTimeoutScaleForTesting(0.025); // 120 s become 3 s
        const auto restore = qScopeGuard([] { TranscriptionRequest::setTimeoutScaleForTesting(1); });
        start(TranscriptionMode::batch);
        for (const int delay : delays) {
            MockResponse reply = diarized({{u"A"_s, u"Slow but sure."_s, 0.5, 1.5}});
            reply.delayMs = delay;
            m_transcriptionReplies.push_back(reply);
        }
        deliverChunk("RIFF", 0, 10);
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->pendingTranscriptions(), 0, 20000);
        // It was asked whether it is there, and it was.
        QVERIFY(!m_looks.isEmpty());
        QCOMPARE(m_waits, waits);
        QCOMPARE(segmentLines(m_manager->segments()), QStringList{u"0.5-1.5 A en Slow but sure."_s});
        KeychainService::saveAPIKey(QString());
        end();
    }

    void aLiveTextAndBatchWordsOfTheSameSpeechAreWrittenOnce_data()
    {
        // A live meeting whose service is lost at 10 s, hearing nothing then; at 15 s the recorder
        // segment that ended at 12 s goes to batches, whose reply holds "Batch words." at `batch`.
        // The service's text "Live words." of the speech at `live` comes after the batch words, or
        // before them (at 14 s).
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("live");
        QTest::addColumn<bool>("liveFirst");
        QTest::addColumn<QStringList>("transcript");
        const QString batchWords = u"A en Batch words."_s;
        const QString liveWords = u"- en-US Live words."_s;
        QTest::newRow("batch words first: a later live text of the same speech is left out")
            << u"10.5-11.5"_s << u"10.4-12"_s << false << QStringList{u"10.5-11.5 "_s + batchWords};
        QTest::newRow("the live text first: later batch words of the same speech are left out")
            << u"10.5-11.5"_s << u"10.4-12"_s << true << QStringList{u"10.4-12 "_s + liveWords};
        QTest::newRow("batch words first, mostly within a longer live text: that is left out")
            << u"10.6-11.5"_s << u"10.7-13.8"_s << false << QStringList{u"10.6-11.5 "_s + batchWords};
        QTest::newRow("batch words first, a live text holding less than half of them stays beside them")
            << u"10.5-11.5"_s << u"11.2-13"_s << false
            << QStringList{u"10.5-11.5 "_s + batchWords, u"11.2-13 "_s + liveWords};
    }

    // When a live text and batch words hold the same speech, the one that came first stays.
    void aLiveTextAndBatchWordsOfTheSameSpeechAreWrittenOnce()
    {
        QFETCH(QString, batch);
        QFETCH(QString, live);
        QFETCH(bool, liveFirst);
        QFETCH(QStringList, transcript);
        const auto speak = [this](int seconds) {
            for (int i = 0; i < seconds; ++i) {
                m_clock->advance(1s);
                QVERIFY(m_capture->play(Capture::tone(1)));
                QCoreApplication::sendPostedEvents();
            }
        };
        const QStringList batchAt = batch.split(u'-');
        const QStringList liveAt = live.split(u'-');
        const auto liveText = [this, &liveAt] {
            m_live->onSegmentCompleted()(u"Live words."_s, liveAt[0].toDouble(), liveAt[1].toDouble());
            settle();
        };
        start(TranscriptionMode::realtime);
        m_live->confirm();
        m_live->work();
        settle();
        speak(10);
        m_live->publish(RealtimeConnectionState::reconnecting);
        settle();
        m_transcriptionReplies.push_back(
            diarized({{u"A"_s, u"Batch words."_s, batchAt[0].toDouble(), batchAt[1].toDouble()}}));
        speak(4);
        if (liveFirst)
            liveText();
        speak(2);
        waitForTranscriptions();
        QCOMPARE(m_transcriptionRequests.size(), 1);
        if (!liveFirst)
            liveText();
        QCOMPARE(segmentLines(m_manager->segments()), transcript);
        KeychainService::saveAPIKey(QString());
        end();
        QCOMPARE(MeetingTranscriptStore::loadSegments(*m_manager->meetingDirectory()), m_manager->segments());
    }

    void aLiveTextWithoutDurationIsNotWrittenTwice_data()
    {
        QTest::addColumn<LiveServiceRig::Service>("service");
        QTest::addColumn<QList<Part>>("again"); // the batch text of the meeting's kept audio
        QTest::addColumn<QStringList>("transcript");
        QTest::newRow("OpenAI: two texts answer one turn the app ended")
            << LiveServiceRig::Service::openai
            << QList<Part>{{u"A"_s, u"Alpha one."_s, 0.1, 0.5}, {u"A"_s, u"Bravo two."_s, 0.6, 1.4}}
            << QStringList{u"0.08-1.6 - en-US Alpha one."_s, u"0.08-1.6 - en-US Bravo two."_s};
        QTest::newRow("AssemblyAI: a turn without a partial whose words carry no times")
            << LiveServiceRig::Service::assemblyai
            << QList<Part>{{u"A"_s, u"Alpha one."_s, 0.5, 0.9}, {u"A"_s, u"Bravo two."_s, 1.1, 1.4}}
            << QStringList{u"0.5-1 - en-US Alpha one."_s, u"1-1.5 - en-US Bravo two."_s};
    }

    // A live text counts for the audio it answers, also when the service gave it no span of its
    // own: kept audio of that stretch sent again adds nothing the transcript holds.
    void aLiveTextWithoutDurationIsNotWrittenTwice()
    {
        QFETCH(LiveServiceRig::Service, service);
        QFETCH(QList<Part>, again);
        QFETCH(QStringList, transcript);
        const bool openai = service == LiveServiceRig::Service::openai;
        MockWebSocketServer server;
        const auto stopForwarding = useLiveServiceDouble(service, server);
        // One recorder segment holds the whole meeting.
        m_manager->setSegmentBases(45, 20);
        if (openai) {
            // Each turn the app ends is answered by two texts.
            LiveServiceRig::serveAsToday(
                server, service, 0,
                [](MockWebSocketConnection &connection, const MockFrame &frame) {
                    if (frame.json().value(u"type"_s).toString() == u"input_audio_buffer.commit"_s)
                        connection.sendJson({{u"type"_s, u"conversation.item.input_audio_transcription.completed"_s},
                                             {u"item_id"_s, u"item_0"_s},
                                             {u"transcript"_s, u"Bravo two."_s}});
                },
                [](int, const QByteArray &) { return u"Alpha one."_s; });
        } else {
            LiveServiceRig::serveAsToday(server, service);
        }
        KeychainService::saveAPIKey(QString());
        std::unique_ptr<QSignalSpy> working;
        startWorkingLiveMeeting(server, working);
        if (QTest::currentTestFailed())
            return;
        const auto turn = [&server](const QString &text, bool end) {
            server.lastConnection()->sendJson({{u"type"_s, u"Turn"_s},
                                               {u"transcript"_s, text},
                                               {u"end_of_turn"_s, end},
                                               {u"words"_s, QJsonArray{QJsonObject{{u"text"_s, text}}}}});
        };
        if (openai) {
            play(1, true);
            play(1, false);
        } else {
            play(0.5, true);
            turn(u"Alpha"_s, false);
            QTRY_COMPARE(m_manager->currentStreamingText(), u"Alpha"_s);
            play(0.5, true);
            turn(u"Alpha one."_s, true);
            QTRY_COMPARE(m_manager->segments().size(), 1);
            play(0.5, true);
            turn(u"Bravo two."_s, true);
        }
        QTRY_COMPARE(m_manager->segments().size(), 2);

        // The service is lost for good, and without an OpenAI key what it missed is kept.
        KeychainService::saveOpenAIKey(QString());
        server.setDefaultHandshake(MockHandshake::reject(503));
        server.lastConnection()->drop();
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->errorMessage(),
                                  u"Realtime connection lost. No OpenAI key configured for batch transcription "_s
                                  u"fallback."_s,
                                  10000);
        end();
        waitForTranscriptions();
        QCOMPARE(m_manager->keptGaps(), 1);

        KeychainService::saveOpenAIKey(u"sk-openai"_s);
        m_transcriptionReplies.push_back(diarized(again));
        awaitTask(m_manager->transcribeAgain());
        QCOMPARE(m_transcriptionRequests.size(), 1);
        QCOMPARE(segmentLines(m_manager->segments()).join(u" | "_s), transcript.join(u" | "_s));
        QCOMPARE(MeetingTranscriptStore::loadSegments(*m_manager->meetingDirectory()), m_manager->segments());
        QCOMPARE(m_manager->keptGaps(), 0);
    }

    void theLastUtteranceBeforeTheEndIsKept_data()
    {
        QTest::addColumn<LiveServiceRig::Service>("service");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("answers"); // the service gives the last text
        QTest::addColumn<QString>("segment");
        QTest::addColumn<int>("transcriptions"); // batch requests
        for (const QDate &day : {QDate(2026, 12, 13), QDate(2027, 3, 1)}) {
            const QByteArray on = day.toString(Qt::ISODate).toLatin1();
            QTest::addRow("OpenAI on %s: the last turn is ended and its text awaited", on.constData())
                << LiveServiceRig::Service::openai << day << true << u"- en-US Last words."_s << 0;
            QTest::addRow("AssemblyAI on %s: Terminate ends the last turn, which is awaited", on.constData())
                << LiveServiceRig::Service::assemblyai << day << true << u"- en-US Last words."_s << 0;
        }
        QTest::newRow("OpenAI: without its text in time, that stretch goes to batch transcription")
            << LiveServiceRig::Service::openai << QDate(2026, 12, 13) << false << u"A en Said at the end."_s << 1;
    }

    void theLastUtteranceBeforeTheEndIsKept()
    {
        QFETCH(LiveServiceRig::Service, service);
        QFETCH(QDate, day);
        QFETCH(bool, answers);
        QFETCH(QString, segment);
        QFETCH(int, transcriptions);
        const ServiceDoubles::Day asOn(day);
        MockWebSocketServer server;
        const auto stopForwarding = useLiveServiceDouble(service, server);
        LiveServiceRig::serveAsToday(server, service, 0, {}, [](int, const QByteArray &) { return u"Last words."_s; });
        if (!answers)
            server.setOnFrame([](MockWebSocketConnection &connection, const MockFrame &frame) {
                if (frame.json().value(u"type"_s).toString() == u"session.update"_s)
                    connection.sendJson({{u"type"_s, u"session.updated"_s}});
            });
        m_transcriptionReplies.push_back(diarized({{u"A"_s, u"Said at the end."_s, 0.1, 0.9}}));
        start(TranscriptionMode::realtime);
        QVERIFY(server.waitForConnections(1));
        QTRY_COMPARE(m_manager->realtimeProvider()->connectionState(), RealtimeConnectionState::connected);

        // Speech up to the end: no pause ended its turn.
        QVERIFY(m_capture->play(Capture::tone(1)));
        QTRY_VERIFY(!LiveServiceRig::audioChunks(service, *server.lastConnection()).isEmpty());
        end();
        waitForTranscriptions();

        QCOMPARE(m_manager->state(), MeetingState::completed);
        QStringList texts;
        for (const TranscriptSegment &each : m_manager->segments())
            texts << segmentLine(each).section(u' ', 1);
        QCOMPARE(texts, QStringList{segment});
        QCOMPARE(m_transcriptionRequests.size(), transcriptions);
        // The minutes are made of it.
        QVERIFY(!m_chatRequests.isEmpty());
        QVERIFY(chatMessages(m_chatRequests.last()).last().endsWith(segment.section(u' ', 2)));
    }

    /// Plays a tone of `amplitude` as a capture does, 50 ms at a time in real time and on the
    /// meeting's clock, until `until` holds.
    void speakInRealTime(const std::function<bool()> &until, float amplitude, int timeoutMs = 15000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!until() && waited.elapsed() < timeoutMs) {
            m_clock->advance(50ms);
            QVERIFY(m_capture->play(Capture::tone(0.05, amplitude)));
            QTest::qWait(50);
        }
    }

    /// The seconds of audio the batch requests uploaded.
    double uploadedSeconds() const
    {
        double seconds = 0;
        for (const MockRequest &request : m_transcriptionRequests) {
            const MultipartBody body = MultipartParser::parse(request.header("Content-Type"), request.body);
            seconds += RecordedWav::parse(body.fileBody()).seconds();
        }
        return seconds;
    }

    void aLiveServiceThatLetsEverySessionGoSoonIsGivenUp_data() { addServiceRows(); }

    // A service that confirms each session, takes a little audio and lets it go (an exhausted
    // account, a service in trouble): the meeting does not reconnect for ever while audio flows,
    // it falls back to batches after the service's attempts, and what was said meanwhile is
    // transcribed there.
    void aLiveServiceThatLetsEverySessionGoSoonIsGivenUp()
    {
        QFETCH(LiveServiceRig::Service, service);
        const bool openai = service == LiveServiceRig::Service::openai;
        MockWebSocketServer server;
        // A session counts as working after 0.3 s here.
        const auto stopForwarding = useLiveServiceDouble(service, server);
        m_manager->setSegmentBases(4, 2);
        LiveServiceRig::serveAsToday(
            server, service, 0,
            [](MockWebSocketConnection &connection, const MockFrame &frame) {
                if (frame.json().value(u"type"_s).toString() == u"session.update"_s)
                    connection.drop(100);
            },
            [](int, const QByteArray &) { return u"Heard live."_s; });
        if (!openai)
            server.setOnConnected([](MockWebSocketConnection &connection) {
                connection.sendJson(LiveServiceRig::confirmation(LiveServiceRig::Service::assemblyai));
                connection.drop(100);
            });
        for (int i = 0; i < 20; ++i)
            m_transcriptionReplies.push_back(diarized({{u"A"_s, u"Heard in batch."_s, 0, 1}}));

        start(TranscriptionMode::realtime);
        speakInRealTime([this] { return m_manager->transcriptionMode() == TranscriptionMode::batch; }, 0.3f);
        QCOMPARE(m_manager->transcriptionMode(), TranscriptionMode::batch);
        QCOMPARE(m_manager->errorMessage(), u"Realtime connection lost. Switched to batch mode."_s);
        QCOMPARE(server.handshakes().size(), 4);
        // The meeting goes on in batches.
        QElapsedTimer more;
        more.start();
        speakInRealTime([&more] { return more.elapsed() > 1000; }, 0.3f);
        const double duration = recorder().elapsedTime();
        KeychainService::saveAPIKey(QString());
        end();
        waitForTranscriptions();

        QCOMPARE(server.handshakes().size(), 4);
        // Every second said went to batch transcription: nothing between the first session and the
        // fallback is lost.
        QVERIFY2(std::abs(uploadedSeconds() - duration) < 0.06,
                 qPrintable(u"uploaded %1 s of %2 s"_s.arg(uploadedSeconds()).arg(duration)));
        QVERIFY(!m_manager->segments().isEmpty());
        for (const TranscriptSegment &segment : m_manager->segments())
            QVERIFY2(!segment.gap, qPrintable(segment.text));
    }

    /// Starts a live meeting on `server`, which serves as OpenAI does (useLiveServiceDouble()),
    /// with a model whose turns the app ends; the service hears what is not silence as "Softly
    /// said.". Returns once the session is confirmed.
    void startSoftlySpokenMeeting(MockWebSocketServer &server)
    {
        LiveServiceRig::serveAsToday(
            server, LiveServiceRig::Service::openai, 0, {}, [](int, const QByteArray &samples) {
                return samples.count('\0') < samples.size() / 2 ? u"Softly said."_s : QString();
            });
        start(TranscriptionMode::realtime);
        QVERIFY(server.waitForConnections(1));
        QTRY_COMPARE(m_manager->realtimeProvider()->connectionState(), RealtimeConnectionState::connected);
        QVERIFY(!m_manager->realtimeProvider()->detectsTurns());
    }

    void quietSpeechOnALiveMeetingIsTranscribed_data()
    {
        QTest::addColumn<bool>("pauseBeforeTheEnd");
        QTest::newRow("a pause ends its turn") << true;
        QTest::newRow("said up to the end") << false;
    }

    // A soft voice or a distant microphone (about -42 dBFS RMS) is speech to the dictation; a live
    // meeting whose service leaves ending turns to the app ends its turns and has its words.
    void quietSpeechOnALiveMeetingIsTranscribed()
    {
        QFETCH(bool, pauseBeforeTheEnd);
        const ServiceDoubles::Day asOn(QDate(2027, 3, 1));
        MockWebSocketServer server;
        const auto stopForwarding = useLiveServiceDouble(LiveServiceRig::Service::openai, server);
        startSoftlySpokenMeeting(server);
        if (QTest::currentTestFailed())
            return;

        const float quiet = float(std::pow(10.0, -42.0 / 20) * std::sqrt(2.0)); // a sine's RMS
        m_clock->advance(2s);
        QVERIFY(m_capture->play(Capture::tone(2, quiet)));
        QTRY_VERIFY(!LiveServiceRig::audioChunks(LiveServiceRig::Service::openai, *server.lastConnection()).isEmpty());
        if (pauseBeforeTheEnd) {
            m_clock->advance(1s);
            QVERIFY(m_capture->play(Capture::silence(1)));
            QTRY_COMPARE(segmentLines(m_manager->segments()).size(), 1);
        }
        KeychainService::saveAPIKey(QString());
        end();
        waitForTranscriptions();

        QStringList texts;
        for (const TranscriptSegment &each : m_manager->segments())
            texts << each.text;
        QCOMPARE(texts, QStringList{u"Softly said."_s});
        QCOMPARE(m_transcriptionRequests.size(), 0);
    }

    void aQuietLiveMeetingIsCommittedAsItGoes_data()
    {
        QTest::addColumn<double>("decibels"); // RMS of what is played; none: silence
        QTest::addColumn<int>("textsBeforeTheEnd");
        QTest::addColumn<int>("texts");
        QTest::newRow("speech too quiet for the speech rule is transcribed every 15 s, the rest at the end")
            << -47.0 << 2 << 3;
        QTest::newRow("silence is committed too, and its empty texts are not shown") << -200.0 << 0 << 0;
    }

    // 33 s of audio in which the speech rule hears no speech: no turn opens, yet nothing waits in
    // the service for longer than a turn may last, and what remains is committed at the end.
    void aQuietLiveMeetingIsCommittedAsItGoes()
    {
        QFETCH(double, decibels);
        QFETCH(int, textsBeforeTheEnd);
        QFETCH(int, texts);
        const ServiceDoubles::Day asOn(QDate(2027, 3, 1));
        MockWebSocketServer server;
        const auto stopForwarding = useLiveServiceDouble(LiveServiceRig::Service::openai, server);
        startSoftlySpokenMeeting(server);
        if (QTest::currentTestFailed())
            return;
        const auto commits = [&server] {
            int count = 0;
            for (const QJsonObject &event : server.lastConnection()->jsonFrames())
                count += event.value(u"type"_s).toString() == u"input_audio_buffer.commit"_s;
            return count;
        };

        const float amplitude = float(std::pow(10.0, decibels / 20) * std::sqrt(2.0)); // a sine's RMS
        for (int second = 0; second < 33; ++second) {
            m_clock->advance(1s);
            QVERIFY(m_capture->play(Capture::tone(1, amplitude)));
            QCoreApplication::sendPostedEvents();
        }
        QTRY_COMPARE(commits(), 2);
        QTRY_COMPARE(m_manager->segments().size(), textsBeforeTheEnd);
        // The service has all the audio before the end commits the rest (it answers at once).
        const auto received = [&server] {
            const QList<int> chunks =
                LiveServiceRig::chunkSamples(LiveServiceRig::Service::openai, *server.lastConnection());
            return std::accumulate(chunks.cbegin(), chunks.cend(), 0);
        };
        QTRY_VERIFY(received() > 33 * 16000 - 100);
        end();

        QCOMPARE(commits(), 3);
        QStringList said;
        for (const TranscriptSegment &each : m_manager->segments())
            said << each.text;
        QCOMPARE(said, QStringList(texts, u"Softly said."_s));
        QVERIFY2(!m_manager->errorMessage(), qPrintable(m_manager->errorMessage().value_or(QString())));
        QCOMPARE(m_transcriptionRequests.size(), 0);
    }

    void speakerLabelsOnceOpenAIStopsServingThem_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QStringList>("models"); // of the transcription requests
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<QString>("message");
        const QString diarize = u"gpt-4o-transcribe-diarize"_s;
        QTest::newRow("before that day nothing changes")
            << QDate(2026, 12, 13) << QStringList{diarize, diarize}
            << QStringList{u"1-3 A en Costs rose again."_s, u"47-49 B en Then cut travel."_s} << QString();
        QTest::newRow("once refused, the segments go without labels, said once")
            << QDate(2027, 3, 1) << QStringList{diarize, u"gpt-transcribe"_s, u"gpt-transcribe"_s}
            << QStringList{u"0-45 - en-US Costs rose again."_s, u"45-90 - en-US Then cut travel."_s}
            << u"OpenAI no longer offers speaker labels (the model \u201Cgpt-4o-transcribe-diarize\u201D was not "_s
               u"found): this meeting is transcribed without them."_s;
    }

    void speakerLabelsOnceOpenAIStopsServingThem()
    {
        QFETCH(QDate, day);
        QFETCH(QStringList, models);
        QFETCH(QStringList, segments);
        QFETCH(QString, message);
        const ServiceDoubles::Day asOn(day);
        Settings::setValue(u"meetingPromptHint"_s, u"Ana, OKR"_s);
        start(TranscriptionMode::batch);
        QSignalSpy messages(m_manager.get(), &MeetingSessionManager::informationChanged);
        const bool labelled = message.isEmpty();
        m_transcriptionReplies.push_back(labelled ? diarized({{u"A"_s, u"Costs rose again."_s, 1, 3}})
                                                  : MockResponse::json(200, R"({"text":" Costs rose again. "})"));
        deliverChunk("RIFF one", 0);
        waitForTranscriptions();
        m_transcriptionReplies.push_back(labelled ? diarized({{u"B"_s, u"Then cut travel."_s, 2, 4}})
                                                  : MockResponse::json(200, R"({"text":"Then cut travel."})"));
        deliverChunk("RIFF two", 45);
        waitForTranscriptions();

        QStringList sent;
        for (const MockRequest &request : std::as_const(m_transcriptionRequests)) {
            const MultipartBody body = MultipartParser::parse(request.header("Content-Type"), request.body);
            sent << body.fields().constFirst().second;
            // Without labels the name hints go along as the prompt.
            if (body.fields().constFirst().second == u"gpt-transcribe"_s)
                QVERIFY(body.fields().contains(qMakePair(u"prompt"_s, u"Ana, OKR"_s)));
        }
        QCOMPARE(sent, models);
        QCOMPARE(segmentLines(m_manager->segments()), segments);
        // Information, not a failure.
        QCOMPARE(m_manager->information(), labelled ? std::optional<QString>() : std::optional(message));
        QCOMPARE(m_manager->errorMessage(), std::nullopt);
        QCOMPARE(messages.count(), labelled ? 0 : 1);
        end();
        QCOMPARE(m_manager->summary()->title, u"Budget review"_s);
        QCOMPARE(chatMessages(m_chatRequests.last()).last().count(u'\n'), 1);
    }

    void pausesResumesAndEndsInOrder()
    {
        KeychainService::saveAPIKey(QString());
        // Nothing to do before a meeting.
        m_manager->pauseMeeting();
        m_manager->resumeMeeting();
        end();
        QCOMPARE(m_manager->state(), MeetingState::idle);

        start(TranscriptionMode::batch);
        QSignalSpy states(m_manager.get(), &MeetingSessionManager::stateChanged);
        m_clock->advance(10s);
        m_manager->resumeMeeting(); // while recording: nothing
        m_manager->pauseMeeting();
        QVERIFY(recorder().isPaused());
        m_manager->pauseMeeting(); // while paused: nothing
        m_clock->advance(5s);
        m_manager->resumeMeeting();
        QVERIFY(!recorder().isPaused());
        m_clock->advance(3s);
        m_transcriptionReplies.push_back(diarized({{u"A"_s, u"Done."_s, 0, 1}}));
        deliverChunk("RIFF", 0);
        waitForTranscriptions();
        end();
        end(); // while completed: nothing

        QCOMPARE(states.size(), 4);
        QCOMPARE((QList<MeetingState>{states[0][0].value<MeetingState>(), states[1][0].value<MeetingState>(),
                                      states[2][0].value<MeetingState>(), states[3][0].value<MeetingState>()}),
                 (QList<MeetingState>{MeetingState::paused, MeetingState::recording, MeetingState::summarizing,
                                      MeetingState::completed}));
        QVERIFY(!recorder().isRecording());
        QCOMPARE(m_manager->summary()->duration, 13.0); // the pause does not count
        QCOMPARE(managerLines().mid(1), (QStringList{info(u"Meeting paused"_s), info(u"Meeting resumed"_s),
                                                     info(u"Diarized segment [A]: 0.0s, Done...."_s),
                                                     info(u"Meeting ended, duration: 13.0s, segments: 1"_s),
                                                     error(u"No API key for summarization"_s)}));
    }

    void aMeetingWithoutSegmentsEndsWithoutMinutes()
    {
        start(TranscriptionMode::batch);
        QVERIFY(m_capture->play(Capture::silence(0.5)));
        QCoreApplication::sendPostedEvents();
        end(); // the recording's last segment is transcribed to nothing
        QCOMPARE(m_transcriptionRequests.size(), 1);
        QCOMPARE(m_manager->state(), MeetingState::completed);
        QVERIFY(!m_manager->summary());
        QVERIFY(!m_manager->errorMessage());
        QCOMPARE(m_chatRequests.size(), 0);
        QCOMPARE(filesIn(*m_manager->meetingDirectory()), QStringList());
        QCOMPARE(managerLines().last(), info(u"No segments recorded, skipping summarization"_s));
    }

    void theMinutesWaitForTheLastSegment()
    {
        start(TranscriptionMode::batch);
        m_clock->advance(20s);
        QVERIFY(m_capture->play(Capture::tone(2)));
        QCoreApplication::sendPostedEvents();
        MockResponse slow = diarized({{u"A"_s, u"The last words."_s, 0.5, 1.5}});
        slow.delayMs = 300;
        m_transcriptionReplies.push_back(slow);

        end(); // the stop hands the last segment on; its words make it into the minutes

        QCOMPARE(segmentLines(m_manager->segments()), QStringList{u"0.5-1.5 A en The last words."_s});
        QCOMPARE(m_chatRequests.size(), 1);
        QCOMPARE(chatMessages(m_chatRequests.first()).last(), u"user: [00:00] The last words."_s);
        QCOMPARE(m_manager->summary()->title, u"Budget review"_s);
        QVERIFY(managerLines().contains(info(u"Waiting for 1 segment transcriptions"_s)));
    }

    void transcriptionsEndingTogetherDoNotUpsetTheEnd()
    {
        start(TranscriptionMode::batch);
        MockResponse slow = diarized({{u"A"_s, u"Last words."_s, 0, 1}});
        slow.delayMs = 300;
        m_transcriptionReplies.push_back(slow);
        deliverChunk("RIFF", 0, 10);
        QCoro::Task<void> ending = m_manager->endMeeting();
        QCOMPARE(m_manager->state(), MeetingState::summarizing);
        // Two transcriptions ending in one turn of the event loop: the count changes twice before
        // the waiting end looks at it.
        Q_EMIT m_manager->pendingTranscriptionsChanged(1);
        Q_EMIT m_manager->pendingTranscriptionsChanged(1);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        awaitTask(std::move(ending));
        QCOMPARE(m_manager->state(), MeetingState::completed);
        QCOMPARE(m_manager->summary()->fullTranscript, u"[00:00] Last words."_s);
    }

    void endsWithMinutes_data()
    {
        QTest::addColumn<QString>("chatProvider");
        QTest::addColumn<bool>("chatKey");
        QTest::addColumn<QVariant>("storedModel"); // invalid: none stored
        QTest::addColumn<MockResponse>("reply");
        QTest::addColumn<QString>("obstacle"); // "", "renameTarget", "summaryFile"
        QTest::addColumn<QString>("sentModel");
        QTest::addColumn<QString>("title");   // of the summary shown
        QTest::addColumn<QString>("message"); // ending in "…": its start; {folder}: the first name
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<QString>("savedTitle"); // of summary.json; empty: none saved

        const QStringList all{u"summary.json"_s, u"summary.md"_s, u"transcript.json"_s};
        const QStringList transcriptOnly{u"transcript.json"_s};
        const MockResponse ok = chatReply(QString::fromUtf8(minutesJson));
        const QVariant none;
        QTest::newRow("the minutes are saved and name the folder")
            << u"openai"_s << true << none << ok << QString() << u"gpt-6-luna"_s << u"Budget review"_s << QString()
            << all << true << u"Budget review"_s;
        QTest::newRow("a reply in a json code fence is read the same")
            << u"openai"_s << true << QVariant(u"gpt-5.2"_s)
            << chatReply(u"\n```json\n"_s + QString::fromUtf8(minutesJson) + u"\n```\n"_s) << QString() << u"gpt-5.2"_s
            << u"Budget review"_s << QString() << all << true << u"Budget review"_s;
        QTest::newRow("a model the service shut down is named, with where to choose another")
            << u"openai"_s << true << QVariant(u"gpt-5"_s) << ok << QString() << u"gpt-5"_s << u"Meeting"_s
            << u"Summarization failed: The model \"gpt-5\" was not found (404): the service does not offer it, or "_s
               u"no longer does. Choose another model on the Provider page."_s
            << all << false << u"Meeting"_s;
        QTest::newRow("an empty stored model is sent as it is")
            << u"openai"_s << true << QVariant(u""_s) << ok << QString() << QString() << u"Budget review"_s << QString()
            << all << true << u"Budget review"_s;
        QTest::newRow("Ollama makes minutes without a key")
            << u"ollama"_s << false << none << ok << QString() << u"qwen3:8b"_s << u"Budget review"_s << QString()
            << all << true << u"Budget review"_s;
        QTest::newRow("no chat key: the plain summary, nothing saved")
            << u"openai"_s << false << none << ok << QString() << QString() << u"Meeting"_s
            << u"API key not found. Summary generated without AI analysis."_s << transcriptOnly << false << QString();
        QTest::newRow("the chat service fails: the plain summary is saved")
            << u"openai"_s << true << none << MockResponse::text(500, "overloaded") << QString() << u"gpt-6-luna"_s
            << u"Meeting"_s << u"Summarization failed: LLM API error (500): overloaded"_s << all << false
            << u"Meeting"_s;
        QTest::newRow("an empty reply: the plain summary is saved")
            << u"openai"_s << true << none << chatReply(QString()) << QString() << u"gpt-6-luna"_s << u"Meeting"_s
            << u"Summarization failed: LLM returned an empty response for meeting summary"_s << all << false
            << u"Meeting"_s;
        QTest::newRow("a reply without decisions: the plain summary is saved")
            << u"openai"_s << true << none << chatReply(uR"({"title":"T","keyPoints":[],"actionItems":[]})"_s)
            << QString() << u"gpt-6-luna"_s << u"Meeting"_s
            << u"Summarization failed: Failed to parse meeting summary from LLM response"_s << all << false
            << u"Meeting"_s;
        QTest::newRow("the renamed folder exists: the minutes stay under the old name")
            << u"openai"_s << true << none << ok << u"renameTarget"_s << u"gpt-6-luna"_s << u"Budget review"_s
            << u"Summarization failed: “{folder}” couldn't be moved: …"_s << all << false << u"Budget review"_s;
        QTest::newRow("the minutes cannot be saved: the plain summary is shown")
            << u"openai"_s << true << none << ok << u"summaryFile"_s << u"gpt-6-luna"_s << u"Meeting"_s
            << u"Summarization failed: The file “summary.json” couldn't be saved: …"_s << transcriptOnly << false
            << QString();
    }

    void endsWithMinutes()
    {
        QFETCH(QString, chatProvider);
        QFETCH(bool, chatKey);
        QFETCH(QVariant, storedModel);
        QFETCH(MockResponse, reply);
        QFETCH(QString, obstacle);
        QFETCH(QString, sentModel);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, files);
        QFETCH(bool, renamed);
        QFETCH(QString, savedTitle);

        Settings::setValue(u"llmProvider"_s, chatProvider);
        if (storedModel.isValid())
            Settings::setValue(u"llmModel"_s, storedModel);
        KeychainService::saveAPIKey(chatKey ? u"sk-chat"_s : QString());
        m_chatReplies.push_back(reply);
        recordTwoSegments();
        const QString folder = *m_manager->meetingDirectory();
        const QString renamedFolder = folder + u" Budget review"_s;
        if (obstacle == u"renameTarget"_s)
            QVERIFY(QDir().mkpath(renamedFolder));
        if (obstacle == u"summaryFile"_s)
            QVERIFY(QDir().mkpath(folder + u"/summary.json"_s));
        m_clock->advance(61500ms);
        FileLogger::shared().clearLog();

        end();

        QCOMPARE(m_manager->state(), MeetingState::completed);
        QVERIFY(m_manager->summary());
        QCOMPARE(m_manager->summary()->title, title);
        QCOMPARE(m_manager->summary()->duration, 61.5);
        const QString finalFolder = renamed ? renamedFolder : folder;
        QCOMPARE(*m_manager->meetingDirectory(), finalFolder);
        QCOMPARE(QFileInfo::exists(folder), !renamed);
        QCOMPARE(filesIn(finalFolder), files);
        QCOMPARE(MeetingTranscriptStore::loadSegments(finalFolder), m_manager->segments());
        if (!savedTitle.isEmpty()) {
            QFile saved(finalFolder + u"/summary.json"_s);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(QJsonDocument::fromJson(saved.readAll())[u"title"_s].toString(), savedTitle);
        }
        if (title == u"Meeting"_s) {
            QCOMPARE(m_manager->summary()->fullTranscript, u"Costs rose again.\nThen cut travel."_s);
            QCOMPARE(m_manager->summary()->date, *m_manager->meetingStartDate());
            QVERIFY(m_manager->summary()->keyPoints.isEmpty());
        } else {
            QCOMPARE(m_manager->summary()->fullTranscript, u"[00:01] Costs rose again.\n[00:47] Then cut travel."_s);
            QCOMPARE(m_manager->summary()->decisions, QStringList{u"Cut travel"_s});
        }

        const QStringList lines = managerLines();
        QCOMPARE(lines.first(), info(u"Meeting ended, duration: 61.5s, segments: 2"_s));
        message.replace(u"{folder}"_s, QFileInfo(folder).fileName());
        if (message.endsWith(u'…')) {
            QVERIFY(m_manager->errorMessage());
            QVERIFY2(m_manager->errorMessage()->startsWith(message.chopped(1)),
                     qPrintable(m_manager->errorMessage().value_or(QString())));
        } else {
            QCOMPARE(m_manager->errorMessage().value_or(QString()), message);
        }
        if (!m_manager->errorMessage())
            QCOMPARE(lines.last(), info(u"Summary saved and directory renamed"_s));
        else if (chatKey || chatProvider == u"ollama"_s)
            QCOMPARE(lines.last(), error(m_manager->errorMessage().value()));
        else
            QCOMPARE(lines.last(), error(u"No API key for summarization"_s));

        QCOMPARE(m_chatRequests.size(), chatKey || chatProvider == u"ollama"_s ? 1 : 0);
        if (!m_chatRequests.isEmpty()) {
            const MockRequest &request = m_chatRequests.first();
            QCOMPARE(QJsonDocument::fromJson(request.body)[u"model"_s].toString(), sentModel);
            QCOMPARE(request.hasHeader("Authorization"), chatKey);
            QCOMPARE(chatMessages(request).size(), 2);
            QVERIFY(chatMessages(request).first().startsWith(u"system: You are a meeting notes assistant."_s));
            QCOMPARE(chatMessages(request).last(), u"user: [00:01] Costs rose again.\n[00:47] Then cut travel."_s);
        }
    }

    void mostlyChineseMeetingsGetChineseMinutes_data()
    {
        QTest::addColumn<int>("chinese");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("promptStart");
        QTest::newRow("three of five") << 3 << 5 << u"system: 你是一个会议记录助手。"_s;
        QTest::newRow("two of four") << 2 << 4 << u"system: You are a meeting notes assistant."_s;
    }

    void mostlyChineseMeetingsGetChineseMinutes()
    {
        QFETCH(int, chinese);
        QFETCH(int, total);
        QFETCH(QString, promptStart);
        start(TranscriptionMode::realtime);
        for (int i = 0; i < total; ++i)
            m_live->onSegmentCompleted()(i < chinese ? u"你好"_s : u"Hello"_s, 62 * i, 62 * i + 1);
        settle();
        end();
        QCOMPARE(m_chatRequests.size(), 1);
        const QStringList messages = chatMessages(m_chatRequests.first());
        QVERIFY(!messages.isEmpty());
        QVERIFY2(messages.first().startsWith(promptStart), qPrintable(messages.first()));
        QVERIFY(messages.last().startsWith(u"user: [00:00] 你好\n[01:02] "_s));
    }

    void lateResultsOfAnEarlierMeetingAreDropped_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("startsAgain");
        QTest::newRow("a segment's transcription after a reset") << u"batch"_s << false;
        QTest::newRow("a segment's transcription after a reset and a new start") << u"batch"_s << true;
        QTest::newRow("a live utterance after a reset") << u"realtime"_s << false;
        QTest::newRow("a live utterance after a reset and a new start") << u"realtime"_s << true;
    }

    void lateResultsOfAnEarlierMeetingAreDropped()
    {
        QFETCH(QString, mode);
        QFETCH(bool, startsAgain);
        const bool live = mode == u"realtime"_s;
        start(*TranscriptionModes::fromRawValue(mode));
        const QString earlierFolder = *m_manager->meetingDirectory();
        if (live) {
            m_live->onSegmentCompleted()(u"Said at the reset."_s, 2, 3);
        } else {
            MockResponse slow = diarized({{u"A"_s, u"Too late."_s, 0, 1}});
            slow.delayMs = 300;
            m_transcriptionReplies.push_back(slow);
            deliverChunk("RIFF", 10);
        }

        m_manager->resetForNewMeeting();
        QCOMPARE(m_manager->pendingTranscriptions(), 0);
        if (startsAgain)
            start(TranscriptionMode::batch);
        if (!live) {
            QTRY_VERIFY(managerLines().contains(info(u"Dropped a segment transcription of an earlier meeting"_s)));
            QCOMPARE(temporaryChunks(), QStringList());
        }
        settle();

        QVERIFY(m_manager->segments().isEmpty());
        QVERIFY(!QFileInfo::exists(earlierFolder + u"/transcript.json"_s));
        if (startsAgain) {
            QCOMPARE(m_manager->state(), MeetingState::recording);
            QVERIFY(!QFileInfo::exists(*m_manager->meetingDirectory() + u"/transcript.json"_s));
            end();
        }
    }

    void resetBringsBackTheInitialValues()
    {
        start(TranscriptionMode::realtime, AudioSource::systemAudio(u"us.zoom.Zoom"_s));
        m_live->onSegmentCompleted()(u"Hello."_s, 1, 2);
        settle();
        KeychainService::saveAPIKey(QString());
        end();
        QVERIFY(m_manager->summary());
        const QPointer<FakeLiveService> service = m_live;
        FileLogger::shared().clearLog();

        m_manager->resetForNewMeeting();
        QCOMPARE(m_manager->state(), MeetingState::idle);
        QVERIFY(m_manager->segments().isEmpty());
        QVERIFY(!m_manager->summary());
        QVERIFY(!m_manager->errorMessage());
        QCOMPARE(m_manager->audioSource(), AudioSource::microphone());
        QCOMPARE(m_manager->transcriptionMode(), TranscriptionMode::batch);
        QVERIFY(!m_manager->realtimeProvider());
        QVERIFY(!m_manager->meetingDirectory());
        QVERIFY(!m_manager->meetingStartDate());
        QCOMPARE(managerLines(), QStringList{info(u"Reset for new meeting"_s)});
        QTRY_VERIFY(!service);
    }

    void resetWhileRecordingStopsTheRecording()
    {
        start(TranscriptionMode::batch);
        QVERIFY(m_capture->play(Capture::tone(1)));
        QCoreApplication::sendPostedEvents();
        m_manager->resetForNewMeeting();
        QVERIFY(!recorder().isRecording());
        QVERIFY(!m_capture->isRunning());
        QCOMPARE(m_transcriptionRequests.size(), 0); // its last segment goes nowhere
        QCOMPARE(m_manager->state(), MeetingState::idle);
    }

    void aCaptureThatBreaksOffIsReported()
    {
        start(TranscriptionMode::batch);
        QVERIFY(m_capture->fail(u"The sound capture stopped (Connection terminated)"_s));
        QTRY_COMPARE(m_manager->errorMessage(), u"The sound capture stopped (Connection terminated)"_s);
        QCOMPARE(m_manager->state(), MeetingState::recording);
        // It starts again as soon as the sound server lets it, and says so.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_manager->errorMessage(),
            u"The sound capture stopped and started again at 00:00; nothing was recorded in between."_s, 5000);
        QCOMPARE(m_capture->starts, 2);
        end();
    }

    void finishingForQuitIsBounded()
    {
        bool finished = awaitTask(m_manager->finishMeeting(10ms));
        QVERIFY(finished); // nothing running

        recordTwoSegments();
        MockResponse slow = chatReply(QString::fromUtf8(minutesJson));
        slow.delayMs = 3000;
        m_chatReplies.push_back(slow);
        finished = awaitTask(m_manager->finishMeeting(20ms));
        QVERIFY(!finished);
        QCOMPARE(m_manager->state(), MeetingState::summarizing);
        finished = awaitTask(m_manager->finishMeeting(20s));
        QVERIFY(finished);
        QCOMPARE(m_manager->state(), MeetingState::completed);
        QCOMPARE(m_manager->summary()->title, u"Budget review"_s);
    }

    void closingTheSettingsWindowEndsARunningMeeting_data()
    {
        QTest::addColumn<MeetingState>("state");
        QTest::addColumn<MeetingState>("after");
        QTest::newRow("recording: ended") << MeetingState::recording << MeetingState::completed;
        QTest::newRow("paused: ended") << MeetingState::paused << MeetingState::completed;
        QTest::newRow("idle: nothing") << MeetingState::idle << MeetingState::idle;
        QTest::newRow("completed: nothing") << MeetingState::completed << MeetingState::completed;
    }

    void closingTheSettingsWindowEndsARunningMeeting()
    {
        QFETCH(MeetingState, state);
        QFETCH(MeetingState, after);
        m_manager.reset();
        Backends::install(
            {.meetingAudioCapture = [this] { return std::make_unique<FakeMeetingAudioCapture>(m_capture); },
             .clock = m_clock});
        KeychainService::saveAPIKey(QString());
        MainWindowController controller;
        MeetingSessionManager &manager = controller.meetingSessionManager();
        if (state != MeetingState::idle)
            awaitTask(manager.startMeeting());
        if (state == MeetingState::paused)
            manager.pauseMeeting();
        if (state == MeetingState::completed)
            awaitTask(manager.endMeeting());
        QCOMPARE(manager.state(), state);
        QSignalSpy states(&manager, &MeetingSessionManager::stateChanged);

        controller.windowWillClose();
        QTRY_COMPARE(manager.state(), after);
        QCOMPARE(states.isEmpty(), state == after);
    }
};

MQ_TEST_MAIN(TestMeetingSessionManager)
#include "tst_meetingsessionmanager.moc"
