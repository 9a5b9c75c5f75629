#include "DictationRig.h"
#include "MultipartParser.h"
#include "RecordedWav.h"
#include "StereoMicrophone.h"
#include "TestMain.h"
#include "TestSounds.h"

#include "models/StyleTexts.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cmath>
#include <csignal>

using namespace Qt::StringLiterals;
using DictationRig::output;
using DictationRig::run;

namespace {

const QString &openAIKey = DictationRig::Session::openAIKey;
const QString &chatKey = DictationRig::Session::chatKey;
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

/// The app's visible top-level windows: id → "WIDTHxHEIGHT".
QMap<QString, QString> appWindows()
{
    QMap<QString, QString> windows;
    static const QRegularExpression geometry(u"Geometry: (\\d+x\\d+)"_s);
    const QStringList ids = output(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--class"_s, u"^Murmelquill$"_s})
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &id : ids)
        windows.insert(id, geometry.match(output(u"xdotool"_s, {u"getwindowgeometry"_s, id})).captured(1));
    return windows;
}

/// The status icon's window in the tray host: the app's smallest window.
QString trayIconWindow()
{
    const QMap<QString, QString> windows = appWindows();
    for (auto window = windows.cbegin(); window != windows.cend(); ++window) {
        const QStringList size = window.value().split(u'x');
        if (size.size() == 2 && size[0].toInt() <= 64 && size[1].toInt() <= 64)
            return window.key();
    }
    return {};
}

/// A window of the app besides the status icon and the recording panel (compact or error)
/// and the settings window: the tray menu, a popup of its own.
bool trayMenuOpen(const QString &trayIcon)
{
    const QMap<QString, QString> windows = appWindows();
    for (auto window = windows.cbegin(); window != windows.cend(); ++window) {
        if (window.key() != trayIcon && window.value() != u"300x70"_s && window.value() != u"340x120"_s &&
            window.value() != u"800x600"_s)
            return true;
    }
    return false;
}

/// The recording panel, compact or with an error, is on screen.
bool panelShown()
{
    const QMap<QString, QString> windows = appWindows();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [](const QString &size) { return size == u"300x70"_s || size == u"340x120"_s; });
}

bool errorPanelShown()
{
    const QMap<QString, QString> windows = appWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QString &size) { return size == u"340x120"_s; });
}

/// Another program owns the clipboard with `text`, as after a copy elsewhere.
bool copyElsewhere(const QString &text)
{
    QProcess xclip;
    // The forked xclip keeps serving the clipboard; nothing of it may hold our pipes.
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-i"_s});
    if (!xclip.waitForStarted())
        return false;
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    return xclip.waitForFinished(5000) && xclip.exitCode() == 0;
}

