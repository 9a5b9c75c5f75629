#include "AwaitTask.h"
#include "Borrowed.h"
#include "LiveServiceRig.h"
#include "MockHttpServer.h"
#include "MockWebSocketServer.h"
#include "MultipartParser.h"
#include "ServiceDoubles.h"
#include "SimulatedKeyTarget.h"
#include "TestMain.h"
#include "TestSounds.h"

#include "dictation/AppStateManager.h"
#include "dictation/RecordingPanel.h"
#include "dictation/SelectionLoans.h"
#include "dictation/TextInjector.h"
#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "models/ProviderType.h"
#include "platform/AudioCapture.h"
#include "platform/Backends.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeFocusedText.h"
#include "platform/fake/FakeFrontmostApplication.h"
#include "platform/fake/FakeHotkeySource.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeMonotonicClock.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeWhisperEngineLayer.h"
#include "polish/ModeManager.h"
#include "polish/StyleLearner.h"
#include "services/KeychainService.h"
#include "services/PermissionsManager.h"
#include "speech/StreamingTranscriber.h"
#include "speech/WhisperModelManager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = RecordingState::Kind;

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(RunningApplication)
Q_DECLARE_METATYPE(MockResponse)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(AudioCaptureError::Kind)
Q_DECLARE_METATYPE(AudioServerState)
Q_DECLARE_METATYPE(MockHandshake)
Q_DECLARE_METATYPE(SyntheticKey)
using SpokenSteps = QList<std::pair<QString, QString>>;
Q_DECLARE_METATYPE(SpokenSteps)

namespace {

/// Long enough for many turns of the event loop; with the zero timing installed here each of
/// the injector's waits takes one.
constexpr int momentMs = 20;

/// Every call the manager makes on the panel, as one readable line each.
class RecordingPanelRecorder : public RecordingPanel
{
public:
    void show(AudioRecorder *audioRecorder, StreamingTranscriber *streamingTranscriber) override
    {
        calls << (streamingTranscriber ? u"show with preview"_s : u"show"_s);
        recorder = audioRecorder;
    }
    void showThinking() override { calls << u"thinking"_s; }
    void showCancelled() override { calls << u"cancelled"_s; }
    void showError(const QString &title, const QString &message, std::optional<ErrorAction> action) override
    {
        calls << error(title, message, action);
    }
    void hide() override { calls << u"hide"_s; }

    static QString error(const QString &title, const QString &message, std::optional<ErrorAction> action)
    {
        QString remedy = u"none"_s;
        if (action == ErrorAction::openAppSettings)
            remedy = u"app settings"_s;
        else if (action == ErrorAction::openMicrophoneSettings)
            remedy = u"microphone settings"_s;
        else if (action == ErrorAction::openAccessibilitySettings)
            remedy = u"accessibility settings"_s;
        return u"error | "_s + title + u" | "_s + message + u" | "_s + remedy;
    }

    QStringList calls;
    AudioRecorder *recorder = nullptr;
};

RunningApplication app(const QString &bundleId, const QString &name)
{
    return {bundleId, name, 4242, 17};
}

const RunningApplication editor = app(u"org.example.Editor"_s, u"Editor"_s);
const RunningApplication otherApp = app(u"org.example.Other"_s, u"Other"_s);
const QString surrounding = u"Dear team, "_s;
const QString noSoundServerMessage =
    u"No sound server is running or answering. Start PulseAudio or PipeWire, then try again."_s;
const QString noSpeechMessage =
    u"Could not detect any speech in the recording. Try speaking louder or closer to the microphone."_s;
// The window answered without taking the paste.
QString leftOnClipboardMessage(const QString &text)
{
    return u"The window did not take the text. “"_s + text +
           u"” is on the clipboard: paste it by hand (Shift+Insert in a terminal)."_s;
}
// The window is not answering.
QString pendingMessage(const QString &text)
{
    return u"The window is not answering. “"_s + text +
           u"” goes in when it does, after what was sent to it before. It is on the clipboard now (Shift+Insert in "
           u"a terminal)."_s;
}
const QString notTypedMessage = u"The password could not be typed: it holds a character that no key of this keyboard "
                                u"makes, and no spare key is left to lend it. Nothing was inserted, and it was not put "
                                u"on the clipboard."_s;
const QString controlCharacterMessage =
    u"The password could not be typed: it holds a control character (a line break or a tab), which a key would act "
    u"on. Nothing was inserted, and it was not put on the clipboard."_s;
const QString refusedMessage = u"The last text has not reached the application yet: it is not answering. Nothing was "
                               u"deleted; try again once the text is there."_s;

MockResponse transcriptionReply(const QString &text)
{
    return MockResponse::json(200, QJsonDocument(QJsonObject{{u"text"_s, text}}).toJson(QJsonDocument::Compact));
}

MockResponse chatReply(const QString &text)
{
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, text}};
    const QJsonObject choice{{u"index"_s, 0}, {u"message"_s, message}};
    return MockResponse::json(200, QJsonDocument(QJsonObject{{u"choices"_s, QJsonArray{choice}}}).toJson());
}

MockResponse dropped()
{
    MockResponse response;
    response.closeWithoutReply = true;
    return response;
}

MockResponse claudeReply(const QString &text)
{
    const QJsonObject block{{u"type"_s, u"text"_s}, {u"text"_s, text}};
    return MockResponse::json(200, QJsonDocument(QJsonObject{{u"content"_s, QJsonArray{block}}}).toJson());
}

QJsonArray chatMessages(const MockRequest &request)
{
    return QJsonDocument::fromJson(request.body).object().value(u"messages"_s).toArray();
}

/// Recordings the recorder left in the temporary folder.
QStringList recordingsOnDisk()
{
    return QDir(QDir::tempPath()).entryList({u"murmelquill_*.wav"_s}, QDir::Files);
}

/// The log's lines without their time stamps, "[LEVEL] message".
QStringList logLines()
{
    QStringList lines;
    for (const QString &line : FileLogger::shared().readLog().split(u'\n', Qt::SkipEmptyParts))
        lines << line.mid(line.indexOf(u"] ["_s) + 2);
    return lines;
}

QStringList managerLogLines()
{
    return logLines().filter(u"[AppStateManager]"_s);
}

QStringList stateLogLines()
{
    return logLines().filter(u"[AppStateManager] →"_s);
}

QStringList stateLines(const QStringList &states)
{
    QStringList lines;
    for (const QString &state : states)
        lines << u"[INFO] [AppStateManager] → "_s + state;
    return lines;
}

Mode builtinMode(const QString &language)
{
    for (const Mode &mode : ModeManager::builtinModes())
        if (mode.language == language)
            return mode;
    return {};
}

} // namespace

class TestAppStateManager : public QObject
{
    Q_OBJECT

    FakeFrontmostApplication m_frontmost;
    FakeFocusedText m_focused;
    FakePasteboard m_pasteboard;
    FakeKeySynthesizer m_keys;
    std::shared_ptr<FakeHotkeySource> m_keySource = std::make_shared<FakeHotkeySource>();
    std::shared_ptr<FakeMonotonicClock> m_clock = std::make_shared<FakeMonotonicClock>();
    std::shared_ptr<FakeAudioCapture::Controls> m_microphone = std::make_shared<FakeAudioCapture::Controls>();
    std::shared_ptr<FakeInputAccess> m_input = std::make_shared<FakeInputAccess>();
    std::shared_ptr<FakeAudioServerProbe> m_soundServer = std::make_shared<FakeAudioServerProbe>();
    std::shared_ptr<FakeWhisperEngineLayer> m_engineLayer = std::make_shared<FakeWhisperEngineLayer>();
    MockHttpServer *m_server = nullptr;
    MockWebSocketServer *m_liveService = nullptr; ///< the streaming preview's, at the same address
    MockResponse m_transcription;
    MockResponse m_chat;
    MockResponse m_claude;
    RecordingPanelRecorder m_panel;
    std::unique_ptr<AppStateManager> m_manager;
    bool m_stoppedWhileRecording = false;
    QList<Kind> m_states;
    SimulatedKeyTarget m_target{m_focused, m_pasteboard};

    FakeFocusedText::Field &field() { return *m_focused.field; }

    QList<MockRequest> requestsTo(const QByteArray &pathEnd) const
    {
        QList<MockRequest> found;
        for (const MockRequest &request : m_server->requests())
            if (request.path.endsWith(pathEnd))
                found << request;
        return found;
    }
    QList<MockRequest> transcriptionRequests() const { return requestsTo("/v1/audio/transcriptions"); }
    QList<MockRequest> chatRequests() const { return requestsTo("/chat/completions") + requestsTo("/v1/messages"); }

    /// Plays the focused application: the keys the injector sends act on the fake field.
    void setField(const QString &text, qsizetype selectionStart = -1, qsizetype selectionEnd = -1)
    {
        field().text = text;
        field().selectionStart = selectionStart < 0 ? text.size() : selectionStart;
        field().selectionEnd = selectionEnd < 0 ? text.size() : selectionEnd;
    }

    void watch(AppStateManager &manager)
    {
        connect(&manager, &AppStateManager::stateChanged, this,
                [this](const RecordingState &state) { m_states << state.kind; });
    }

    void setLocalModelReady(bool ready)
    {
        WhisperModelManager &store = WhisperModelManager::shared();
        const bool isReady = store.downloadState().kind() == WhisperDownloadState::Kind::ready;
        if (ready && !isReady)
            awaitTask(store.downloadModel(WhisperModelSize::tiny));
        else if (!ready && isReady)
            store.deleteModel(WhisperModelSize::tiny);
        QCOMPARE(store.downloadState().kind() == WhisperDownloadState::Kind::ready, ready);
    }

    /// The key stays down for `holdMs` while the person speaks: a word reaches a running
    /// microphone, the recorder's clock moves on at once, and the event loop gets a moment for
    /// what happens meanwhile (the selection read, the levels).
    void keepHolding(int holdMs = 400)
    {
        m_microphone->deliver(std::vector<float>(1600, 0.25f)); // goes nowhere when nothing records
        m_clock->advance(std::chrono::milliseconds(holdMs));
        QTest::qWait(momentMs);
    }

    /// Holds the key long enough to count, with a little audio, and releases it.
    void holdAndRelease(AppStateManager &manager, int holdMs = 400)
    {
        manager.handleKeyDown();
        QCOMPARE(manager.state().kind, Kind::recording);
        QVERIFY(m_microphone->deliver(std::vector<float>(1600, 0.25f)));
        keepHolding(holdMs);
        manager.handleKeyUp();
    }

    /// A key-down the gate turns away: still idle and nothing shown or logged while the key is
    /// held; released after a dictation's length, one panel error. Nothing recorded.
    void keyDownIsRefused(AppStateManager &manager, const QString &panel)
    {
        const int opens = m_microphone->opens;
        manager.handleKeyDown();
        QCOMPARE(manager.state().kind, Kind::idle);
        QVERIFY(m_panel.calls.isEmpty());
        QVERIFY(managerLogLines().isEmpty());
        keepHolding();
        manager.handleKeyUp();
        QCOMPARE(manager.state().kind, Kind::idle);
        QVERIFY(m_states.isEmpty());
        QCOMPARE(m_panel.calls, QStringList{panel});
        QCOMPARE(m_microphone->opens, opens);
    }

    /// Plays keys into the key source for a started manager. Tokens: "+CL" press Control_L, "-CL"
    /// release it (CL AL SL ESC); "key" another key, "*key" one this process sent, "button" a
    /// pointer button; "hold" some audio and the key held 0.4 s longer.
    void playKeys(const QString &script)
    {
        static const QHash<QString, WatchedKey> keys = {{u"CL"_s, WatchedKey::controlLeft},
                                                        {u"AL"_s, WatchedKey::altLeft},
                                                        {u"SL"_s, WatchedKey::superLeft},
                                                        {u"ESC"_s, WatchedKey::escape}};
        for (const QString &token : script.split(u' ', Qt::SkipEmptyParts)) {
            if (token == u"hold"_s) {
                m_microphone->deliver(std::vector<float>(1600, 0.25f));
                keepHolding();
            } else if (token == u"key"_s || token == u"*key"_s) {
                m_keySource->sendOther(RawOtherPress::Kind::key, token.startsWith(u'*'));
            } else if (token == u"button"_s) {
                m_keySource->sendOther(RawOtherPress::Kind::button);
            } else {
                QVERIFY2(keys.contains(token.mid(1)), qPrintable(token));
                m_keySource->send(keys.value(token.mid(1)), token.startsWith(u'+'));
            }
            QCoreApplication::processEvents();
        }
    }

    /// The next key-down, with nothing missing any more, records.
    void nextKeyDownRecords(AppStateManager &manager)
    {
        m_panel.calls.clear();
        manager.handleKeyDown();
        QCOMPARE(manager.state().kind, Kind::recording);
        QCOMPARE(m_panel.calls, QStringList{u"show"_s});
        manager.cancelRecording();
        QCOMPARE(manager.state().kind, Kind::idle);
    }

    static bool waitForIdle(AppStateManager &manager)
    {
        return QTest::qWaitFor([&] { return manager.state().kind == Kind::idle; }, 20000);
    }

    /// One whole dictation that the speech service hears as `spoken`.
    void dictate(AppStateManager &manager, const QString &spoken)
    {
        m_transcription = transcriptionReply(spoken);
        holdAndRelease(manager);
        QVERIFY(waitForIdle(manager));
    }

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        Backends::install({
            .hotkeySource = m_keySource,
            .keySynthesizer = borrowed(m_keys),
            .focusedText = borrowed(m_focused),
            .pasteboard = borrowed(m_pasteboard),
            .frontmostApplication = borrowed(m_frontmost),
            .audioCapture = [controls = m_microphone] { return std::make_unique<FakeAudioCapture>(controls); },
            .inputAccess = m_input,
            .accessibilityStatus = std::make_shared<FakeAccessibilityStatus>(),
            .audioServerProbe = m_soundServer,
            .whisperEngineLayer = m_engineLayer,
            .clock = m_clock,
            // A paste nobody fetches is given up after 0.3 s.
            .injectionTiming = {0ms, 0ms, 0ms, 0ms, 300ms, 5000ms, 1000ms, 0ms},
        });
        m_keys.onSend = [this](SyntheticKey key, int times) { m_target.play(key, times); };

        m_server = new MockHttpServer(this);
        m_server->setHandler([this](const MockRequest &request) {
            if (request.path.endsWith("/v1/audio/transcriptions"))
                return m_transcription;
            if (request.path.endsWith("/chat/completions"))
                return m_chat;
            if (request.path.endsWith("/v1/messages"))
                return m_claude;
            return MockResponse::text(404, "unknown path");
        });
        m_liveService = new MockWebSocketServer(this);
        m_server->forwardWebSocketsTo(m_liveService);
    }

    void init()
    {
        const QString base = m_server->url().toString();
        for (const QString &key : {u"openaiBaseURL"_s, u"deepseekBaseURL"_s, u"claudeBaseURL"_s})
            Settings::setValue(key, base);
        for (const QString &key : {u"transcriptionProvider"_s, u"llmProvider"_s, u"llmModel"_s, u"llmEnabled"_s,
                                   u"screenAwarenessEnabled"_s, u"streamingPreviewEnabled"_s, u"hotkey"_s})
            Settings::remove(key);
        StyleLearner::setEnabled(false);
        ModeManager::shared().selectMode(builtinMode(u"auto"_s).id);
        KeychainService::clearCache();
        KeychainService::saveOpenAIKey(u"sk-speech"_s);
        KeychainService::saveAPIKey(u"sk-chat"_s);

        m_frontmost.current = editor;
        m_focused.field = std::make_shared<FakeFocusedText::Field>();
        setField(surrounding);
        m_pasteboard.contents = {{u"text/plain"_s, "user clipboard"}};
        m_keys.sent.clear();
        m_keys.fail = false;
        m_keys.typed.clear();
        m_keys.typedWindows.clear();
        m_keys.keyless.clear();
        m_keys.answer = WindowAnswer::answered;
        m_keys.asked.clear();
        m_keys.givenBack = 0;
        m_pasteboard.offered.clear();
        m_target.pasted.clear();
        m_target.pastedClipboards.clear();
        m_target.fetches = true;
        m_keys.onSend = [this](SyntheticKey key, int times) { m_target.play(key, times); };
        m_keys.onType = [this](const QString &text) { m_target.type(text); };
        m_input->available = true;
        m_soundServer->available = true;
        m_soundServer->current.reset();
        m_soundServer->rechecks = 0;
        m_keySource->setOpenResult(HotkeySource::OpenResult::opened);
        m_microphone->openError.reset();
        m_microphone->startError.reset();
        m_microphone->starts = 0;

        m_server->clearRequests();
        m_liveService->reset();
        m_transcription = transcriptionReply(u"hello there"_s);
        m_chat = chatReply(u"Hello there."_s);
        m_claude = claudeReply(u"Hello there."_s);
        setLocalModelReady(false);
        m_panel.calls.clear();
        m_states.clear();
        m_manager = std::make_unique<AppStateManager>(&m_panel);
        // The panel comes up with the key here; the tests of the delay put it back.
        m_manager->setPanelDelay(0ms);
        (void)SelectionLoans::takeLost();
        FileLogger::shared().clearLog();
    }

    void cleanup()
    {
        // stop() is for the end of the process: a recording it ended leaves the state as it was.
        const bool idle = m_stoppedWhileRecording || waitForIdle(*m_manager);
        m_stoppedWhileRecording = false;
        QTest::qWait(momentMs); // a selection read still copying ends before its manager goes
        m_manager.reset();
        QVERIFY(idle);
        // Whatever the test did, no recording is left behind and no clipboard restore spills over.
        QVERIFY2(recordingsOnDisk().isEmpty(), qPrintable(recordingsOnDisk().join(u", "_s)));
        QVERIFY(!m_microphone->isRunning());
        if (!m_target.pasted.isEmpty())
            QTest::qWait(momentMs);
        // A paste a test left waiting can no longer arrive once another program owns the selections.
        for (const PasteboardSelection selection : {PasteboardSelection::clipboard, PasteboardSelection::primary}) {
            m_pasteboard.owns(selection) = true;
            m_pasteboard.setString(selection, u"user clipboard"_s);
        }
        QTest::qWait(momentMs);
    }

    void cleanupTestCase() { Backends::reset(); }

    void gateRefusesWithTheFirstFailingCheck_data()
    {
        QTest::addColumn<QString>("speechEngine");
        QTest::addColumn<bool>("modelReady");
        QTest::addColumn<QString>("openAIKey"); // empty: stored as empty
        QTest::addColumn<QString>("chatProvider");
        QTest::addColumn<std::optional<QString>>("chatKey");
        QTest::addColumn<bool>("llmEnabled");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("panel");

        const std::optional<QString> key = u"sk-chat"_s;
        const std::optional<QString> none;
        const QString modelNotReady = RecordingPanelRecorder::error(
            u"Model Not Ready"_s, u"Download and load a Whisper model in Settings → Speech-to-Text."_s,
            ErrorAction::openAppSettings);
        const QString noOpenAIKey = RecordingPanelRecorder::error(
            u"OpenAI API Key Not Set"_s, u"An OpenAI API key is required for speech-to-text. Set it in Settings."_s,
            ErrorAction::openAppSettings);
        auto noChatKey = [](const QString &name) {
            return RecordingPanelRecorder::error(u"API Key Not Set"_s,
                                                 u"Set your "_s + name + u" API key in Settings to start."_s,
                                                 ErrorAction::openAppSettings);
        };
        const QString noMicrophone =
            RecordingPanelRecorder::error(u"No Sound Server"_s, noSoundServerMessage, std::nullopt);
        const QString modelLog = u"[ERROR] [AppStateManager] Local Whisper model not ready"_s;
        const QString openAILog = u"[ERROR] [AppStateManager] No OpenAI API key for Whisper"_s;
        const QString chatLog = u"[ERROR] [AppStateManager] No LLM API key configured"_s;
        const QString microphoneLog = u"[ERROR] [AppStateManager] Microphone not authorized"_s;

        QTest::newRow("on-device model not ready, nothing else missing")
            << u"local"_s << false << u"sk-speech"_s << u"openai"_s << key << true << true << modelLog << modelNotReady;
        QTest::newRow("model not ready wins over a missing chat key and microphone")
            << u"local"_s << false << u""_s << u"openai"_s << none << true << false << modelLog << modelNotReady;
        QTest::newRow("cloud engine, no OpenAI key, no chat key: only the first")
            << u"openai"_s << false << QString() << u"openai"_s << none << true << false << openAILog << noOpenAIKey;
        QTest::newRow("empty OpenAI key counts as missing")
            << u"openai"_s << false << u""_s << u"openai"_s << key << true << true << openAILog << noOpenAIKey;
        QTest::newRow("no chat key, OpenAI") << u"openai"_s << false << u"sk-speech"_s << u"openai"_s << none << true
                                             << false << chatLog << noChatKey(u"OpenAI"_s);
        QTest::newRow("no chat key, DeepSeek") << u"openai"_s << false << u"sk-speech"_s << u"deepseek"_s << none
                                               << true << true << chatLog << noChatKey(u"DeepSeek"_s);
        QTest::newRow("no chat key, Claude, polishing off")
            << u"openai"_s << false << u"sk-speech"_s << u"claude"_s << none << false << true << chatLog
            << noChatKey(u"Claude"_s);
        QTest::newRow("empty chat key counts as missing")
            << u"local"_s << true << QString() << u"openai"_s << std::optional<QString>(u""_s) << true << true
            << chatLog << noChatKey(u"OpenAI"_s);
        QTest::newRow("microphone not authorized") << u"openai"_s << false << u"sk-speech"_s << u"openai"_s << key
                                                   << true << false << microphoneLog << noMicrophone;
        QTest::newRow("Ollama needs no key, microphone missing")
            << u"local"_s << true << QString() << u"ollama"_s << none << true << false << microphoneLog << noMicrophone;
    }

    void gateRefusesWithTheFirstFailingCheck()
    {
        QFETCH(QString, speechEngine);
        QFETCH(bool, modelReady);
        QFETCH(QString, openAIKey);
        QFETCH(QString, chatProvider);
        QFETCH(std::optional<QString>, chatKey);
        QFETCH(bool, llmEnabled);
        QFETCH(bool, microphone);
        QFETCH(QString, logLine);
        QFETCH(QString, panel);
        Settings::setValue(u"transcriptionProvider"_s, speechEngine);
        Settings::setValue(u"llmProvider"_s, chatProvider);
        Settings::setValue(u"llmEnabled"_s, llmEnabled);
        setLocalModelReady(modelReady);
        KeychainService::clearCache();
        if (!openAIKey.isNull())
            KeychainService::saveOpenAIKey(openAIKey);
        if (chatKey)
            KeychainService::saveAPIKey(*chatKey);
        m_soundServer->available = microphone;
        FileLogger::shared().clearLog();

        AppStateManager &manager = *m_manager;
        watch(manager);
        keyDownIsRefused(manager, panel);
        QCOMPARE(managerLogLines(), QStringList{logLine});
        QCOMPARE(m_microphone->starts, 0);
        // The gate ends the key-down before anything of the target application is touched.
        QVERIFY(!FileLogger::shared().readLog().contains(u"[TextInjector] Saved target app"_s));
        QCOMPARE(m_keys.sent.size(), 0);

        // Nothing sticks: once the missing piece is there, the next key-down records.
        setLocalModelReady(true);
        Settings::setValue(u"transcriptionProvider"_s, u"local"_s);
        KeychainService::saveAPIKey(u"sk-chat"_s);
        m_soundServer->available = true;
        nextKeyDownRecords(manager);
    }

    void microphoneGateSaysWhatIsMissing_data()
    {
        QTest::addColumn<AudioServerState>("sound");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("found");
        const auto state = [](AudioServerState::Server server, const QString &source, bool monitor,
                              const QString &error) {
            AudioServerState state;
            state.server = server;
            state.defaultSource = source;
            state.defaultSourceIsMonitor = monitor;
            state.lastError = error;
            return state;
        };
        using Server = AudioServerState::Server;
        const QString noServer =
            RecordingPanelRecorder::error(u"No Sound Server"_s, noSoundServerMessage, std::nullopt);
        const QString noMicrophone = RecordingPanelRecorder::error(
            u"No Microphone Found"_s,
            u"The sound server has no microphone to record from. Connect one, or choose it as the input in your "
            u"desktop's settings."_s,
            ErrorAction::openMicrophoneSettings);

        QTest::newRow("no sound server is reachable")
            << state(Server::unreachable, {}, false, u"Connection refused"_s) << noServer
            << u"no sound server is reachable (Connection refused)"_s;
        QTest::newRow("the server has not answered since start-up")
            << state(Server::connecting, {}, false, {}) << noServer << u"the sound server has not answered yet"_s;
        QTest::newRow("the server stopped answering")
            << state(Server::connecting, {}, false, u"The sound server is not responding"_s) << noServer
            << u"the sound server has not answered yet (The sound server is not responding)"_s;
        QTest::newRow("the server has no default source")
            << state(Server::ready, {}, false, {}) << noMicrophone << u"the sound server has no default source"_s;
        QTest::newRow("the default source records an output")
            << state(Server::ready, u"speakers.monitor"_s, true, {}) << noMicrophone
            << u"the default source speakers.monitor is a monitor of an output, not a microphone"_s;
    }

    void microphoneGateSaysWhatIsMissing()
    {
        QFETCH(AudioServerState, sound);
        QFETCH(QString, panel);
        QFETCH(QString, found);
        m_soundServer->current = sound;

        AppStateManager &manager = *m_manager;
        watch(manager);
        keyDownIsRefused(manager, panel);
        // The log says what was found, and the server is asked again for the next key-down.
        QCOMPARE(logLines().filter(QRegularExpression(u"\\[(AppStateManager|PermissionsManager)\\]"_s)),
                 (QStringList{u"[ERROR] [AppStateManager] Microphone not authorized"_s,
                              u"[INFO] [PermissionsManager] No microphone: "_s + found}));
        QCOMPARE(m_soundServer->rechecks, 1);

        m_soundServer->current.reset();
        nextKeyDownRecords(manager);
    }

    void gatePassesWithWhatTheEnginesNeed_data()
    {
        QTest::addColumn<QString>("speechEngine");
        QTest::addColumn<QString>("chatProvider");
        QTest::addColumn<bool>("withOpenAIKey");
        QTest::addColumn<bool>("withChatKey");
        QTest::newRow("cloud engine, OpenAI chat") << u"openai"_s << u"openai"_s << true << true;
        QTest::newRow("on-device engine needs no OpenAI key") << u"local"_s << u"claude"_s << false << true;
        QTest::newRow("Ollama needs no chat key") << u"openai"_s << u"ollama"_s << true << false;
    }

    void gatePassesWithWhatTheEnginesNeed()
    {
        QFETCH(QString, speechEngine);
        QFETCH(QString, chatProvider);
        QFETCH(bool, withOpenAIKey);
        QFETCH(bool, withChatKey);
        Settings::setValue(u"transcriptionProvider"_s, speechEngine);
        Settings::setValue(u"llmProvider"_s, chatProvider);
        setLocalModelReady(speechEngine == u"local"_s);
        KeychainService::clearCache();
        if (withOpenAIKey)
            KeychainService::saveOpenAIKey(u"sk-speech"_s);
        if (withChatKey)
            KeychainService::saveAPIKey(u"sk-chat"_s);

        AppStateManager &manager = *m_manager;
        watch(manager);
        manager.handleKeyDown();
        QCOMPARE(manager.state().kind, Kind::recording);
        QCOMPARE(m_states, QList{Kind::recording});
        QCOMPARE(m_panel.calls, QStringList{u"show"_s});
        QCOMPARE(m_panel.recorder, &manager.audioRecorder());
        QCOMPARE(recordingsOnDisk().size(), 1);
        QCOMPARE(TextInjector::targetApp(), std::optional(editor));
        QVERIFY(m_microphone->isRunning());
        QCOMPARE(stateLogLines(), stateLines({u"recording"_s}));
        manager.cancelRecording();
    }

    void fullDictation_data()
    {
        QTest::addColumn<QString>("modeLanguage");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<std::optional<QString>>("languageField");
        QTest::addColumn<QString>("effectiveLanguage");
        QTest::addColumn<RunningApplication>("target");
        QTest::addColumn<bool>("viaPaste");
        QTest::addColumn<QString>("polished");

        const std::optional<QString> none;
        QTest::newRow("Auto mode, English speech") << u"auto"_s << u"um so the report is ready"_s << none << u"en-US"_s
                                                   << editor << false << u"The report is ready."_s;
        QTest::newRow("Auto mode, Chinese speech") << u"auto"_s << u"嗯那个报告已经写好了我们明天讨论"_s << none
                                                   << u"zh"_s << editor << false << u"报告已经写好了，我们明天讨论。"_s;
        QTest::newRow("Chinese mode") << u"zh"_s << u"我们明天下午三点开会讨论预算"_s << std::optional<QString>(u"zh"_s)
                                      << u"zh"_s << editor << false << u"我们明天下午三点开会讨论预算。"_s;
        QTest::newRow("English (US) mode, editor that takes the clipboard")
            << u"en-US"_s << u"fix the login bug before friday"_s << std::optional<QString>(u"en"_s) << u"en-US"_s
            << app(u"code"_s, u"Visual Studio Code"_s) << true << u"Fix the login bug before Friday. 👍🏽"_s;
    }

    void fullDictation()
    {
        QFETCH(QString, modeLanguage);
        QFETCH(QString, spoken);
        QFETCH(std::optional<QString>, languageField);
        QFETCH(QString, effectiveLanguage);
        QFETCH(RunningApplication, target);
        QFETCH(bool, viaPaste);
        QFETCH(QString, polished);
        ModeManager::shared().selectMode(builtinMode(modeLanguage).id);
        StyleLearner::setEnabled(true);
        m_frontmost.current = target;
        m_transcription = transcriptionReply(spoken);
        m_chat = chatReply(polished);

        AppStateManager &manager = *m_manager;
        watch(manager);
        manager.handleKeyDown();
        QCOMPARE(recordingsOnDisk().size(), 1);
        const QString recording = QDir(QDir::tempPath()).filePath(recordingsOnDisk().constFirst());
        QVERIFY(m_microphone->deliver(std::vector<float>(8000, 0.3f)));
        keepHolding();
        manager.handleKeyUp();
        QVERIFY(waitForIdle(manager));

        QCOMPARE(m_states,
                 (QList{Kind::recording, Kind::transcribing, Kind::structuring, Kind::injecting, Kind::idle}));
        QCOMPARE(stateLogLines(),
                 stateLines({u"recording"_s, u"transcribing"_s, u"structuring"_s, u"injecting"_s, u"idle"_s}));

        // The speech service got the recording with the mode's language.
        QCOMPARE(transcriptionRequests().size(), 1);
        const MockRequest upload = transcriptionRequests().constFirst();
        const MultipartBody body = MultipartParser::parse(upload.header("Content-Type"), upload.body);
        QVERIFY2(body.isValid(), qPrintable(body.error));
        std::optional<QString> language;
        // Today's model takes its language as a list.
        for (const auto &[name, value] : body.fields())
            if (name == u"languages[]"_s)
                language = value;
        QCOMPARE(language, languageField);
        bool withAudio = false;
        for (const MultipartPart &part : body.parts)
            withAudio |= part.filename.has_value() && part.body.startsWith("RIFF") && part.body.size() > 8000 * 4;
        QVERIFY(withAudio);

        // The chat service got the mode's prompt for the language and the context.
        QCOMPARE(chatRequests().size(), 1);
        const MockRequest chat = chatRequests().constFirst();
        QCOMPARE(chat.header("Authorization"), QByteArray("Bearer sk-chat"));
        const QJsonObject request = QJsonDocument::fromJson(chat.body).object();
        QCOMPARE(request.value(u"model"_s).toString(), ProviderTypes::defaultModel(ProviderType::openai));
        const QJsonArray messages = request.value(u"messages"_s).toArray();
        QCOMPARE(messages.size(), 2);
        const QString system = messages.at(0).toObject().value(u"content"_s).toString();
        const QString modePrompt = ModeManager::shared().resolvePrompt(effectiveLanguage);
        QVERIFY(!modePrompt.isEmpty());
        QVERIFY(system.contains(modePrompt));
        QVERIFY(system.contains(u"- Application: "_s + *target.localizedName));
        QVERIFY(system.contains(surrounding));
        QCOMPARE(messages.at(1).toObject().value(u"content"_s).toString(), spoken);

        // The polished text reached the field, by the way the target takes it.
        QCOMPARE(field().text, surrounding + polished);
        QCOMPARE(m_target.pasted, viaPaste ? QStringList{polished} : QStringList{});
        QCOMPARE(manager.injectionHistory().entries().size(), 1);
        QCOMPARE(manager.injectionHistory().entries().constFirst().text, polished);
        QCOMPARE(manager.injectionHistory().entries().constFirst().targetAppBundleID, target.bundleIdentifier);
        QCOMPARE(StyleLearner::shared().samples().constLast().rawText, spoken);
        QCOMPARE(StyleLearner::shared().samples().constLast().polishedText, polished);

        QCOMPARE(m_panel.calls, (QStringList{u"show"_s, u"thinking"_s, u"hide"_s}));
        QVERIFY(!QFileInfo::exists(recording));
        const QStringList log = managerLogLines();
        QVERIFY(log.contains(u"[INFO] [AppStateManager] Transcription: "_s + spoken));
        QVERIFY(log.contains(u"[INFO] [AppStateManager] Structured: "_s + polished));
        QVERIFY(log.contains(u"[INFO] [AppStateManager] Screen awareness: 11 chars of surrounding text"_s));
        QCOMPARE(log.contains(u"[INFO] [AppStateManager] Auto-detected language: "_s + effectiveLanguage),
                 modeLanguage == u"auto"_s);

        // Idle again: the next key-down records.
        manager.handleKeyDown();
        QCOMPARE(manager.state().kind, Kind::recording);
        manager.cancelRecording();
    }

    void chatProviderAndModelAreTheStoredOnes_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<std::optional<QString>>("storedModel");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("model");
        QTest::newRow("DeepSeek, default model")
            << u"deepseek"_s << std::optional<QString>() << QByteArray("/chat/completions")
            << ProviderTypes::defaultModel(ProviderType::deepseek);
        QTest::newRow("Claude, stored model")
            << u"claude"_s << std::optional<QString>(u"my-model"_s) << QByteArray("/v1/messages") << u"my-model"_s;
        QTest::newRow("empty stored model is sent as stored")
            << u"openai"_s << std::optional<QString>(u""_s) << QByteArray("/v1/chat/completions") << QString();
    }

    void chatProviderAndModelAreTheStoredOnes()
    {
        QFETCH(QString, provider);
        QFETCH(std::optional<QString>, storedModel);
        QFETCH(QByteArray, path);
        QFETCH(QString, model);
        Settings::setValue(u"llmProvider"_s, provider);
        if (storedModel)
            Settings::setValue(u"llmModel"_s, *storedModel);
        m_chat = chatReply(u"Polished by chat."_s);
        m_claude = claudeReply(u"Polished by chat."_s);

        AppStateManager &manager = *m_manager;
        dictate(manager, u"polish this please"_s);

        QCOMPARE(chatRequests().size(), 1);
        QVERIFY(chatRequests().constFirst().path.endsWith(path));
        QCOMPARE(QJsonDocument::fromJson(chatRequests().constFirst().body).object().value(u"model"_s).toString(),
                 model);
        QCOMPARE(field().text, surrounding + u"Polished by chat."_s);
    }

    void defaultSettingsPolishOnEitherSideOfTheShutdowns_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");        // stored; empty: nothing picked
        QTest::addColumn<QStringList>("switches"); // the no-thinking members the answered request carried
        for (const QDate &day : {QDate(2026, 12, 13), QDate(2027, 3, 1)}) {
            const QByteArray on = day.toString(Qt::ISODate).toLatin1();
            QTest::addRow("OpenAI with nothing picked, on %s", on.constData())
                << day << u"openai"_s << QString() << QStringList{u"reasoning_effort"_s};
            QTest::addRow("DeepSeek with nothing picked, on %s", on.constData())
                << day << u"deepseek"_s << QString() << QStringList{u"thinking"_s};
            QTest::addRow("Claude with nothing picked, on %s", on.constData())
                << day << u"claude"_s << QString() << QStringList{u"output_config"_s};
            QTest::addRow("a Claude 5.x model picked, on %s", on.constData())
                << day << u"claude"_s << u"claude-sonnet-5-5"_s << QStringList{u"output_config"_s, u"thinking"_s};
        }
    }

    void defaultSettingsPolishOnEitherSideOfTheShutdowns()
    {
        // The doubles refuse what the services no longer serve on that day, and answer a model
        // that thinks with its thinking unless it was asked not to.
        QFETCH(QDate, day);
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QStringList, switches);
        const ServiceDoubles::Day asOn(day);
        Settings::setValue(u"llmProvider"_s, provider);
        if (!model.isEmpty())
            Settings::setValue(u"llmModel"_s, model);
        m_chat = chatReply(u"Polished by chat."_s);
        m_claude = claudeReply(u"Polished by chat."_s);

        dictate(*m_manager, u"polish this please"_s);

        QCOMPARE(field().text, surrounding + u"Polished by chat."_s);
        const MultipartBody upload = MultipartParser::parse(transcriptionRequests().last().header("Content-Type"),
                                                            transcriptionRequests().last().body);
        QVERIFY2(upload.isValid(), qPrintable(upload.error));
        QCOMPARE(upload.fields().first(), (QPair<QString, QString>{u"model"_s, u"gpt-transcribe"_s}));
        const QJsonObject answered = QJsonDocument::fromJson(chatRequests().last().body).object();
        QStringList carried;
        for (const QString &member : {u"output_config"_s, u"reasoning_effort"_s, u"thinking"_s})
            if (answered.contains(member))
                carried << member;
        QCOMPARE(carried, switches);
    }

    void screenAwarenessDecidesTheContext_data()
    {
        QTest::addColumn<QVariant>("setting"); // invalid: absent
        QTest::addColumn<bool>("contextSent");
        QTest::newRow("absent counts as on") << QVariant() << true;
        QTest::newRow("on") << QVariant(true) << true;
        QTest::newRow("off") << QVariant(false) << false;
        QTest::newRow("text \"false\" is not a Boolean") << QVariant(u"false"_s) << true;
    }

    void screenAwarenessDecidesTheContext()
    {
        QFETCH(QVariant, setting);
        QFETCH(bool, contextSent);
        if (setting.isValid())
            Settings::setValue(u"screenAwarenessEnabled"_s, setting);
        setField(u"Earlier notes about the launch plan. "_s);

        AppStateManager &manager = *m_manager;
        dictate(manager, u"add the budget figures"_s);

        QCOMPARE(chatRequests().size(), 1);
        const QString system =
            chatMessages(chatRequests().constFirst()).at(0).toObject().value(u"content"_s).toString();
        QCOMPARE(system.contains(u"- Application: Editor"_s), contextSent);
        QCOMPARE(system.contains(u"Earlier notes about the launch plan."_s), contextSent);
        // The surrounding text is read at key-down either way.
        QVERIFY(
            managerLogLines().contains(u"[INFO] [AppStateManager] Screen awareness: 37 chars of surrounding text"_s));
        QCOMPARE(field().text, u"Earlier notes about the launch plan. Hello there."_s);
    }

    // Finding the focused element searches the target's accessibility tree: a key-down does it
    // once, and the selection, the password check and the surrounding text all read that one.
    void keyDownFindsTheFocusedElementOnce_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("password");
        QTest::addColumn<int>("selectFrom"); // -1: only a caret
        QTest::addColumn<std::optional<int>>("selectedChars");
        QTest::addColumn<std::optional<int>>("surroundingChars");
        const std::optional<int> none;
        QTest::newRow("a caret: the surrounding text only") << true << true << false << -1 << none << std::optional(16);
        QTest::newRow("a selection read through accessibility")
            << true << true << false << 11 << std::optional(5) << std::optional(16);
        QTest::newRow("a selection only a copy can read") << true << false << false << 11 << std::optional(5) << none;
        QTest::newRow("a password field is not read") << true << true << true << 11 << none << none;
        QTest::newRow("nothing focused") << false << true << false << -1 << none << none;
    }

    void keyDownFindsTheFocusedElementOnce()
    {
        QFETCH(bool, focused);
        QFETCH(bool, readable);
        QFETCH(bool, password);
        QFETCH(int, selectFrom);
        QFETCH(std::optional<int>, selectedChars);
        QFETCH(std::optional<int>, surroundingChars);
        setField(u"Dear team, hello"_s, selectFrom);
        field().readable = readable;
        field().password = password;
        if (password)
            field().role = u"password text"_s;
        if (!focused)
            m_focused.field.reset();
        m_focused.lookups = 0;

        AppStateManager &manager = *m_manager;
        QSignalSpy captured(&manager, &AppStateManager::contextCaptured);
        int lookupsAtCapture = -1; // inserting the text later looks the element up afresh
        connect(&manager, &AppStateManager::contextCaptured, this,
                [this, &lookupsAtCapture] { lookupsAtCapture = m_focused.lookups; });
        // Released after a dictation's length: a copy of the selection waits for the release.
        holdAndRelease(manager);
        QTRY_COMPARE(captured.size(), 1);
        QCOMPARE(lookupsAtCapture, 1);
        QCOMPARE(m_focused.lastProcessIdentifier, editor.processIdentifier);

        const QStringList log = managerLogLines();
        QCOMPARE(log.filter(u"Edit mode"_s),
                 selectedChars
                     ? QStringList{u"[INFO] [AppStateManager] Edit mode: %1 chars selected"_s.arg(*selectedChars)}
                     : QStringList{});
        QCOMPARE(log.filter(u"Screen awareness"_s),
                 surroundingChars ? QStringList{u"[INFO] [AppStateManager] Screen awareness: %1 chars of "_s
                                                u"surrounding text"_s.arg(*surroundingChars)}
                                  : QStringList{});
        QVERIFY(waitForIdle(manager));
    }

    void tooShortRecordingIsDiscarded()
    {
        AppStateManager &manager = *m_manager;
        watch(manager);
        manager.handleKeyDown();
        QCOMPARE(recordingsOnDisk().size(), 1);
        manager.handleKeyUp();

        QCOMPARE(manager.state().kind, Kind::idle);
        QCOMPARE(m_states, (QList{Kind::recording, Kind::idle}));
        QCOMPARE(m_panel.calls, (QStringList{u"show"_s, u"hide"_s}));
        QVERIFY(recordingsOnDisk().isEmpty());
        QVERIFY(managerLogLines().contains(u"[DEBUG] [AppStateManager] Recording too short (0.0s), discarding"_s));
        QTest::qWait(momentMs); // the selection read finishes meanwhile and changes nothing
        QCOMPARE(manager.state().kind, Kind::idle);
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(field().text, surrounding);

        // A key-up with nothing recording does nothing.
        manager.handleKeyUp();
        QCOMPARE(m_panel.calls.size(), 2);
        QCOMPARE(m_states.size(), 2);
    }

    // A hold long enough to count in which nothing was said ends like a too-short one: nothing
    // reaches the speech service (which would make words up for it), nothing is inserted, and the
    // selection and the clipboard stay. Whatever was said, quietly too, is dictated.
    void holdWithoutSpeechEndsLikeATooShortOne_data()
    {
        QTest::addColumn<QString>("sound");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qsizetype>("bufferFrames"); // as the microphone hands them on
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("dictated");
        QTest::newRow("digital silence, 1.4 s, over a selection")
            << u"silence"_s << 1.4 << qsizetype(160) << true << false;
        QTest::newRow("a room's noise at -50 dBFS, 5 s, over a selection")
            << u"noise"_s << 5.0 << qsizetype(160) << true << false;
        QTest::newRow("a room's noise at -50 dBFS, 1.4 s") << u"noise"_s << 1.4 << qsizetype(160) << false << false;
        QTest::newRow("key clicks at -10 dBFS, 1.4 s") << u"clicks"_s << 1.4 << qsizetype(160) << false << false;
        QTest::newRow("a quiet word at -35 dBFS over a selection is an edit")
            << u"quiet word"_s << 1.4 << qsizetype(160) << true << true;
        QTest::newRow("a quiet word in buffers of 7 frames is dictated")
            << u"quiet word"_s << 1.4 << qsizetype(7) << false << true;
    }

    void holdWithoutSpeechEndsLikeATooShortOne()
    {
        QFETCH(QString, sound);
        QFETCH(double, seconds);
        QFETCH(qsizetype, bufferFrames);
        QFETCH(bool, selection);
        QFETCH(bool, dictated);
        const QString selected = u"Keep this selected."_s;
        if (selection)
            setField(u"Note: "_s + selected, 6, 6 + selected.size());
        const FakeFocusedText::Field before = field();
        const QList<PasteboardItem> clipboard = m_pasteboard.contents;
        m_transcription = transcriptionReply(u"Thank you."_s);
        m_chat = chatReply(u"Thank you."_s);

        constexpr int rate = 16000;
        std::mt19937 random(7);
        TestSounds::Samples samples = sound == u"noise"_s ? TestSounds::noise(u"pink"_s, seconds, -50, random)
                                                          : TestSounds::Samples(size_t(seconds * rate), 0.f);
        if (sound == u"clicks"_s) {
            const TestSounds::Samples click = TestSounds::noise(u"white"_s, 0.008, -10, random);
            for (size_t at = rate / 8; at + click.size() < samples.size(); at += rate / 4)
                std::copy(click.begin(), click.end(), samples.begin() + qsizetype(at));
        } else if (sound == u"quiet word"_s) {
            // A vowel of 0.3 s at -35 dBFS in the middle of the hold.
            const double amplitude = std::pow(10, -35.0 / 20) * std::sqrt(2.0);
            for (size_t i = 0; i < size_t(0.3 * rate); ++i)
                samples[size_t(0.5 * rate) + i] = float(amplitude * std::sin(2 * M_PI * 220 * double(i) / rate));
        }

        AppStateManager &manager = *m_manager;
        watch(manager);
        manager.handleKeyDown();
        QCOMPARE(manager.state().kind, Kind::recording);
        for (size_t at = 0; at < samples.size(); at += size_t(bufferFrames)) {
            const auto end = samples.begin() + qsizetype(std::min(samples.size(), at + size_t(bufferFrames)));
            QVERIFY(m_microphone->deliver(std::vector<float>(samples.begin() + qsizetype(at), end)));
        }
        m_clock->advance(std::chrono::milliseconds(int(seconds * 1000)));
        QTest::qWait(momentMs);
        manager.handleKeyUp();
        QVERIFY(waitForIdle(manager));

        if (dictated) {
            QCOMPARE(transcriptionRequests().size(), 1);
            QCOMPARE(field().text, selection ? u"Note: Thank you."_s : surrounding + u"Thank you."_s);
            return;
        }
        QCOMPARE(m_states, (QList{Kind::recording, Kind::idle}));
        QCOMPARE(m_panel.calls, (QStringList{u"show"_s, u"hide"_s}));
        const QStringList discarded =
            managerLogLines().filter(u"[INFO] [AppStateManager] No speech in the recording"_s);
        QCOMPARE(discarded.size(), 1);
        QVERIFY2(discarded.first().endsWith(u" dBFS), discarding"_s), qPrintable(discarded.first()));
        QVERIFY(recordingsOnDisk().isEmpty());
        QTest::qWait(momentMs); // a selection read still under way changes nothing
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(field().text, before.text);
        QCOMPARE(field().selectionStart, before.selectionStart);
        QCOMPARE(field().selectionEnd, before.selectionEnd);
        QCOMPARE(m_pasteboard.contents, clipboard);
        QVERIFY(manager.injectionHistory().entries().isEmpty());
    }

    void quickSecondPressKeepsTheClipboard()
    {
        // A tap too short to count, and the key pressed again while the tap's selection read
        // (a copy through the clipboard) is still running.
        const QList<PasteboardItem> userClipboard = m_pasteboard.contents;
        AppStateManager &manager = *m_manager;
        manager.handleKeyDown();
        manager.handleKeyUp();
        QCOMPARE(manager.state().kind, Kind::idle);
        holdAndRelease(manager);
        QVERIFY(waitForIdle(manager));

        // Nothing was selected: a polished dictation, not an edit of the clipboard's text.
        QVERIFY(logLines().filter(u"Edit mode"_s).isEmpty());
        QCOMPARE(chatRequests().size(), 1);
        const QString system =
            chatMessages(chatRequests().constFirst()).at(0).toObject().value(u"content"_s).toString();
        QVERIFY(system.startsWith(u"You are a text polishing assistant."_s));
        QCOMPARE(field().text, surrounding + u"Hello there."_s);
        QTest::qWait(momentMs);
        QCOMPARE(m_pasteboard.contents, userClipboard);
    }

    void transcriptionFailureEndsTheDictation_data()
    {
        QTest::addColumn<QString>("speechEngine");
        QTest::addColumn<MockResponse>("reply");
        QTest::addColumn<bool>("removeKeyWhileRecording");
        QTest::addColumn<QString>("message"); // empty: whatever the log line carries
        QTest::newRow("server error") << u"openai"_s << MockResponse::text(500, "boom") << false
                                      << u"Transcription API error (500): boom"_s;
        QTest::newRow("connection dropped") << u"openai"_s << dropped() << false << QString();
        QTest::newRow("an 8 MB error body is shown and logged as its beginning")
            << u"openai"_s << MockResponse::text(500, QByteArray(8'000'000, 'b')) << false
            << u"Transcription API error (500): "_s + QString(300, u'b') + u"…"_s;
        QTest::newRow("a refusal quoting the key shows it masked")
            << u"openai"_s << MockResponse::json(401, "{\"error\":\"Incorrect API key provided: sk-speech\"}") << false
            << u"Transcription API error (401): {\"error\":\"Incorrect API key provided: ••••\"}"_s;
        QTest::newRow("the panel shows the service's own message, not its JSON")
            << u"openai"_s
            << MockResponse::json(503, R"({"error":{"message":"The server is overloaded, try again later.",)"
                                       R"("type":"server_error","param":null,"code":null}})")
            << false << u"Transcription API error (503): The server is overloaded, try again later."_s;
        QTest::newRow("OpenAI key removed while recording")
            << u"openai"_s << transcriptionReply(u"never asked"_s) << true
            << u"OpenAI API key is required for cloud transcription."_s;
        QTest::newRow("on-device engine fails") << u"local"_s << MockResponse() << false << QString();
    }

    void transcriptionFailureEndsTheDictation()
    {
        QFETCH(QString, speechEngine);
        QFETCH(MockResponse, reply);
        QFETCH(bool, removeKeyWhileRecording);
        QFETCH(QString, message);
        Settings::setValue(u"transcriptionProvider"_s, speechEngine);
        setLocalModelReady(speechEngine == u"local"_s);
        if (speechEngine == u"local"_s)
            m_engineLayer->lastEngine->failure = u"decoder crashed"_s;
        m_transcription = reply;

        AppStateManager &manager = *m_manager;
        watch(manager);
        manager.handleKeyDown();
        if (removeKeyWhileRecording)
            KeychainService::saveOpenAIKey(QString());
        keepHolding();
        manager.handleKeyUp();
        QVERIFY(waitForIdle(manager));

        QCOMPARE(m_states, (QList{Kind::recording, Kind::transcribing, Kind::idle}));
        const QString prefix = u"[ERROR] [AppStateManager] Transcription failed: "_s;
        QString logged;
        for (const QString &line : managerLogLines())
            if (line.startsWith(prefix))
                logged = line.mid(prefix.size());
        QVERIFY(!logged.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(logged, message);
        QCOMPARE(m_panel.calls,
                 (QStringList{u"show"_s, u"thinking"_s,
                              RecordingPanelRecorder::error(u"Transcription Failed"_s, logged, std::nullopt)}));
        QVERIFY(chatRequests().isEmpty());
        QCOMPARE(field().text, surrounding);
        QVERIFY(manager.injectionHistory().entries().isEmpty());
        // A dropped upload is not sent again: the service never gets one recording twice.
        QCOMPARE(transcriptionRequests().size(), speechEngine == u"openai"_s && !removeKeyWhileRecording ? 1 : 0);

        // Not stuck: the next key-down records.
        KeychainService::saveOpenAIKey(u"sk-speech"_s);
        manager.handleKeyDown();
        QCOMPARE(manager.state().kind, Kind::recording);
        manager.cancelRecording();
    }

    void emptyTranscriptionShowsNoSpeech_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::newRow("nothing") << QString();
        QTest::newRow("spaces and line breaks") << u"  \n \t\r\n "_s;
        QTest::newRow("ideographic space") << u"\u3000"_s;
    }

    void emptyTranscriptionShowsNoSpeech()
    {
        QFETCH(QString, spoken);
        AppStateManager &manager = *m_manager;
        watch(manager);
        dictate(manager, spoken);

        QCOMPARE(m_states, (QList{Kind::recording, Kind::transcribing, Kind::idle}));
        QCOMPARE(m_panel.calls,
                 (QStringList{u"show"_s, u"thinking"_s,
                              RecordingPanelRecorder::error(u"No Speech Detected"_s, noSpeechMessage, std::nullopt)}));
        // In this order (the whole log: the transcription's line breaks are in its line).
        const QString log = FileLogger::shared().readLog();
        const qsizetype transcription = log.indexOf(u"[INFO] [AppStateManager] Transcription: "_s + spoken + u'\n');
        const qsizetype detected = log.indexOf(u"[INFO] [AppStateManager] Auto-detected language: en-US\n"_s);
        const qsizetype skipped = log.indexOf(u"[DEBUG] [AppStateManager] Empty transcription, skipping\n"_s);
        QVERIFY(transcription >= 0);
        QVERIFY(detected > transcription);
        QVERIFY(skipped > detected);
        QVERIFY(chatRequests().isEmpty());
        QCOMPARE(field().text, surrounding);
        QCOMPARE(m_keys.sent.count({SyntheticKey::paste, 1}), 0);
    }

    void failedPolishInsertsTheRawText_data()
    {
        QTest::addColumn<MockResponse>("reply");
        QTest::newRow("server error") << MockResponse::text(500, "overloaded");
        QTest::newRow("empty reply") << chatReply(u"   "_s);
        QTest::newRow("connection dropped") << dropped();
        QTest::newRow("not JSON") << MockResponse::text(200, "<html>");
    }

    void failedPolishInsertsTheRawText()
    {
        QFETCH(MockResponse, reply);
        StyleLearner::setEnabled(true);
        const qsizetype samples = StyleLearner::shared().samples().size();
        m_chat = reply;
        const QString raw = u"the raw words as they were spoken"_s;

        AppStateManager &manager = *m_manager;
        watch(manager);
        dictate(manager, raw);

        QCOMPARE(m_states,
                 (QList{Kind::recording, Kind::transcribing, Kind::structuring, Kind::injecting, Kind::idle}));
        QCOMPARE(field().text, surrounding + raw);
        QCOMPARE(manager.injectionHistory().entries().constLast().text, raw);
        QCOMPARE(m_panel.calls,
                 (QStringList{u"show"_s, u"thinking"_s,
                              RecordingPanelRecorder::error(u"Polishing Failed"_s,
                                                            u"Using raw transcription instead."_s, std::nullopt),
                              u"hide"_s}));
        QVERIFY(logLines().filter(u"[ERROR] [AppStateManager] LLM structuring failed: "_s).size() == 1);
        QCOMPARE(StyleLearner::shared().samples().size(), samples);
    }

    void polishingOffInsertsTheTranscription_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<bool>("polished");
        QTest::newRow("off") << QVariant(false) << u"  keep it exactly, as said  "_s
                             << u"  keep it exactly, as said  "_s << false;
        QTest::newRow("off, inline correction")
            << QVariant(false) << u"send it to John no wait to Mike"_s << u"to Mike"_s << false;
        QTest::newRow("text \"false\" is not a Boolean: polished")
            << QVariant(u"false"_s) << u"send it to John no wait to Mike"_s << u"Hello there."_s << true;
    }

    void polishingOffInsertsTheTranscription()
    {
        QFETCH(QVariant, setting);
        QFETCH(QString, spoken);
        QFETCH(QString, inserted);
        QFETCH(bool, polished);
        Settings::setValue(u"llmEnabled"_s, setting);

        AppStateManager &manager = *m_manager;
        watch(manager);
        dictate(manager, spoken);

        QCOMPARE(field().text, surrounding + inserted);
        QCOMPARE(chatRequests().size(), polished ? 1 : 0);
        if (polished) {
            // The corrected text is what the chat service polishes.
            QCOMPARE(chatMessages(chatRequests().constFirst()).at(1).toObject().value(u"content"_s).toString(),
                     u"to Mike"_s);
        } else {
            QCOMPARE(m_states, (QList{Kind::recording, Kind::transcribing, Kind::injecting, Kind::idle}));
        }
        QCOMPARE(m_panel.calls.constLast(), u"hide"_s);
    }

    // What is said into a password field is a secret: it reaches neither the chat service, nor
    // the style samples, nor the log, nor any selection: it is typed.
    void dictationIntoAPasswordField_data()
    {
        QTest::addColumn<RunningApplication>("target");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("polishing and style learning on") << editor << u"Correct horse battery staple"_s;
        QTest::newRow("words that would be an inline correction stay as heard")
            << editor << u"hunter two no wait tiger three"_s;
        QTest::newRow("an editor that takes the clipboard")
            << app(u"code"_s, u"Visual Studio Code"_s) << u"Correct horse battery staple"_s;
    }

    void dictationIntoAPasswordField()
    {
        QFETCH(RunningApplication, target);
        QFETCH(QString, spoken);
        StyleLearner::setEnabled(true);
        const qsizetype samples = StyleLearner::shared().samples().size();
        m_frontmost.current = target;
        field().role = u"password text"_s;
        field().password = true;
        setField(QString());

        AppStateManager &manager = *m_manager;
        watch(manager);
        dictate(manager, spoken);

        QCOMPARE(field().text, spoken);
        QCOMPARE(chatRequests().size(), 0);
        QCOMPARE(m_states, (QList{Kind::recording, Kind::transcribing, Kind::injecting, Kind::idle}));
        QCOMPARE(StyleLearner::shared().samples().size(), samples);
        QVERIFY(manager.injectionHistory().entries().isEmpty());
        QCOMPARE(m_keys.typed, QStringList{spoken});
        QVERIFY(m_target.pasted.isEmpty());
        QVERIFY(m_pasteboard.offered.isEmpty());
        QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"user clipboard"_s);
        const QString log = FileLogger::shared().readLog();
        QVERIFY(log.contains(u"[INFO] [AppStateManager] Transcription for a password field: "_s +
                             QString::number(spoken.size()) + u" chars"_s));
        for (const QString &word : spoken.split(u' '))
            QVERIFY2(word.size() < 5 || !log.contains(word), qPrintable(word));
        QCOMPARE(m_panel.calls.constLast(), u"hide"_s);
    }

    void selectionMakesAnEdit_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QVariant>("llmEnabled");
        QTest::newRow("instruction") << u"make it formal"_s << QVariant();
        QTest::newRow("a command word is the instruction") << u"undo"_s << QVariant();
        QTest::newRow("polishing off does not matter") << u"translate to French"_s << QVariant(false);
    }

    void selectionMakesAnEdit()
    {
        QFETCH(QString, spoken);
        QFETCH(QVariant, llmEnabled);
        if (llmEnabled.isValid())
            Settings::setValue(u"llmEnabled"_s, llmEnabled);
        const QString selected = u"hey dude, see you 👋🏽"_s;
        setField(u"Note: "_s + selected, 6, 6 + selected.size());
        m_chat = chatReply(u"Hello, see you soon."_s);

        AppStateManager &manager = *m_manager;
        watch(manager);
        dictate(manager, spoken);

        QCOMPARE(m_states,
                 (QList{Kind::recording, Kind::transcribing, Kind::structuring, Kind::injecting, Kind::idle}));
        QCOMPARE(chatRequests().size(), 1);
        const QJsonArray messages = chatMessages(chatRequests().constFirst());
        const QString system = messages.at(0).toObject().value(u"content"_s).toString();
        QVERIFY(system.startsWith(ModeManager::shared().resolveEditPrompt(u"en-US"_s)));
        QVERIFY(system.contains(u"- Application: Editor"_s));
        QVERIFY(!system.contains(u"Selected text"_s));
        QCOMPARE(messages.at(1).toObject().value(u"content"_s).toString(),
                 u"Original text:\n"_s + selected + u"\n\nInstruction:\n"_s + spoken);

        QCOMPARE(field().text, u"Note: Hello, see you soon."_s);
        QCOMPARE(manager.injectionHistory().entries().constLast().text, u"Hello, see you soon."_s);
        const QStringList log = managerLogLines();
        QVERIFY(log.contains(u"[INFO] [AppStateManager] Edit mode: 19 chars selected"_s));
        QVERIFY(log.contains(u"[INFO] [AppStateManager] → editing selected text"_s));
        QVERIFY(log.filter(u"Voice command detected"_s).isEmpty());
        QCOMPARE(m_panel.calls, (QStringList{u"show"_s, u"thinking"_s, u"hide"_s}));
    }

    // What a service makes of noise or of a cough over a selection must not replace it.
    void editInstructionWithoutWordsIsNotApplied_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<bool>("applied");
        QTest::newRow("an ellipsis") << u"..."_s << false;
        QTest::newRow("a music note") << u" \u266A "_s << false;
        QTest::newRow("an ideographic full stop") << u"\u3002"_s << false;
        QTest::newRow("punctuation between spaces") << u" - ! ? "_s << false;
        QTest::newRow("a number is an instruction") << u"2"_s << true;
        QTest::newRow("a Chinese word is an instruction") << u"\u7B80\u77ED\u3002"_s << true;
    }

    void editInstructionWithoutWordsIsNotApplied()
    {
        QFETCH(QString, spoken);
        QFETCH(bool, applied);
        setField(u"Note: keep me"_s, 6, 13);
        m_chat = chatReply(u"Replaced."_s);

        AppStateManager &manager = *m_manager;
        watch(manager);
        dictate(manager, spoken);

        if (applied) {
            QCOMPARE(chatRequests().size(), 1);
            QCOMPARE(field().text, u"Note: Replaced."_s);
            return;
        }
        QCOMPARE(m_states, (QList{Kind::recording, Kind::transcribing, Kind::idle}));
        QVERIFY(chatRequests().isEmpty());
        QCOMPARE(field().text, u"Note: keep me"_s);
        QCOMPARE(field().selectionStart, qsizetype(6));
        QCOMPARE(field().selectionEnd, qsizetype(13));
        QCOMPARE(m_panel.calls,
                 (QStringList{u"show"_s, u"thinking"_s,
                              RecordingPanelRecorder::error(u"No Speech Detected"_s, noSpeechMessage, std::nullopt)}));
        QVERIFY(managerLogLines().contains(
            u"[INFO] [AppStateManager] The edit instruction holds no words; the selection stays as it is"_s));
        QVERIFY(manager.injectionHistory().entries().isEmpty());
    }

    void failedEditInsertsNothing()
    {
        setField(u"keep me as I am"_s, 0, 16);
        m_chat = MockResponse::text(503, "busy");

        AppStateManager &manager = *m_manager;
        watch(manager);
        dictate(manager, u"make it shorter"_s);

        QCOMPARE(m_states, (QList{Kind::recording, Kind::transcribing, Kind::structuring, Kind::idle}));
        QCOMPARE(m_panel.calls, (QStringList{u"show"_s, u"thinking"_s,
                                             RecordingPanelRecorder::error(
                                                 u"Edit Failed"_s, u"LLM API error (503): busy"_s, std::nullopt)}));
        QVERIFY(managerLogLines().contains(u"[ERROR] [AppStateManager] Edit failed: LLM API error (503): busy"_s));
        QCOMPARE(field().text, u"keep me as I am"_s);
        QCOMPARE(field().writes, 0);
        QVERIFY(m_target.pasted.isEmpty());
        QVERIFY(manager.injectionHistory().entries().isEmpty());

        // The edit is over: with nothing selected now, the next dictation is polished, not an edit.
        setField(u"keep me as I am "_s);
        m_chat = chatReply(u"Polished."_s);
        dictate(manager, u"and one more thing"_s);
        const QString system = chatMessages(chatRequests().constLast()).at(0).toObject().value(u"content"_s).toString();
        QVERIFY(system.startsWith(u"You are a text polishing assistant."_s));
        QCOMPARE(field().text, u"keep me as I am Polished."_s);
    }

    void failedInsertionIsShownAndNotRecorded()
    {
        m_focused.field.reset();
        m_keys.fail = true;

        AppStateManager &manager = *m_manager;
        watch(manager);
        dictate(manager, u"nowhere to go"_s);

        QCOMPARE(m_states,
                 (QList{Kind::recording, Kind::transcribing, Kind::structuring, Kind::injecting, Kind::idle}));
        QCOMPARE(m_panel.calls.constLast(),
                 RecordingPanelRecorder::error(u"Text Injection Failed"_s,
                                               u"Could not paste text. Try toggling Accessibility permission off and "
                                               u"on in your desktop's settings, then restart Murmelquill."_s,
                                               ErrorAction::openAccessibilitySettings));
        QVERIFY(managerLogLines().contains(u"[ERROR] [AppStateManager] Text injection failed"_s));
        QCOMPARE(stateLogLines().constLast(), u"[INFO] [AppStateManager] → idle"_s);
        QVERIFY(manager.injectionHistory().entries().isEmpty());
    }

    void onDeviceEngineGetsTheModeLanguage_data()
    {
        QTest::addColumn<QString>("modeLanguage");
        QTest::addColumn<std::optional<QString>>("engineLanguage");
        QTest::newRow("Auto: detect") << u"auto"_s << std::optional<QString>();
        QTest::newRow("English (UK)") << u"en-GB"_s << std::optional<QString>(u"en"_s);
    }

    void onDeviceEngineGetsTheModeLanguage()
    {
        QFETCH(QString, modeLanguage);
        QFETCH(std::optional<QString>, engineLanguage);
        ModeManager::shared().selectMode(builtinMode(modeLanguage).id);
        Settings::setValue(u"transcriptionProvider"_s, u"local"_s);
        Settings::setValue(u"llmEnabled"_s, false);
        setLocalModelReady(true);
        const std::shared_ptr<FakeWhisperEngine> engine = m_engineLayer->lastEngine;
        engine->calls.clear();
        engine->results = {u"spoken on the device"_s};

        AppStateManager &manager = *m_manager;
        holdAndRelease(manager);
        QVERIFY(waitForIdle(manager));

        QCOMPARE(engine->calls.size(), 1);
        QCOMPARE(engine->calls.constFirst().options.language, engineLanguage);
        QVERIFY(transcriptionRequests().isEmpty());
        QCOMPARE(field().text, surrounding + u"spoken on the device"_s);
    }

    void punctuationCommands_data()
    {
        QTest::addColumn<QString>("modeLanguage");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("description");
        QTest::newRow("Auto, Chinese word") << u"auto"_s << u"句号"_s << u"。"_s << u"period"_s;
        QTest::newRow("Chinese mode, English word") << u"zh"_s << u"period"_s << u"。"_s << u"period"_s;
        QTest::newRow("English mode, Chinese word") << u"en-US"_s << u"句号"_s << u"."_s << u"period"_s;
        QTest::newRow("Auto, English word") << u"auto"_s << u" Full stop "_s << u"."_s << u"period"_s;
        QTest::newRow("comma in Chinese") << u"zh"_s << u"逗号"_s << u"，"_s << u"comma"_s;
        QTest::newRow("question mark, British mode") << u"en-GB"_s << u"question mark"_s << u"?"_s << u"questionMark"_s;
        QTest::newRow("new line") << u"auto"_s << u"new line"_s << u"\n"_s << u"newLine"_s;
        QTest::newRow("new paragraph") << u"auto"_s << u"新段落"_s << u"\n\n"_s << u"newParagraph"_s;
    }

    void punctuationCommands()
    {
        QFETCH(QString, modeLanguage);
        QFETCH(QString, spoken);
        QFETCH(QString, inserted);
        QFETCH(QString, description);
        ModeManager::shared().selectMode(builtinMode(modeLanguage).id);

        AppStateManager &manager = *m_manager;
        watch(manager);
        dictate(manager, spoken);

        QCOMPARE(m_states, (QList{Kind::recording, Kind::transcribing, Kind::idle}));
        QCOMPARE(field().text, surrounding + inserted);
        QVERIFY(chatRequests().isEmpty());
        QCOMPARE(manager.injectionHistory().entries().size(), 1);
        QCOMPARE(manager.injectionHistory().entries().constFirst().text, inserted);
        QCOMPARE(manager.injectionHistory().entries().constFirst().targetAppBundleID, editor.bundleIdentifier);
        QVERIFY(managerLogLines().contains(u"[INFO] [AppStateManager] Voice command detected: "_s + description));
        QCOMPARE(m_panel.calls, (QStringList{u"show"_s, u"thinking"_s, u"hide"_s}));
    }

    void undoDeletesTheLastInsertion_data()
    {
        QTest::addColumn<RunningApplication>("target");
        QTest::addColumn<bool>("viaBackspace");
        QTest::newRow("text field") << editor << false;
        QTest::newRow("editor that takes the clipboard") << app(u"code"_s, u"Code"_s) << true;
    }

    void undoDeletesTheLastInsertion()
    {
        QFETCH(RunningApplication, target);
        QFETCH(bool, viaBackspace);
        m_frontmost.current = target;
        Settings::setValue(u"llmEnabled"_s, false);
        const QString text = u"Grüße 👋🏽 中文"_s; // 10 characters, 13 UTF-16 units

        AppStateManager &manager = *m_manager;
        dictate(manager, text);
        QCOMPARE(field().text, surrounding + text);
        m_keys.sent.clear();
        dictate(manager, u"Undo that"_s);

        QCOMPARE(field().text, surrounding);
        QVERIFY(managerLogLines().contains(u"[INFO] [AppStateManager] Undo: deleted 10 chars"_s));
        QCOMPARE(m_keys.sent.contains({SyntheticKey::backspace, 10}), viaBackspace);
        QVERIFY(manager.injectionHistory().entries().isEmpty());

        dictate(manager, u"撤销"_s);
        QVERIFY(managerLogLines().contains(u"[INFO] [AppStateManager] Undo: no history"_s));
        QCOMPARE(field().text, surrounding);
    }

    void undoAfterSwitchingApplicationDeletesNothing()
    {
        Settings::setValue(u"llmEnabled"_s, false);
        AppStateManager &manager = *m_manager;
        dictate(manager, u"first"_s);
        dictate(manager, u"2nd"_s);
        QCOMPARE(field().text, surrounding + u"first 2nd"_s);

        m_frontmost.current = otherApp;
        dictate(manager, u"undo"_s);
        QCOMPARE(field().text, surrounding + u"first 2nd"_s);
        QVERIFY(managerLogLines().contains(
            u"[INFO] [AppStateManager] Undo: target app mismatch (org.example.Editor vs org.example.Other)"_s));

        // Back in the editor the next undo acts on the entry before: five characters.
        m_frontmost.current = editor;
        dictate(manager, u"undo"_s);
        QCOMPARE(field().text, surrounding + u"firs"_s);
        QVERIFY(manager.injectionHistory().entries().isEmpty());
    }

    void selfCorrection_data()
    {
        QTest::addColumn<QString>("before"); // empty: nothing dictated before
        QTest::addColumn<RunningApplication>("correctionTarget");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<bool>("replacedLogged");
        QTest::newRow("empty history inserts") << QString() << editor << surrounding + u"Mike"_s << u"Mike"_s << false;
        QTest::newRow("replaces the last insertion")
            << u"to John 👋🏽"_s << editor << surrounding + u"Mike"_s << u"Mike"_s << true;
        QTest::newRow("other application inserts, apart from the word before")
            << u"to John"_s << otherApp << surrounding + u"to John Mike"_s << u" Mike"_s << false;
    }

    void selfCorrection()
    {
        QFETCH(QString, before);
        QFETCH(RunningApplication, correctionTarget);
        QFETCH(QString, expected);
        QFETCH(QString, recorded);
        QFETCH(bool, replacedLogged);
        Settings::setValue(u"llmEnabled"_s, false);
        AppStateManager &manager = *m_manager;
        if (!before.isEmpty())
            dictate(manager, before);
        m_frontmost.current = correctionTarget;
        dictate(manager, u"actually Mike"_s);

        QCOMPARE(field().text, expected);
        QVERIFY(chatRequests().isEmpty());
        QCOMPARE(manager.injectionHistory().entries().size(), 1);
        QCOMPARE(manager.injectionHistory().entries().constFirst().text, recorded);
        QCOMPARE(manager.injectionHistory().entries().constFirst().targetAppBundleID,
                 correctionTarget.bundleIdentifier);
        QCOMPARE(!managerLogLines().filter(u"Self-correction: replaced '"_s + before + u"' with 'Mike'"_s).isEmpty(),
                 replacedLogged);
    }

    // A paste the target never fetched is no insertion: the panel says where the text is, it
    // stays there, and nothing enters the history.
    // A paste the target never fetched is no insertion: nothing enters the undo history (an
    // "undo" would erase the person's own text), the panel says so, and the text waits on the
    // clipboard to be pasted by hand; a password is never left there.
    void aPasteNobodyFetchedIsNoInsertion_data()
    {
        QTest::addColumn<QString>("into"); // a field without a text control, a selection, a password field
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("left"); // on the clipboard afterwards
        QTest::addColumn<QString>("message");
        QTest::newRow("a dictation") << u"field"_s << u"nowhere to go"_s << u"Hello there."_s
                                     << leftOnClipboardMessage(u"Hello there."_s);
        QTest::newRow("a command's text") << u"field"_s << u"period"_s << u"."_s << leftOnClipboardMessage(u"."_s);
        QTest::newRow("an edit of a selection") << u"selection"_s << u"make it formal"_s << u"Hello, see you soon."_s
                                                << leftOnClipboardMessage(u"Hello, see you soon."_s);
        QTest::newRow("a password that cannot be typed either")
            << u"password"_s << u"hunter two"_s << u"user clipboard"_s << notTypedMessage;
    }

    void aPasteNobodyFetchedIsNoInsertion()
    {
        QFETCH(QString, into);
        QFETCH(QString, spoken);
        QFETCH(QString, left);
        QFETCH(QString, message);
        const QString selected = u"hey dude"_s;
        if (into == u"field"_s) {
            m_focused.field.reset();
        } else if (into == u"selection"_s) {
            m_frontmost.current = app(u"code"_s, u"Code"_s); // pastes what it is given
            setField(u"Note: "_s + selected, 6, 6 + selected.size());
            m_chat = chatReply(u"Hello, see you soon."_s);
        } else {
            field().role = u"password text"_s;
            field().password = true;
            setField(QString());
            m_keys.keyless = u"w"_s;
        }
        m_target.fetches = false;
        AppStateManager &manager = *m_manager;
        dictate(manager, spoken);

        QCOMPARE(m_panel.calls.constLast(),
                 RecordingPanelRecorder::error(u"Text Injection Failed"_s, message, std::nullopt));
        QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), left);
        QTest::qWait(momentMs);
        QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), left);
        QVERIFY(manager.injectionHistory().entries().isEmpty());
        QCOMPARE(stateLogLines().constLast(), u"[INFO] [AppStateManager] → idle"_s);
        QVERIFY(!logLines().join(u'\n').contains(u"Injected via clipboard"_s));

        if (into == u"password"_s)
            return; // what is said into a password field is never a command
        // The person clicks back into their text and says "undo": nothing of theirs goes.
        if (into == u"selection"_s)
            setField(u"Note: "_s + selected);
        m_target.fetches = true;
        m_keys.sent.clear();
        dictate(manager, u"undo"_s);
        QVERIFY(logLines().contains(u"[INFO] [AppStateManager] Undo: no history"_s));
        for (const FakeKeySynthesizer::Sent &sent : std::as_const(m_keys.sent))
            QVERIFY(sent.key != SyntheticKey::backspace && sent.key != SyntheticKey::selectLeft);
        if (into == u"selection"_s)
            QCOMPARE(field().text, u"Note: "_s + selected);
    }

    // A key or a click of the person's while a text goes in may move the caret: the caret memory
    // does not outlive it, so the next dictation into a terminal gets no space it did not ask for.
    void aKeyDuringTheInsertionWins_data()
    {
        QTest::addColumn<QString>("during");
        QTest::addColumn<SyntheticKey>("at");
        QTest::newRow("a key typed during the paste") << u"key"_s << SyntheticKey::terminalPaste;
        QTest::newRow("a click during the paste") << u"button"_s << SyntheticKey::terminalPaste;
    }

    void aKeyDuringTheInsertionWins()
    {
        QFETCH(QString, during);
        QFETCH(SyntheticKey, at);
        m_frontmost.current = app(u"org.gnome.Terminal"_s, u"Terminal"_s);
        Settings::setValue(u"llmEnabled"_s, false);
        setField(QString());
        AppStateManager &manager = *m_manager;
        manager.start();
        dictate(manager, u"First sentence."_s);
        dictate(manager, u"Second sentence."_s);
        m_keys.onSend = [&](SyntheticKey key, int times) {
            m_target.play(key, times);
            if (key == at)
                m_keySource->sendOther(during == u"key"_s ? RawOtherPress::Kind::key : RawOtherPress::Kind::button);
        };
        dictate(manager, u"Third sentence."_s);
        m_keys.onSend = [this](SyntheticKey key, int times) { m_target.play(key, times); };
        dictate(manager, u"Fourth sentence."_s);

        QCOMPARE(field().text, u"First sentence. Second sentence. Third sentence.Fourth sentence."_s);
        manager.stop();
    }

    // Speech and chat services hand back trimmed text: a second dictation must not stick to the
    // first, with polishing on and off.
    void dictationsInARowDoNotStickTogether_data()
    {
        QTest::addColumn<bool>("polishing");
        QTest::newRow("polishing on") << true;
        QTest::newRow("polishing off") << false;
    }

    void dictationsInARowDoNotStickTogether()
    {
        QFETCH(bool, polishing);
        Settings::setValue(u"llmEnabled"_s, polishing);
        setField(QString());
        AppStateManager &manager = *m_manager;
        m_chat = chatReply(u"First sentence."_s);
        dictate(manager, polishing ? u"first sentence"_s : u"First sentence."_s);
        m_chat = chatReply(u"Second sentence."_s);
        dictate(manager, polishing ? u"second sentence"_s : u"Second sentence."_s);

        QCOMPARE(field().text, u"First sentence. Second sentence."_s);
        QCOMPARE(manager.injectionHistory().entries().constLast().text, u" Second sentence."_s);
        QCOMPARE(chatRequests().size(), polishing ? 2 : 0);
    }

    // "undo" removes, and a spoken correction replaces, exactly what went in, the spaces around it
    // included: in a field whose text is read, and in a terminal, whose text never is. "|" marks
    // the caret in the field at the start.
    void undoAndCorrectionTakeTheSpacesAlong_data()
    {
        using Steps = SpokenSteps;
        QTest::addColumn<RunningApplication>("target");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<Steps>("steps");
        const Steps inARow{
            {u"First sentence."_s, u"First sentence."_s},
            {u"Second sentence."_s, u"First sentence. Second sentence."_s},
            {u"undo"_s, u"First sentence."_s},
            {u"Second sentence."_s, u"First sentence. Second sentence."_s},
            {u"actually Third sentence."_s, u"First sentence. Third sentence."_s},
            {u"actually 第三句。"_s, u"First sentence.第三句。"_s},
            {u"actually Third sentence."_s, u"First sentence. Third sentence."_s},
            {u"undo"_s, u"First sentence."_s},
            {u"Fourth no wait fifth sentence."_s, u"First sentence. fifth sentence."_s},
            {u"new line"_s, u"First sentence. fifth sentence.\n"_s},
            {u"Sixth."_s, u"First sentence. fifth sentence.\nSixth."_s},
        };
        QTest::newRow("a text field") << editor << u"|"_s << inARow;
        QTest::newRow("a terminal") << app(u"org.gnome.Terminal"_s, u"Terminal"_s) << u"|"_s << inARow;
        QTest::newRow("a text field, between two words") << editor << u"Hello |world"_s
                                                         << Steps{{u"there"_s, u"Hello there world"_s},
                                                                  {u"actually dear"_s, u"Hello dear world"_s},
                                                                  {u"undo"_s, u"Hello world"_s}};
    }

    void undoAndCorrectionTakeTheSpacesAlong()
    {
        using Steps = SpokenSteps;
        QFETCH(RunningApplication, target);
        QFETCH(QString, layout);
        QFETCH(Steps, steps);
        m_frontmost.current = target;
        Settings::setValue(u"llmEnabled"_s, false);
        const qsizetype caret = layout.indexOf(u'|');
        setField(QString(layout).remove(caret, 1), caret, caret);
        AppStateManager &manager = *m_manager;
        manager.start();
        for (const auto &[spoken, expected] : steps) {
            dictate(manager, spoken);
            QVERIFY2(field().text == expected, qPrintable(u"after \""_s + spoken + u"\": "_s + field().text));
        }
        manager.stop();
    }

    // Where the text before the caret cannot be read (a terminal), a dictation is spaced only after
    // the app's own last one into the same window, while no key or click may have moved the caret.
    void unreadableCaretFollowsTheLastDictation_data()
    {
        QTest::addColumn<QString>("between"); // keys played (see playKeys), or what else happens
        QTest::addColumn<bool>("spaced");
        QTest::newRow("nothing in between") << QString() << true;
        QTest::newRow("a key of the app's own") << u"*key"_s << true;
        QTest::newRow("Alt pressed and let go") << u"+AL -AL"_s << true;
        QTest::newRow("a key typed") << u"key"_s << false;
        QTest::newRow("a click") << u"button"_s << false;
        QTest::newRow("Escape") << u"+ESC -ESC"_s << false;
        QTest::newRow("another window of the terminal") << u"other window"_s << false;
        QTest::newRow("the key watch started anew") << u"restart"_s << false;
        QTest::newRow("no key watch running") << u"not started"_s << false;
    }

    void unreadableCaretFollowsTheLastDictation()
    {
        QFETCH(QString, between);
        QFETCH(bool, spaced);
        const RunningApplication terminal = app(u"org.gnome.Terminal"_s, u"Terminal"_s);
        m_frontmost.current = terminal;
        Settings::setValue(u"llmEnabled"_s, false);
        setField(QString());
        AppStateManager &manager = *m_manager;
        if (between != u"not started"_s)
            manager.start();
        dictate(manager, u"First sentence."_s);
        if (between == u"other window"_s) {
            RunningApplication other = terminal;
            other.window = terminal.window + 1;
            m_frontmost.current = other;
        } else if (between == u"restart"_s) {
            manager.restartHotkeyMonitor();
        } else if (between != u"not started"_s) {
            playKeys(between);
        }
        dictate(manager, u"Second sentence."_s);

        QCOMPARE(field().text, spaced ? u"First sentence. Second sentence."_s : u"First sentence.Second sentence."_s);
        QCOMPARE(
            logLines().contains(
                u"[INFO] [TextInjector] A space goes before the text, after the last dictation into this window"_s),
            spaced);
        manager.stop();
    }

    void failedCommandInsertionIsNotRecorded_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::newRow("period") << u"period"_s;
        QTest::newRow("new paragraph") << u"new paragraph"_s;
        QTest::newRow("self-correction, empty history") << u"I meant Friday"_s;
    }

    void failedCommandInsertionIsNotRecorded()
    {
        QFETCH(QString, spoken);
        AppStateManager &manager = *m_manager;
        const std::shared_ptr<FakeFocusedText::Field> realField = m_focused.field;
        m_focused.field.reset();
        m_keys.fail = true;
        dictate(manager, spoken);
        QVERIFY(manager.injectionHistory().entries().isEmpty());

        // So a later undo does not erase the user's own text.
        m_focused.field = realField;
        m_keys.fail = false;
        m_keys.sent.clear();
        dictate(manager, u"undo"_s);
        QVERIFY(managerLogLines().contains(u"[INFO] [AppStateManager] Undo: no history"_s));
        QCOMPARE(field().text, surrounding);
        QCOMPARE(m_keys.sent.count({SyntheticKey::backspace, 1}), 0);
    }

    // A command's text that did not go in ends as a dictation's does: the panel says so.
    void aCommandsTextThatDidNotGoInSaysSo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("panel");
        QTest::newRow("the keys cannot be sent")
            << u"no keys"_s
            << RecordingPanelRecorder::error(u"Text Injection Failed"_s,
                                             u"Could not paste text. Try toggling Accessibility permission off and on "
                                             u"in your desktop's settings, then restart Murmelquill."_s,
                                             ErrorAction::openAccessibilitySettings);
        QTest::newRow("a password field found only at insertion, and the text cannot be typed")
            << u"password"_s
            << RecordingPanelRecorder::error(u"Text Injection Failed"_s, notTypedMessage, std::nullopt);
    }

    void aCommandsTextThatDidNotGoInSaysSo()
    {
        QFETCH(QString, how);
        QFETCH(QString, panel);
        m_transcription = transcriptionReply(u"period"_s);
        if (how == u"no keys"_s) {
            m_focused.field.reset();
            m_keys.fail = true;
        } else {
            m_target.fetches = false;
            m_keys.keyless = u"."_s;
        }
        AppStateManager &manager = *m_manager;
        manager.handleKeyDown();
        QVERIFY(m_microphone->deliver(std::vector<float>(1600, 0.25f)));
        keepHolding();
        if (how == u"password"_s) { // the focus moved to a password field meanwhile
            field().role = u"password text"_s;
            field().password = true;
        }
        manager.handleKeyUp();
        QVERIFY(waitForIdle(manager));

        QVERIFY(managerLogLines().contains(u"[INFO] [AppStateManager] Voice command detected: period"_s));
        QCOMPARE(m_panel.calls.constLast(), panel);
        QCOMPARE(stateLogLines().constLast(), u"[INFO] [AppStateManager] → idle"_s);
        QVERIFY(manager.injectionHistory().entries().isEmpty());
        QTRY_COMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"user clipboard"_s);
    }

    // A busy window takes what is sent to it in order: the keys of an undo sent while it has not
    // taken a paste would act on the text that paste brings. The undo (or a correction, which
    // erases first) is refused; the late text goes in whole, the person's clipboard comes back,
    // and once the text is in, the next undo removes it.
    void anUndoWaitsForAPasteNotYetTaken_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::newRow("undo") << u"undo"_s;
        QTest::newRow("a correction") << u"actually Mike"_s;
    }

    void anUndoWaitsForAPasteNotYetTaken()
    {
        QFETCH(QString, spoken);
        Settings::setValue(u"llmEnabled"_s, false);
        m_frontmost.current = app(u"code"_s, u"Code"_s); // pastes what it is given
        setField(QString());
        AppStateManager &manager = *m_manager;
        dictate(manager, u"First sentence."_s);
        QCOMPARE(field().text, u"First sentence."_s);
        m_target.fetches = false; // busy from now on
        m_keys.answer = WindowAnswer::silent;
        dictate(manager, u"Second sentence."_s);
        QCOMPARE(
            m_panel.calls.constLast(),
            RecordingPanelRecorder::error(u"Not Inserted Yet"_s, pendingMessage(u"Second sentence."_s), std::nullopt));

        m_keys.sent.clear();
        dictate(manager, spoken);
        QCOMPARE(m_panel.calls.constLast(),
                 RecordingPanelRecorder::error(u"Nothing Undone"_s, refusedMessage, std::nullopt));
        QVERIFY(m_keys.sent.isEmpty());
        QCOMPARE(field().text, u"First sentence."_s);

        // The window takes the paste at last.
        const std::optional<QString> late = m_pasteboard.fetch(PasteboardSelection::clipboard, m_target.requestor);
        QCOMPARE(late, u" Second sentence."_s);
        m_target.type(*late);
        QTRY_COMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"user clipboard"_s);
        m_target.fetches = true;
        dictate(manager, u"undo"_s);
        QCOMPARE(field().text, u"First sentence."_s);
        QVERIFY(managerLogLines().contains(u"[INFO] [AppStateManager] Undo: deleted 17 chars"_s));
        dictate(manager, u"undo"_s);
        QCOMPARE(field().text, QString());
    }

    // A window that ignores a paste (nothing there takes it) and answers when asked went past it:
    // it holds nothing back, a later paste or insertion through the accessibility interface goes
    // in at once, "undo" works there, and the ignored text never counts as inserted.
    void anIgnoredPasteHoldsNothingBack_data()
    {
        QTest::addColumn<bool>("laterPaste"); // else a later insertion through accessibility
        QTest::newRow("a later paste taken") << true;
        QTest::newRow("a later insertion through accessibility") << false;
    }

    void anIgnoredPasteHoldsNothingBack()
    {
        QFETCH(bool, laterPaste);
        Settings::setValue(u"llmEnabled"_s, false);
        if (laterPaste)
            m_frontmost.current = app(u"code"_s, u"Code"_s); // pastes what it is given
        setField(u"Keep"_s);
        field().role = laterPaste ? field().role : std::nullopt; // no text control to write into
        m_target.fetches = false;
        AppStateManager &manager = *m_manager;
        dictate(manager, u"first"_s);
        QCOMPARE(m_panel.calls.constLast(),
                 RecordingPanelRecorder::error(u"Text Injection Failed"_s, leftOnClipboardMessage(u"first"_s),
                                               std::nullopt));
        QCOMPARE(field().text, u"Keep"_s);

        m_target.fetches = true;
        field().role = u"text"_s;
        dictate(manager, u"second"_s);
        QCOMPARE(field().text, u"Keep second"_s);
        dictate(manager, u"undo"_s);
        QCOMPARE(field().text, u"Keep"_s);
        dictate(manager, u"undo"_s);
        QCOMPARE(field().text, u"Keep"_s);
        QVERIFY(managerLogLines().contains(u"[INFO] [AppStateManager] Undo: no history"_s));
        QVERIFY(!managerLogLines().join(u'\n').contains(u"Undo refused"_s));
    }

    // Two dictations into a window that is not answering (stopped from the first key-up): the
    // second gets no copy and goes in behind the first, spaced after it; when the window wakes,
    // each of its pastes gets its own text, in order, once; the person's clipboard comes back, and
    // each undo then removes exactly one of them.
    void twoDictationsIntoAWindowNotAnsweringArriveOnceInOrder()
    {
        Settings::setValue(u"llmEnabled"_s, false);
        setField(QString());
        AppStateManager &manager = *m_manager;
        manager.start();
        const std::shared_ptr<FakeFocusedText::Field> realField = m_focused.field;
        // Stopped: its accessibility interface tells nothing, it answers nothing, takes no paste.
        m_focused.field.reset();
        m_target.fetches = false;
        m_keys.answer = WindowAnswer::silent;
        dictate(manager, u"Alpha one."_s);
        QCOMPARE(m_panel.calls.constLast(),
                 RecordingPanelRecorder::error(u"Not Inserted Yet"_s, pendingMessage(u"Alpha one."_s), std::nullopt));
        dictate(manager, u"Bravo two."_s);
        QCOMPARE(m_panel.calls.constLast(),
                 RecordingPanelRecorder::error(u"Not Inserted Yet"_s, pendingMessage(u"Bravo two."_s), std::nullopt));
        QCOMPARE(m_keys.sent, (QList<FakeKeySynthesizer::Sent>{{SyntheticKey::paste, 1}, {SyntheticKey::paste, 1}}));
        QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u" Bravo two."_s);
        QVERIFY(manager.injectionHistory().entries().isEmpty());

        // It wakes and comes to its keys.
        m_focused.field = realField;
        for (int paste = 0; paste < 2; ++paste)
            m_target.type(m_pasteboard.fetch(PasteboardSelection::clipboard, m_target.requestor).value_or(QString()));
        QCOMPARE(field().text, u"Alpha one. Bravo two."_s);
        QTRY_COMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"user clipboard"_s);

        m_keys.answer = WindowAnswer::answered;
        m_target.fetches = true;
        dictate(manager, u"undo"_s);
        QCOMPARE(field().text, u"Alpha one."_s);
        dictate(manager, u"undo"_s);
        QCOMPARE(field().text, QString());
        QVERIFY(!logLines().join(u'\n').contains(u"Posted Ctrl+C"_s));
        manager.stop();
    }

    // An undo refused while a paste waits is refused no longer once that paste can no longer arrive:
    // the person copied something else, or the window answers now without having taken it. The
    // undo then acts on what the window received, and the panel says which text did not go in.
    void anUndoRefusalEndsOnceTheTextCannotArrive_data()
    {
        QTest::addColumn<bool>("copied"); // else the window answers
        QTest::newRow("the person copied something else") << true;
        QTest::newRow("the window answers without having taken it") << false;
    }

    void anUndoRefusalEndsOnceTheTextCannotArrive()
    {
        QFETCH(bool, copied);
        Settings::setValue(u"llmEnabled"_s, false);
        m_frontmost.current = app(u"code"_s, u"Code"_s); // pastes what it is given
        setField(QString());
        AppStateManager &manager = *m_manager;
        dictate(manager, u"First sentence."_s);
        m_target.fetches = false;
        m_keys.answer = WindowAnswer::silent;
        dictate(manager, u"Second sentence."_s);
        dictate(manager, u"undo"_s);
        QCOMPARE(m_panel.calls.constLast(),
                 RecordingPanelRecorder::error(u"Nothing Undone"_s, refusedMessage, std::nullopt));
        QCOMPARE(field().text, u"First sentence."_s);

        QString told;
        if (copied) {
            m_pasteboard.setString(PasteboardSelection::clipboard, u"copied elsewhere"_s);
            told = RecordingPanelRecorder::error(
                u"Text Not Inserted"_s,
                u"“Second sentence.” did not go in: the clipboard changed before the window took it."_s, std::nullopt);
            // Told at once, as nothing else is going on.
            QTRY_COMPARE(m_panel.calls.constLast(), told);
        } else {
            m_keys.answer = WindowAnswer::answered;
            told = RecordingPanelRecorder::error(u"Text Not Inserted"_s,
                                                 u"“Second sentence.” did not go in: the window went on without taking "
                                                 u"it. The command acted on what the window received."_s,
                                                 std::nullopt);
        }
        m_target.fetches = true;
        m_keys.sent.clear();
        dictate(manager, u"undo"_s);
        QCOMPARE(field().text, QString());
        QVERIFY(managerLogLines().contains(u"[INFO] [AppStateManager] Undo: deleted 15 chars"_s));
        QCOMPARE(m_panel.calls.count(told), 1);
        QCOMPARE(m_panel.calls.constLast(), copied ? u"hide"_s : told);
        if (copied)
            QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"copied elsewhere"_s);
    }

    // A password whose text holds a control character is not typed; the panel says which kind.
    void aPasswordWithAControlCharacterIsNotTyped()
    {
        field().role = u"password text"_s;
        field().password = true;
        setField(QString());
        AppStateManager &manager = *m_manager;
        dictate(manager, u"correct\thorse"_s);
        QCOMPARE(m_panel.calls.constLast(),
                 RecordingPanelRecorder::error(u"Text Injection Failed"_s, controlCharacterMessage, std::nullopt));
        QCOMPARE(field().text, QString());
        QVERIFY(m_keys.typed.isEmpty());
        QVERIFY(m_pasteboard.offered.isEmpty());
    }

    // The keys lent to characters of a password go back when the app stops.
    void stoppingGivesBackTheLentKeys()
    {
        AppStateManager &manager = *m_manager;
        manager.start();
        QCOMPARE(m_keys.givenBack, 0);
        manager.stop();
        QCOMPARE(m_keys.givenBack, 1);
    }

    void busyUntilIdle_data()
    {
        QTest::addColumn<Kind>("during");
        QTest::newRow("recording") << Kind::recording;
        QTest::newRow("transcribing") << Kind::transcribing;
        QTest::newRow("structuring") << Kind::structuring;
        QTest::newRow("injecting") << Kind::injecting;
    }

    void busyUntilIdle()
    {
        QFETCH(Kind, during);
        m_transcription.delayMs = 300;
        m_chat.delayMs = 300;
        AppStateManager &manager = *m_manager;
        watch(manager);

        // A second press and release arrive (and the gate would fail if it ran): nothing happens.
        bool fired = false;
        qsizetype panelCallsBefore = -1;
        qsizetype panelCallsAfter = -2;
        QStringList managerLinesBefore;
        QStringList managerLinesAfter;
        connect(&manager, &AppStateManager::stateChanged, this, [&](const RecordingState &state) {
            if (state.kind != during || fired)
                return;
            fired = true;
            QTimer::singleShot(0, this, [&] {
                QCOMPARE(manager.state().kind, during);
                KeychainService::saveOpenAIKey(QString());
                managerLinesBefore = managerLogLines();
                panelCallsBefore = m_panel.calls.size();
                manager.handleKeyDown();
                if (during != Kind::recording) { // there a key-up is the real one
                    manager.handleKeyUp();
                    manager.handleKeyDown();
                }
                panelCallsAfter = m_panel.calls.size();
                managerLinesAfter = managerLogLines();
                KeychainService::saveOpenAIKey(u"sk-speech"_s);
            });
        });
        manager.handleKeyDown();
        keepHolding();
        QCOMPARE(fired, during == Kind::recording);
        manager.handleKeyUp();
        QVERIFY(waitForIdle(manager));
        QVERIFY(QTest::qWaitFor([&] { return panelCallsAfter >= 0; }));

        QCOMPARE(panelCallsAfter, panelCallsBefore);
        QCOMPARE(managerLinesAfter, managerLinesBefore);
        QCOMPARE(m_microphone->starts, 1);
        QCOMPARE(m_states,
                 (QList{Kind::recording, Kind::transcribing, Kind::structuring, Kind::injecting, Kind::idle}));
        QCOMPARE(transcriptionRequests().size(), 1);
        QCOMPARE(chatRequests().size(), 1);
        QCOMPARE(field().text, surrounding + u"Hello there."_s);
        QCOMPARE(m_panel.calls, (QStringList{u"show"_s, u"thinking"_s, u"hide"_s}));

        // Idle now, and free again.
        manager.handleKeyDown();
        QCOMPARE(manager.state().kind, Kind::recording);
        manager.cancelRecording();
    }

    void recorderStartFailure_data()
    {
        QTest::addColumn<bool>("failOnOpen");
        QTest::addColumn<AudioCaptureError::Kind>("errorKind");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("logLine");
        const QString noMicrophone = RecordingPanelRecorder::error(
            u"No Microphone Found"_s, u"No audio input device detected. Check your microphone connection."_s,
            std::nullopt);
        const QString noDeviceLog = u"[ERROR] [AppStateManager] Failed to start recording: No audio input device "
                                    u"available — check the sound server's input source"_s;
        QTest::newRow("no input device") << true << AudioCaptureError::Kind::noInputDevice << false << noMicrophone
                                         << noDeviceLog;
        QTest::newRow("no input device, with preview")
            << true << AudioCaptureError::Kind::noInputDevice << true << noMicrophone << noDeviceLog;
        QTest::newRow("stream refused, with preview")
            << false << AudioCaptureError::Kind::platform << true
            << RecordingPanelRecorder::error(u"Recording Failed"_s, u"stream refused"_s, std::nullopt)
            << u"[ERROR] [AppStateManager] Failed to start recording: stream refused"_s;
        QTest::newRow("no audio format")
            << true << AudioCaptureError::Kind::formatCreationFailed << false
            << RecordingPanelRecorder::error(u"Recording Failed"_s, u"Failed to create target audio format"_s,
                                             std::nullopt)
            << u"[ERROR] [AppStateManager] Failed to start recording: Failed to create target audio format"_s;
    }

    void recorderStartFailure()
    {
        QFETCH(bool, failOnOpen);
        QFETCH(AudioCaptureError::Kind, errorKind);
        QFETCH(bool, preview);
        QFETCH(QString, panel);
        QFETCH(QString, logLine);
        StreamingTranscriber::setIsEnabled(preview);
        const AudioCaptureError error(errorKind, u"stream refused"_s);
        (failOnOpen ? m_microphone->openError : m_microphone->startError) = error;

        AppStateManager &manager = *m_manager;
        watch(manager);
        manager.handleKeyDown();
        QCOMPARE(manager.state().kind, Kind::idle);
        QVERIFY(m_panel.calls.isEmpty()); // said at the release, once the hold is a dictation
        keepHolding();
        manager.handleKeyUp();

        QCOMPARE(manager.state().kind, Kind::idle);
        QVERIFY(m_states.isEmpty());
        QCOMPARE(m_panel.calls, QStringList{panel});
        QVERIFY(managerLogLines().contains(logLine));
        QVERIFY(recordingsOnDisk().isEmpty());
        // No preview is started for a recording that never ran.
        QVERIFY(!manager.streamingTranscriber().realtimeProvider());
        QTest::qWait(momentMs);
        QVERIFY(m_liveService->handshakes().isEmpty());

        // The next key-down, with the microphone back, records normally.
        m_microphone->openError.reset();
        m_microphone->startError.reset();
        StreamingTranscriber::setIsEnabled(false);
        m_panel.calls.clear();
        manager.handleKeyDown();
        QCOMPARE(manager.state().kind, Kind::recording);
        QCOMPARE(m_panel.calls, QStringList{u"show"_s});
        manager.cancelRecording();
    }

    void previewIsShownWhenEnabled()
    {
        StreamingTranscriber::setIsEnabled(true);
        AppStateManager &manager = *m_manager;
        manager.handleKeyDown();
        QCOMPARE(m_panel.calls, QStringList{u"show with preview"_s});
        QVERIFY(m_microphone->deliver(std::vector<float>(1600, 0.1f))); // handed to the preview, harmless
        manager.cancelRecording();
    }

    void previewNeverChangesTheDictation_data()
    {
        QTest::addColumn<MockHandshake>("handshake");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("the live service previews") << MockHandshake::accept() << true << false;
        QTest::newRow("the live handshake is rejected") << MockHandshake::reject(401) << false << false;
        QTest::newRow("the live connection is cut mid-way") << MockHandshake::accept() << true << true;
        QTest::newRow("the live handshake is never answered") << MockHandshake::hold() << false << false;
    }

    void previewNeverChangesTheDictation()
    {
        QFETCH(MockHandshake, handshake);
        QFETCH(bool, confirmed);
        QFETCH(bool, dropped);
        StreamingTranscriber::setIsEnabled(true);
        m_liveService->setDefaultHandshake(handshake);
        const auto speak = [dropped](MockWebSocketConnection &connection, const MockFrame &frame) {
            if (frame.json().value(u"type"_s).toString() != u"input_audio_buffer.append"_s)
                return;
            if (dropped)
                connection.drop();
            else if (connection.jsonFrames().size() == 2) // the configuration, then the first audio
                connection.sendJson(
                    {{u"type"_s, u"conversation.item.input_audio_transcription.delta"_s}, {u"delta"_s, u"hello"_s}});
        };
        if (confirmed)
            LiveServiceRig::serveAsToday(*m_liveService, LiveServiceRig::Service::openai, 0, speak);
        else
            m_liveService->setOnFrame(speak);
        m_transcription = transcriptionReply(u"hello there"_s);
        AppStateManager &manager = *m_manager;
        manager.handleKeyDown();
        QCOMPARE(manager.state().kind, Kind::recording);
        QVERIFY(m_liveService->waitForHandshakes(1));
        for (int i = 0; i < 4; ++i) {
            QVERIFY(m_microphone->deliver(std::vector<float>(1600, 0.25f)));
            QTest::qWait(50);
        }
        if (confirmed && !dropped) {
            QTRY_COMPARE(manager.streamingTranscriber().partialText(), u"hello"_s);
            QVERIFY(manager.streamingTranscriber().isConnected());
            QTRY_COMPARE(
                LiveServiceRig::chunkSamples(LiveServiceRig::Service::openai, *m_liveService->lastConnection()),
                QList<int>(4, 1600));
        }
        keepHolding(); // long enough to count
        manager.handleKeyUp();
        QVERIFY(waitForIdle(manager));

        // The dictation is the same as without a preview.
        QCOMPARE(field().text, surrounding + u"Hello there."_s);
        QCOMPARE(transcriptionRequests().size(), 1);
        QCOMPARE(m_panel.calls, (QStringList{u"show with preview"_s, u"thinking"_s, u"hide"_s}));
        QCOMPARE(manager.streamingTranscriber().partialText(), QString());
        QVERIFY(!manager.streamingTranscriber().realtimeProvider());
        if (confirmed && !dropped) {
            QVERIFY(m_liveService->lastConnection()->waitForClosed());
            QCOMPARE(m_liveService->lastConnection()->clientCloseCode(), std::optional<int>(1000));
        }
    }

    void escapeCancelsTheRecording()
    {
        StreamingTranscriber::setIsEnabled(true);
        AppStateManager &manager = *m_manager;
        watch(manager);
        manager.start();
        m_keySource->send(WatchedKey::controlLeft, true);
        QTRY_COMPARE(manager.state().kind, Kind::recording);
        QCOMPARE(recordingsOnDisk().size(), 1);
        keepHolding(200);

        m_keySource->send(WatchedKey::escape, true);
        QTRY_COMPARE(manager.state().kind, Kind::idle);
        QCOMPARE(m_states, (QList{Kind::recording, Kind::idle}));
        QCOMPARE(m_panel.calls, (QStringList{u"show with preview"_s, u"cancelled"_s}));
        QVERIFY(recordingsOnDisk().isEmpty());
        QVERIFY(!m_microphone->isRunning());
        QVERIFY(managerLogLines().contains(u"[INFO] [AppStateManager] Recording cancelled by user"_s));
        QVERIFY(logLines().contains(u"[INFO] [StreamingTranscriber] Stopped streaming transcription"_s));

        // The key's release and further Escapes change nothing.
        m_keySource->send(WatchedKey::escape, false);
        m_keySource->send(WatchedKey::controlLeft, false);
        m_keySource->send(WatchedKey::escape, true);
        QTest::qWait(100);
        QCOMPARE(m_panel.calls.size(), 2);
        QCOMPARE(m_states.size(), 2);
        QVERIFY(m_server->requests().isEmpty());
        manager.stop();
    }

    void escapeAfterTheKeyUpDoesNothing()
    {
        m_transcription.delayMs = 400;
        AppStateManager &manager = *m_manager;
        manager.start();
        m_keySource->send(WatchedKey::controlRight, true);
        QTRY_COMPARE(manager.state().kind, Kind::recording);
        keepHolding();
        m_keySource->send(WatchedKey::controlRight, false);
        QTRY_COMPARE(manager.state().kind, Kind::transcribing);
        m_keySource->send(WatchedKey::escape, true);
        QVERIFY(waitForIdle(manager));
        QVERIFY(!m_panel.calls.contains(u"cancelled"_s));
        QCOMPARE(field().text, surrounding + u"Hello there."_s);
        manager.stop();
    }

    // Another key or a button while the hotkey is held: the hold was a shortcut. It ends at once
    // and leaves everything as it was; the next plain hold dictates as always.
    void shortcutEndsTheHoldSilently_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("selectionReadable"); // false: only a copy finds the selection
        QTest::newRow("Ctrl+C") << u"+CL key -CL"_s << true;
        QTest::newRow("Ctrl+C held two seconds while speaking") << u"+CL hold hold hold key hold hold -CL"_s << true;
        QTest::newRow("Ctrl+C where only a copy reads the selection") << u"+CL hold key -CL"_s << false;
        QTest::newRow("Ctrl+click") << u"+CL hold button -CL"_s << true;
        QTest::newRow("Ctrl+scroll") << u"+CL button button button hold -CL"_s << false;
        QTest::newRow("Ctrl+A, then Ctrl+C") << u"+CL key hold key -CL"_s << true;
        QTest::newRow("Ctrl+Alt+T: a modifier first") << u"+CL +AL key -AL -CL"_s << true;
    }

    void shortcutEndsTheHoldSilently()
    {
        QFETCH(QString, script);
        QFETCH(bool, selectionReadable);
        setField(u"Keep this selected."_s, 5, 18);
        field().readable = selectionReadable;
        const QList<PasteboardItem> clipboard = m_pasteboard.contents;
        AppStateManager &manager = *m_manager;
        watch(manager);
        manager.start();
        playKeys(script);
        QVERIFY(waitForIdle(manager));
        QTest::qWait(momentMs);

        QCOMPARE(m_states, (QList{Kind::recording, Kind::idle}));
        QCOMPARE(m_panel.calls, (QStringList{u"show"_s, u"hide"_s}));
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(recordingsOnDisk().isEmpty());
        QCOMPARE(field().text, u"Keep this selected."_s);
        QCOMPARE(field().selectionStart, qsizetype(5));
        QCOMPARE(field().selectionEnd, qsizetype(18));
        QCOMPARE(field().writes, 0);
        // The selection is never copied: neither the clipboard nor the keys were touched.
        QVERIFY(m_keys.sent.isEmpty());
        QCOMPARE(m_pasteboard.contents, clipboard);
        QVERIFY(managerLogLines().contains(
            u"[DEBUG] [AppStateManager] Another key or button with the hotkey: a shortcut, discarding the recording"_s));
        QCOMPARE(stateLogLines(), stateLines({u"recording"_s}));

        // A plain hold right after is a dictation: with the selection, an edit of it.
        m_states.clear();
        m_panel.calls.clear();
        playKeys(u"+CL hold -CL"_s);
        QVERIFY(waitForIdle(manager));
        QCOMPARE(m_states,
                 (QList{Kind::recording, Kind::transcribing, Kind::structuring, Kind::injecting, Kind::idle}));
        QCOMPARE(chatRequests().size(), 1);
        QCOMPARE(field().text, u"Keep Hello there.."_s);
        QCOMPARE(m_panel.calls, (QStringList{u"show"_s, u"thinking"_s, u"hide"_s}));
        manager.stop();
    }

    // Modifiers, the app's own keys and what happens outside the hold leave a dictation a dictation.
    void holdsThatStayDictations_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("Alt pressed and released while holding Control") << u"+CL +AL -AL hold -CL"_s;
        QTest::newRow("Super held through the release") << u"+CL +SL hold -CL -SL"_s;
        QTest::newRow("a key of the app's own during the hold") << u"+CL *key hold -CL"_s;
        QTest::newRow("a key pressed before the hotkey") << u"key +CL hold -CL"_s;
        QTest::newRow("a click right after the release") << u"+CL hold -CL button key"_s;
    }

    void holdsThatStayDictations()
    {
        QFETCH(QString, script);
        AppStateManager &manager = *m_manager;
        watch(manager);
        manager.start();
        playKeys(script);
        QVERIFY(waitForIdle(manager));

        QCOMPARE(m_states,
                 (QList{Kind::recording, Kind::transcribing, Kind::structuring, Kind::injecting, Kind::idle}));
        QCOMPARE(transcriptionRequests().size(), 1);
        QCOMPARE(field().text, surrounding + u"Hello there."_s);
        QCOMPARE(m_panel.calls, (QStringList{u"show"_s, u"thinking"_s, u"hide"_s}));
        manager.stop();
    }

    // The panel waits for the hold to last a dictation's length: a quick shortcut or tap shows
    // nothing at all, while the recording runs from the key-down on.
    void panelWaitsForADictationsLength()
    {
        m_manager->setPanelDelay(AppStateManager::defaultPanelDelay);
        AppStateManager &manager = *m_manager;
        watch(manager);
        manager.start();
        // Played without a turn of the event loop in between: no wall-clock wait can pass.
        m_keySource->send(WatchedKey::controlLeft, true);
        m_keySource->sendOther(RawOtherPress::Kind::key);
        m_keySource->send(WatchedKey::controlLeft, false);
        m_keySource->send(WatchedKey::controlLeft, true);
        m_keySource->send(WatchedKey::controlLeft, false);
        QVERIFY(QTest::qWaitFor([&] { return m_states.size() == 4; }));
        QTest::qWait(int(AppStateManager::defaultPanelDelay.count()) + 100);
        QCOMPARE(m_states, (QList{Kind::recording, Kind::idle, Kind::recording, Kind::idle}));
        QVERIFY(m_panel.calls.isEmpty()); // not even a hide: an error still up from before stays
        QCOMPARE(m_microphone->starts, 2);

        // A plain hold: the panel comes up while the key is still held.
        m_keySource->send(WatchedKey::controlLeft, true);
        QTRY_COMPARE(m_panel.calls, QStringList{u"show"_s});
        QCOMPARE(manager.state().kind, Kind::recording);
        keepHolding();
        m_keySource->send(WatchedKey::controlLeft, false);
        QVERIFY(waitForIdle(manager));
        QCOMPARE(m_panel.calls, (QStringList{u"show"_s, u"thinking"_s, u"hide"_s}));

        // Escape before the panel: nothing to take back on screen.
        m_panel.calls.clear();
        m_keySource->send(WatchedKey::controlLeft, true);
        m_keySource->send(WatchedKey::escape, true);
        QVERIFY(QTest::qWaitFor(
            [&] { return managerLogLines().contains(u"[INFO] [AppStateManager] Recording cancelled by user"_s); }));
        QCOMPARE(manager.state().kind, Kind::idle);
        m_keySource->send(WatchedKey::escape, false);
        m_keySource->send(WatchedKey::controlLeft, false);
        QTest::qWait(int(AppStateManager::defaultPanelDelay.count()) + 100);
        QVERIFY(m_panel.calls.isEmpty());
        QCOMPARE(transcriptionRequests().size(), 1); // the plain hold's only
        manager.stop();
    }

    // What the gate refuses is said only once the hold is known to be a dictation: at a release
    // after a dictation's length without another key or button.
    void gateRefusalWaitsForADictation_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("brokenMicrophone"); // else no OpenAI key
        QTest::addColumn<bool>("shown");
        QTest::newRow("a plain hold") << u"+CL hold -CL"_s << false << true;
        QTest::newRow("a modifier during the hold") << u"+CL +AL hold -AL -CL"_s << false << true;
        QTest::newRow("a quick tap") << u"+CL -CL"_s << false << false;
        QTest::newRow("Ctrl+C held long") << u"+CL hold key hold -CL"_s << false << false;
        QTest::newRow("Ctrl+scroll") << u"+CL button hold -CL"_s << false << false;
        QTest::newRow("Escape during the hold") << u"+CL hold +ESC -ESC -CL"_s << false << false;
        QTest::newRow("a plain hold, microphone broken") << u"+CL hold -CL"_s << true << true;
        QTest::newRow("Ctrl+V, microphone broken") << u"+CL hold key -CL"_s << true << false;
    }

    void gateRefusalWaitsForADictation()
    {
        QFETCH(QString, script);
        QFETCH(bool, brokenMicrophone);
        QFETCH(bool, shown);
        if (brokenMicrophone)
            m_microphone->startError = AudioCaptureError(AudioCaptureError::Kind::platform, u"stream refused"_s);
        else
            KeychainService::saveOpenAIKey(QString());
        const QString panel =
            brokenMicrophone ? RecordingPanelRecorder::error(u"Recording Failed"_s, u"stream refused"_s, std::nullopt)
                             : RecordingPanelRecorder::error(
                                   u"OpenAI API Key Not Set"_s,
                                   u"An OpenAI API key is required for speech-to-text. Set it in Settings."_s,
                                   ErrorAction::openAppSettings);
        const QString logLine = brokenMicrophone
                                    ? u"[ERROR] [AppStateManager] Failed to start recording: stream refused"_s
                                    : u"[ERROR] [AppStateManager] No OpenAI API key for Whisper"_s;
        AppStateManager &manager = *m_manager;
        watch(manager);
        manager.start();
        playKeys(script);
        QTest::qWait(momentMs);

        QCOMPARE(m_panel.calls, shown ? QStringList{panel} : QStringList());
        QCOMPARE(managerLogLines(), shown ? QStringList{logLine} : QStringList());
        QVERIFY(m_states.isEmpty());
        QVERIFY(m_keys.sent.isEmpty());
        manager.stop();
    }

    // The live preview connects when the panel comes up, never for a quick shortcut, and still
    // hears everything recorded since the key went down.
    void previewWaitsForThePanel()
    {
        StreamingTranscriber::setIsEnabled(true);
        m_manager->setPanelDelay(AppStateManager::defaultPanelDelay);
        LiveServiceRig::serveAsToday(*m_liveService, LiveServiceRig::Service::openai);
        AppStateManager &manager = *m_manager;
        manager.start();
        m_keySource->send(WatchedKey::controlLeft, true);
        m_keySource->sendOther(RawOtherPress::Kind::button);
        m_keySource->send(WatchedKey::controlLeft, false);
        QVERIFY(waitForIdle(manager));
        QTest::qWait(int(AppStateManager::defaultPanelDelay.count()) + 100);
        QVERIFY(m_liveService->handshakes().isEmpty());
        QVERIFY(m_panel.calls.isEmpty());

        m_keySource->send(WatchedKey::controlLeft, true);
        QTRY_COMPARE(manager.state().kind, Kind::recording);
        QVERIFY(m_microphone->deliver(std::vector<float>(1600, 0.25f))); // before the panel: held
        QVERIFY(m_microphone->deliver(std::vector<float>(1600, 0.25f)));
        QTRY_COMPARE(m_panel.calls, QStringList{u"show with preview"_s});
        QVERIFY(m_liveService->waitForHandshakes(1));
        QVERIFY(m_microphone->deliver(std::vector<float>(1600, 0.25f)));
        QTRY_COMPARE(LiveServiceRig::chunkSamples(LiveServiceRig::Service::openai, *m_liveService->lastConnection()),
                     QList<int>(3, 1600));
        keepHolding();
        m_keySource->send(WatchedKey::controlLeft, false);
        QVERIFY(waitForIdle(manager));
        QCOMPARE(field().text, surrounding + u"Hello there."_s);
        manager.stop();
    }

    // The selection copy borrows the clipboard and sends Ctrl+C: it waits for the release, so it
    // never meets a shortcut the user is still typing.
    void selectionCopyWaitsForTheRelease()
    {
        setField(u"only a copy reads this"_s, 0, 22);
        field().readable = false;
        m_chat = chatReply(u"Edited."_s);
        AppStateManager &manager = *m_manager;
        manager.start();
        playKeys(u"+CL hold hold"_s);
        QCOMPARE(manager.state().kind, Kind::recording);
        QVERIFY(m_keys.sent.isEmpty());
        playKeys(u"-CL"_s);
        QVERIFY(waitForIdle(manager));
        QCOMPARE(m_keys.sent.constFirst(), (FakeKeySynthesizer::Sent{SyntheticKey::copy, 1}));
        QVERIFY(managerLogLines().contains(u"[INFO] [AppStateManager] Edit mode: 22 chars selected"_s));
        QCOMPARE(field().text, u"Edited."_s);
        manager.stop();
    }

    void keyWatchFollowsAccessibilityAndHotkeyChanges()
    {
        m_input->available = false; // not granted at launch
        AppStateManager &manager = *m_manager;
        manager.start();
        QVERIFY(!m_keySource->isOpen());
        m_keySource->send(WatchedKey::controlLeft, true);
        QTest::qWait(50);
        QCOMPARE(manager.state().kind, Kind::idle);

        // A hotkey change replaces the monitor and starts it without asking.
        NotificationCenter::shared().postHotkeyChanged();
        QTRY_VERIFY(m_keySource->isOpen());
        m_keySource->send(WatchedKey::controlLeft, true);
        QTRY_COMPARE(manager.state().kind, Kind::recording);
        m_keySource->send(WatchedKey::controlLeft, false);
        QTRY_COMPARE(manager.state().kind, Kind::idle); // too short

        // A key watch that cannot start shows the accessibility error.
        m_keySource->setOpenResult(HotkeySource::OpenResult::noDisplay);
        m_panel.calls.clear();
        manager.restartHotkeyMonitor();
        QTRY_COMPARE(m_panel.calls,
                     QStringList{RecordingPanelRecorder::error(
                         u"Accessibility Not Enabled"_s,
                         u"Enable Accessibility for Murmelquill in your desktop's settings to use hotkeys."_s,
                         ErrorAction::openAccessibilitySettings)});

        // Stopped: neither the key nor the notification reaches the manager any more.
        m_keySource->setOpenResult(HotkeySource::OpenResult::opened);
        manager.restartHotkeyMonitor();
        QVERIFY(m_keySource->isOpen());
        manager.stop();
        QVERIFY(!m_keySource->isOpen());
        NotificationCenter::shared().postHotkeyChanged();
        QTest::qWait(50);
        QVERIFY(!m_keySource->isOpen());
    }

    void stopLeavesNoRecordingBehind_data()
    {
        QTest::addColumn<Kind>("during");
        QTest::newRow("recording") << Kind::recording;
        QTest::newRow("transcribing") << Kind::transcribing;
    }

    void stopLeavesNoRecordingBehind()
    {
        QFETCH(Kind, during);
        m_transcription.delayMs = 500;
        AppStateManager &manager = *m_manager;
        manager.start();
        manager.handleKeyDown();
        keepHolding();
        if (during == Kind::transcribing) {
            manager.handleKeyUp();
            QCOMPARE(manager.state().kind, Kind::transcribing);
        }
        QCOMPARE(recordingsOnDisk().size(), 1);
        m_stoppedWhileRecording = during == Kind::recording;
        manager.stop();
        QVERIFY(recordingsOnDisk().isEmpty());
        QVERIFY(!m_microphone->isRunning());
        if (during == Kind::transcribing)
            QVERIFY(waitForIdle(manager)); // the dictation in flight still ends cleanly
    }
};

MQ_TEST_MAIN(TestAppStateManager)
#include "tst_appstatemanager.moc"