QString clipboardText()
{
    return output(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-o"_s});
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
    DictationRig::Session m_session;
    std::unique_ptr<DictationRig::TargetFields> m_gtk; ///< a GTK entry, started by the first test that needs it

    // Holds Control over the speech (by default the desktop's microphone hears the session's) and
    // waits for the line that ends the dictation.
    void dictate(qsizetype *mark, const QString &endLine, DictationRig::TargetFields *target = nullptr,
                 const QString &feed = u"mq_mic_feed"_s, QString speech = {})
    {
        QVERIFY((target ? target : &m_session.target)->focus("line"));
        speak(mark, endLine, feed, speech);
    }

    // The same into whatever window is in front.
    void speak(qsizetype *mark, const QString &endLine, const QString &feed = u"mq_mic_feed"_s, QString speech = {})
    {
        m_mock.clearRequests();
        m_session.speak(mark, endLine, feed, speech);
    }

    // The app learns of a new default source from the server's change events, which come a
    // while after the switch on a busy machine: recordings are started and cancelled until
    // one records from it.
    bool recordsFrom(const QString &source)
    {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            const qsizetype mark = m_session.app->logMark();
            if (run(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s}) != 0)
                return false;
            auto release = qScopeGuard([] { run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}); });
            if (!m_session.app->waitForLog(recordingLine, mark))
                return false;
            QString recordingFrom;
            (void)QTest::qWaitFor(
                [&] {
                    for (const StereoMicrophone::RecordStream &stream : StereoMicrophone::recordStreams()) {
                        if (stream.properties.value(u"application.name"_s) == u"Murmelquill"_s)
                            recordingFrom = stream.source;
                    }
                    return !recordingFrom.isEmpty();
                },
                5000);
            run(u"xdotool"_s, {u"key"_s, u"Escape"_s});
            if (!m_session.app->waitForLog(u"[AppStateManager] Recording cancelled by user"_s, mark))
                return false;
            release.dismiss();
            run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s});
            QTest::qWait(1000); // the release after the cancel ends nothing
            if (recordingFrom == source)
                return true;
        }
        return false;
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
        m_session.start(m_mock, spoken, QJsonObject{{u"selectedModeId"_s, britishModeId}});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!m_session.target.name().isEmpty());
    }

    void cleanupTestCase()
    {
        m_gtk.reset();
        m_session.stop({u"[Murmelquill] App terminating"_s});
    }

    void init()
    {
        m_chatStatus = 200;
        m_session.target.set("line", QString());
    }

    void speechIsTranscribedPolishedAndInserted()
    {
        m_transcript = u"please send the quarterly report to the whole team by friday"_s;
        m_polished = u"Please send the quarterly report to the whole team by Friday."_s;
        qsizetype mark = 0;
        dictate(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(m_session.target.text("line"), m_polished);

        // The recording went up with the fields of the transcription call.
        const QList<MockRequest> uploads = requestsTo(m_mock, "/v1/audio/transcriptions");
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().method, QByteArray("POST"));
        QCOMPARE(uploads.first().header("Authorization"), "Bearer " + openAIKey.toUtf8());
        const MultipartBody body = MultipartParser::parse(uploads.first().header("Content-Type"), uploads.first().body);
        QVERIFY2(body.isValid(), qPrintable(body.error));
        const QList<QPair<QString, QString>> fields{
            {u"model"_s, u"gpt-transcribe"_s}, {u"response_format"_s, u"json"_s}, {u"languages[]"_s, u"en"_s}};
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
        QVERIFY2(system.contains(u"- Application: "_s + m_session.target.name()), qPrintable(system));
        QCOMPARE(messages.at(1)[u"role"_s].toString(), u"user"_s);
        QCOMPARE(messages.at(1)[u"content"_s].toString(), m_transcript);
        // Asked for its quickest answer: a model that thinks is asked not to.
        QCOMPARE(chat.value(u"reasoning_effort"_s).toString(), u"none"_s);

        // The states in order, and the recording gone.
        const QString log = m_session.app->logSince(mark);
        qsizetype at = 0;
        for (const QString &state : {u"recording"_s, u"transcribing"_s, u"structuring"_s, u"injecting"_s, u"idle"_s}) {
            const qsizetype found = log.indexOf(u"[AppStateManager] → "_s + state, at);
            QVERIFY2(found >= 0, qPrintable(state + u" missing or out of order in:\n"_s + log));
            at = found;
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_session.app->recordingsLeft(), QStringList(), 5000); // removed just after "→ idle"
    }

    void undoRemovesExactlyTheLastDictation()
    {
        m_session.target.set("line", u"Keep this. "_s);
        m_transcript = u"added words"_s;
        m_polished = u"Added words 👍🏽."_s;
        qsizetype mark = 0;
        dictate(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_session.target.text("line"), u"Keep this. Added words 👍🏽."_s);

        m_transcript = u"undo"_s;
        dictate(&mark, u"[AppStateManager] Undo: deleted "_s);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(m_session.target.text("line"), u"Keep this. "_s, 10000);
        QVERIFY(requestsTo(m_mock, "/v1/chat/completions").isEmpty()); // a command is not polished
        QTRY_COMPARE_WITH_TIMEOUT(m_session.app->recordingsLeft(), QStringList(), 10000);
    }

    // Speech and chat services hand back trimmed text: a second dictation into the same GTK entry
    // must not stick to the first, and "undo" takes the space along.
    void twoDictationsInARowIntoAGtkEntry()
    {
        if (!m_gtk) {
            m_gtk = std::make_unique<DictationRig::TargetFields>();
            QVERIFY(
                m_gtk->start(u"/usr/bin/python3"_s, {QStringLiteral(MQ_SOURCE_DIR) + u"/tests/apps/gtkentry.py"_s}));
        }
        DictationRig::TargetFields &gtk = *m_gtk;
        gtk.set("line", QString());
        const QList<std::pair<QString, QString>> steps{
            {u"First sentence."_s, u"First sentence."_s},
            {u"Second sentence."_s, u"First sentence. Second sentence."_s},
            {u"undo"_s, u"First sentence."_s},
        };
        for (const auto &[said, expected] : steps) {
            m_transcript = said;
            m_polished = said;
            qsizetype mark = 0;
            dictate(&mark, said == u"undo"_s ? u"[AppStateManager] Undo: deleted "_s : idleLine, &gtk);
            if (QTest::currentTestFailed())
                return;
            QTRY_COMPARE_WITH_TIMEOUT(gtk.text("line"), expected, 10000);
        }
    }

    void aFailedPolishInsertsTheRawText()
    {
        m_chatStatus = 500;
        m_transcript = u"raw words stay as spoken"_s;
        qsizetype mark = 0;
        dictate(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_session.target.text("line"), m_transcript);
        QCOMPARE(requestsTo(m_mock, "/v1/chat/completions").size(), 1);
        QVERIFY2(m_session.app->logSince(mark).contains(u"[AppStateManager] LLM structuring failed: "_s),
                 qPrintable(m_session.app->logSince(mark)));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.app->recordingsLeft(), QStringList(), 5000); // removed just after "→ idle"
    }

    void escapeCancelsTheRecording()
    {
        m_session.target.set("line", u"untouched"_s);
        m_transcript = u"must never arrive"_s;
        QVERIFY(m_session.target.focus("line"));
        const qsizetype mark = m_session.app->logMark();
        m_mock.clearRequests();
        QCOMPARE(run(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s}), 0);
        auto release = qScopeGuard([] { run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}); });
        QVERIFY2(m_session.app->waitForLog(recordingLine, mark), qPrintable(m_session.app->logSince(mark)));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.app->recordingsLeft().size(), 1, 10000);
        QCOMPARE(run(u"paplay"_s, {u"--device=mq_mic_feed"_s, u"--latency-msec=20"_s, m_session.speech}), 0);
        QCOMPARE(run(u"xdotool"_s, {u"key"_s, u"Escape"_s}), 0);
        QVERIFY2(m_session.app->waitForLog(u"[AppStateManager] Recording cancelled by user"_s, mark),
                 qPrintable(m_session.app->logSince(mark)));
        release.dismiss();
        QCOMPARE(run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}), 0);
        QTest::qWait(1500); // a release after the cancel must not start the pipeline

        QCOMPARE(m_session.app->recordingsLeft(), QStringList());
        QVERIFY(m_mock.requests().isEmpty());
        QVERIFY(!m_session.app->logSince(mark).contains(u"→ transcribing"_s));
        QCOMPARE(m_session.target.text("line"), u"untouched"_s);
    }

    void aStereoMicrophoneKeepsTheLevel()
    {
        // Speech peaking at -1 dBFS in both channels. A downmix that adds the channels up
        // instead of averaging them takes it past full scale.
        const QString loud = m_session.files.filePath(u"loud-stereo.wav"_s);
        QCOMPARE(run(u"sox"_s, {m_session.speech, u"-e"_s, u"floating-point"_s, u"-b"_s, u"32"_s, loud, u"remix"_s,
                                u"1"_s, u"1"_s, u"rate"_s, u"16000"_s, u"gain"_s, u"-n"_s, u"-1"_s}),
                 0);
        // After the stereo microphone is gone, the tests that follow speak into the desktop's own.
        auto backToTheDesktopsMicrophone = qScopeGuard([this] { QVERIFY(recordsFrom(u"mq_mic"_s)); });
        StereoMicrophone microphone;
        QVERIFY(microphone.isReady());
        QVERIFY(recordsFrom(QString::fromLatin1(StereoMicrophone::source)));
        m_transcript = u"loud and clear"_s;
        m_polished = u"Loud and clear."_s;
        qsizetype mark = 0;
        dictate(&mark, idleLine, nullptr, QString::fromLatin1(StereoMicrophone::feed), loud);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_session.target.text("line"), m_polished);

        const QList<MockRequest> uploads = requestsTo(m_mock, "/v1/audio/transcriptions");
        QCOMPARE(uploads.size(), 1);
        const RecordedWav wav = RecordedWav::parse(
            MultipartParser::parse(uploads.first().header("Content-Type"), uploads.first().body).fileBody());
        QVERIFY2(wav.valid, qPrintable(wav.problem));
        // The speech's own peak, give or take the server's resampling; the desktop's mono
        // microphone heard nothing of it.
        const double peakDb = 20 * std::log10(std::max(wav.peak(), 1e-9));
        const auto atFullScale =
            std::count_if(wav.samples.cbegin(), wav.samples.cend(), [](float sample) { return std::abs(sample) >= 1; });
        qInfo("peak of the recording: %.2f dBFS, %lld samples at or past full scale", peakDb, qlonglong(atFullScale));
        QVERIFY2(wav.peak() <= 1.0, qPrintable(QString::number(wav.peak())));
        QVERIFY2(peakDb > -2 && peakDb < -0.4, qPrintable(u"peak %1 dBFS"_s.arg(peakDb, 0, 'f', 2)));
    }

    // Control held two seconds over speech with another key or a wheel step in the middle is a
    // shortcut: nothing reaches a service, and the field, its selection and the clipboard are
    // as the shortcut left them. A plain hold right after dictates.
    void shortcutsAreNotDictations_data()
    {
        QTest::addColumn<QStringList>("middle"); // xdotool's arguments
        QTest::addColumn<QString>("clipboard");  // afterwards
        QTest::newRow("Ctrl+C") << QStringList{u"key"_s, u"c"_s} << u"this selected"_s;
        QTest::newRow("Ctrl+scroll") << QStringList{u"click"_s, u"5"_s} << u"copied elsewhere"_s;
    }

    void shortcutsAreNotDictations()
    {
        QFETCH(QStringList, middle);
        QFETCH(QString, clipboard);
        DictationRig::TargetFields gtk;
        // Debian's interpreter: the one that has the GTK bindings, whatever python3 is first on PATH.
        QVERIFY(gtk.start(u"/usr/bin/python3"_s, {QStringLiteral(MQ_SOURCE_DIR) + u"/tests/apps/gtkentry.py"_s}));
        gtk.set("line", u"Keep this selected."_s);
        QVERIFY(gtk.focus("line"));
        QVERIFY(gtk.select("line", 5, 18));
        QVERIFY(copyElsewhere(u"copied elsewhere"_s));
        QCOMPARE(run(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, QString::number(gtk.window()), u"60"_s, u"20"_s}),
                 0);
        m_transcript = u"must never arrive"_s;
        const qsizetype mark = m_session.app->logMark();
        m_mock.clearRequests();

        QCOMPARE(run(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s}), 0);
        auto release = qScopeGuard([] { run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}); });
        QVERIFY2(m_session.app->waitForLog(recordingLine, mark), qPrintable(m_session.app->logSince(mark)));
        QProcess speech;
        speech.start(u"paplay"_s, {u"--device=mq_mic_feed"_s, u"--latency-msec=20"_s, m_session.speech});
        QVERIFY(speech.waitForStarted());
        QTest::qWait(1000);
        QCOMPARE(run(u"xdotool"_s, middle), 0);
        QTest::qWait(1000);
        release.dismiss();
        QCOMPARE(run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}), 0);
        QVERIFY2(
            m_session.app->waitForLog(u"[AppStateManager] Another key or button with the hotkey: a shortcut"_s, mark),
            qPrintable(m_session.app->logSince(mark)));
        QTest::qWait(1500); // the release after the shortcut must not start the pipeline
        QTRY_COMPARE_WITH_TIMEOUT(speech.state(), QProcess::NotRunning, 20000);

        QVERIFY(m_mock.requests().isEmpty());
        QVERIFY2(!m_session.app->logSince(mark).contains(u"→ transcribing"_s),
                 qPrintable(m_session.app->logSince(mark)));
        QCOMPARE(m_session.app->recordingsLeft(), QStringList());
        QCOMPARE(gtk.text("line"), u"Keep this selected."_s);
        QCOMPARE(gtk.ask("selection line"), QByteArray("selection 5 18"));
        QCOMPARE(clipboardText(), clipboard);
        QVERIFY(!errorPanelShown());

        // A plain hold right after is a dictation.
        gtk.set("line", u"Note: "_s);
        m_transcript = u"hello from the entry"_s;
        m_polished = u"Hello from the entry."_s;
        qsizetype dictation = 0;
        dictate(&dictation, idleLine, &gtk);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(gtk.text("line"), u"Note: Hello from the entry."_s);
        QCOMPARE(requestsTo(m_mock, "/v1/audio/transcriptions").size(), 1);
        QCOMPARE(requestsTo(m_mock, "/v1/chat/completions").size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_session.app->recordingsLeft(), QStringList(), 5000); // removed just after "→ idle"
    }

    // Holds over a GTK entry, with and without a selection, judged by what reaches the service and
    // what the entry and the clipboard hold afterwards. A hold in which nothing is said (the room's
    // noise only) ends as a too-short one does: the service would have written "Thank you." for
    // it. Speech is dictated, a quiet talker's too.
    void holdsWithoutSpeechChangeNothing_data()
    {
        QTest::addColumn<QString>("sound");  // "room", "quiet" or "normal"
        QTest::addColumn<double>("seconds"); // of the room's noise
        QTest::addColumn<bool>("selection");
        for (const bool selection : {true, false}) {
            const char *over = selection ? "over a selection" : "without a selection";
            QTest::addRow("silence held just past the shortest dictation (0.35 s) %s", over)
                << u"room"_s << 0.35 << selection;
            QTest::addRow("silence for 1.4 s %s", over) << u"room"_s << 1.4 << selection;
            QTest::addRow("silence for 5 s %s", over) << u"room"_s << 5.0 << selection;
            QTest::addRow("quiet speech (-35 dBFS) %s", over) << u"quiet"_s << 0.0 << selection;
            QTest::addRow("normal speech (-20 dBFS) %s", over) << u"normal"_s << 0.0 << selection;
        }
    }

    void holdsWithoutSpeechChangeNothing()
    {
        QFETCH(QString, sound);
        QFETCH(double, seconds);
        QFETCH(bool, selection);
        const double roomDb = -50;
        // The room's noise, with the words in it.
        std::mt19937 random(33);
        TestSounds::Samples samples;
        if (sound == u"room"_s) {
            samples = TestSounds::noise(u"pink"_s, seconds, roomDb, random);
        } else {
            const TestSounds::Samples words = TestSounds::spoken(m_session.files.path(), u"en"_s, u"Make it shorter."_s,
                                                                 sound == u"quiet"_s ? -35 : -20);
            QVERIFY(!words.empty());
            samples = TestSounds::inRoom(words, double(words.size()) / 16000 + 0.6, roomDb, random);
        }
        const QString played = m_session.files.filePath(u"hold.wav"_s);
        QVERIFY(TestSounds::write(played, samples));

        if (!m_gtk) {
            m_gtk = std::make_unique<DictationRig::TargetFields>();
            QVERIFY(
                m_gtk->start(u"/usr/bin/python3"_s, {QStringLiteral(MQ_SOURCE_DIR) + u"/tests/apps/gtkentry.py"_s}));
        }
        DictationRig::TargetFields &gtk = *m_gtk;
        gtk.set("line", u"Keep this selected."_s);
        QVERIFY(gtk.focus("line"));
        if (selection)
            QVERIFY(gtk.select("line", 5, 18));
        QVERIFY(copyElsewhere(u"copied elsewhere"_s));
        // What the service makes of silence, and an edit that would take it as the instruction.
        m_transcript = sound == u"room"_s ? u"Thank you."_s : u"make it shorter"_s;
        m_polished = sound == u"room"_s ? u"Thank you."_s : u"this one"_s;
        const qsizetype mark = m_session.app->logMark();
        m_mock.clearRequests();

        QCOMPARE(run(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s}), 0);
        auto release = qScopeGuard([] { run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}); });
        QVERIFY2(m_session.app->waitForLog(recordingLine, mark), qPrintable(m_session.app->logSince(mark)));
        QCOMPARE(run(u"paplay"_s, {u"--device=mq_mic_feed"_s, u"--latency-msec=20"_s, played}), 0);
        release.dismiss();
        QCOMPARE(run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}), 0);

        if (sound != u"room"_s) {
            QVERIFY2(m_session.app->waitForLog(idleLine, mark, 60000), qPrintable(m_session.app->logSince(mark)));
            const QList<MockRequest> uploads = requestsTo(m_mock, "/v1/audio/transcriptions");
            QCOMPARE(uploads.size(), 1);
            QCOMPARE(gtk.text("line"), selection ? u"Keep this one."_s : u"Keep this selected. this one"_s);
            const RecordedWav wav = RecordedWav::parse(
                MultipartParser::parse(uploads.first().header("Content-Type"), uploads.first().body).fileBody());
            QVERIFY2(wav.valid, qPrintable(wav.problem));
            qInfo("%s speech arrived at %.1f dBFS over the whole recording", qPrintable(sound),
                  TestSounds::decibels(wav.rms()));
            QTRY_COMPARE_WITH_TIMEOUT(m_session.app->recordingsLeft(), QStringList(), 5000);
            return;
        }
        const QString ending = u"[AppStateManager] No speech in the recording"_s;
        QVERIFY2(m_session.app->waitForLog(ending, mark, 20000), qPrintable(m_session.app->logSince(mark)));
        const QString log = m_session.app->logSince(mark);
        qInfo("%s", qPrintable(log.mid(log.indexOf(ending)).section(u'\n', 0, 0)));
        QTest::qWait(1000); // nothing may follow
        QVERIFY(m_mock.requests().isEmpty());
        QVERIFY2(!m_session.app->logSince(mark).contains(u"→ transcribing"_s),
                 qPrintable(m_session.app->logSince(mark)));
        QCOMPARE(gtk.text("line"), u"Keep this selected."_s);
        if (selection)
            QCOMPARE(gtk.ask("selection line"), QByteArray("selection 5 18"));
        QCOMPARE(clipboardText(), u"copied elsewhere"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!panelShown(), 5000);
        QCOMPARE(m_session.app->recordingsLeft(), QStringList());
    }

    // Last: it freezes the desktop's sound server for a while.
    void aHungSoundServerIsShownWithoutFreezing()
    {
        const auto server = pid_t(qEnvironmentVariableIntValue("MQ_PULSE_PID"));
        QVERIFY2(server > 0, "needs MQ_PULSE_PID from scripts/desktop.sh");
        const QString trayIcon = trayIconWindow();
        QVERIFY2(!trayIcon.isEmpty(), "the status icon is not in the tray");
        QVERIFY(m_session.target.focus("line"));
        qsizetype mark = m_session.app->logMark();
        QCOMPARE(::kill(server, SIGSTOP), 0);
        auto thaw = qScopeGuard([server] { ::kill(server, SIGCONT); });

        // The key goes down on a server that hangs; the tray menu opened meanwhile comes up
        // at once (the fault was seconds of a frozen main thread). The click makes the hold a
        // shortcut, so the failed start is not brought up.
        QCOMPARE(run(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s}), 0);
        auto release = qScopeGuard([] { run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}); });
        QTest::qWait(100); // the app is handling the key-down by now
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(run(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, trayIcon, u"5"_s, u"5"_s, u"click"_s, u"3"_s}), 0);
        QVERIFY(QTest::qWaitFor([&] { return trayMenuOpen(trayIcon); }, 20000));
        const qint64 menuMs = clock.elapsed();
        release.dismiss();
        QCOMPARE(run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}), 0);
        QCOMPARE(run(u"xdotool"_s, {u"key"_s, u"Escape"_s}), 0);
        QVERIFY(QTest::qWaitFor([&] { return !trayMenuOpen(trayIcon); }, 10000));
        qInfo("the tray menu came up %lld ms after the click", qlonglong(menuMs));
        QVERIFY2(menuMs < 1500, qPrintable(QString::number(menuMs)));

        // The hung connection is dropped after the failed start.
        QVERIFY2(
            m_session.app->waitForLog(u"[PulseContext] The sound server is not responding; connecting anew"_s, mark),
            qPrintable(m_session.app->logSince(mark)));
        QVERIFY(!m_session.app->logSince(mark).contains(u"[AppStateManager] Failed to start recording"_s));
        QVERIFY(!errorPanelShown());
        QVERIFY(!m_session.app->logSince(mark).contains(u"→ recording"_s));
        QCOMPARE(m_session.app->recordingsLeft(), QStringList());

        // A plain hold now is refused at the gate, and its release says why.
        mark = m_session.app->logMark();
        QCOMPARE(run(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s}), 0);
        QTest::qWait(1000);
        QCOMPARE(run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}), 0);
        QVERIFY2(m_session.app->waitForLog(
                     u"[INFO] [PermissionsManager] No microphone: the sound server has not answered yet "
                     u"(The sound server is not responding)"_s,
                     mark, 10000),
                 qPrintable(m_session.app->logSince(mark)));
        QVERIFY2(m_session.app->waitForLog(u"[ERROR] [AppStateManager] Microphone not authorized"_s, mark, 10000),
                 qPrintable(m_session.app->logSince(mark)));
        QTRY_VERIFY_WITH_TIMEOUT(errorPanelShown(), 10000); // shown just after the log line

        // The server comes back: the app reconnects by itself and the next dictation works.
        thaw.dismiss();
        QCOMPARE(::kill(server, SIGCONT), 0);
        QVERIFY2(m_session.app->waitForLog(u"[PulseContext] Connected to the sound server again"_s, mark),
                 qPrintable(m_session.app->logSince(mark)));
        m_session.target.set("line", QString());
        m_transcript = u"the sound server is back"_s;
        m_polished = u"The sound server is back."_s;
        dictate(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_session.target.text("line"), m_polished);
        QTRY_COMPARE_WITH_TIMEOUT(m_session.app->recordingsLeft(), QStringList(), 5000); // removed just after "→ idle"
    }
};

MQ_TEST_MAIN(TestDictation)
#include "tst_dictation.moc"
