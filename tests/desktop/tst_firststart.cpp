// The first start of the real app on the headless desktop, as a new user meets it: the setup
// wizard holds the keyboard in its card, can always be left from its own buttons, and the
// pages behind it are reachable afterwards, on desktops where a step cannot be done.
#include "AppPlayer.h"
#include "AtspiDriver.h"
#include "DictationRig.h"
#include "MockHttpServer.h"
#include "MultipartParser.h"
#include "PrivateSoundServer.h"
#include "RecordedWav.h"
#include "Screenshot.h"
#include "TestMain.h"
#include "TestSounds.h"
#include "platform/desktop/DBusAccessibilityStatus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <atspi/atspi.h>

using namespace Qt::StringLiterals;

using AtspiDriver::focusedName;
using DictationRig::hold;
using DictationRig::key;
using DictationRig::tabTo;

namespace {

bool showsLabel(qint64 pid, const QString &text, int timeoutMs = 15000)
{
    return QTest::qWaitFor([&] { return AtspiDriver::showing(pid, u"label"_s, text); }, timeoutMs);
}

void shoot(const QString &name)
{
    DictationRig::run(u"import"_s, {u"-window"_s, u"root"_s, Screenshot::directory() + u'/' + name + u".png"_s});
}

/// Walks the Tab chain `count` times; every stop must be one of `card` (the wizard's controls).
QString tabStaysIn(qint64 pid, const QStringList &card, int count)
{
    for (int i = 0; i <= count; ++i) {
        std::optional<QString> name;
        (void)QTest::qWaitFor([&] { return (name = focusedName(pid)).has_value(); }, 5000);
        if (!name)
            return u"nothing has the focus after %1 Tabs"_s.arg(i);
        if (!card.contains(*name))
            return u"\"%1\" has the focus after %2 Tabs"_s.arg(*name).arg(i);
        if (i < count && !key(u"Tab"_s))
            return u"xdotool failed"_s;
    }
    return {};
}

/// The speech and chat services on loopback: they hear "hello world" and polish it.
void answerAsTheServices(MockHttpServer &services)
{
    services.setHandler([](const MockRequest &request) {
        return request.path == "/v1/chat/completions" ? DictationRig::chatReply(u"Hello, world."_s)
                                                      : DictationRig::transcriptionReply(u"hello world"_s);
    });
}

/// Starts `app` as at a first start (no key stored; with `dark`, the desktop's dark theme; the
/// speech service at `services`) and walks to the wizard's test step from the keyboard: the key
/// `typed` where the keyboard starts, and saved with Return. Empty once there, else what failed.
QString startOnTheTestStep(DictationRig::App &app, const QUrl &services, bool dark, const QString &typed)
{
    if (!DictationRig::storeKeys(QString(), QString()))
        return u"the key store could not be emptied"_s;
    app.writeSettings({{u"openaiBaseURL"_s, services.toString()}});
    if (dark)
        app.useDarkTheme();
    if (!app.start(30000, false))
        return u"the app did not start: "_s + app.log();
    if (!showsLabel(app.pid(), u"Step 1 of 2"_s))
        return u"no wizard: "_s + app.log();
    if (!QTest::qWaitFor([&] { return focusedName(app.pid()) == u"OpenAI API Key"_s; }, 10000))
        return u"the keyboard is not in the key field"_s;
    if (DictationRig::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, typed}) != 0 || !key(u"Return"_s))
        return u"xdotool failed"_s;
    return showsLabel(app.pid(), u"Step 2 of 2"_s) ? QString() : u"the test step did not come"_s;
}

/// Answers for the AT-SPI bus launcher on another session bus: accessibility is on, and its bus
/// is the desktop's (so the app joins the desktop's accessibility tree, which this test reads).
class AccessibilityLauncher : public QDBusVirtualObject
{
public:
    /// `address` empty: a launcher that hangs and never answers.
    explicit AccessibilityLauncher(QString address) : m_address(std::move(address)) {}
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (m_address.isEmpty())
            return true;
        if (message.member() == u"GetAddress"_s)
            return connection.send(message.createReply(m_address));
        if (message.member() == u"Get"_s)
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
        if (message.member() == u"GetAll"_s)
            return connection.send(message.createReply(
                QVariant::fromValue(QVariantMap{{u"IsEnabled"_s, true}, {u"ScreenReaderEnabled"_s, false}})));
        return false;
    }

private:
    QString m_address;
};

/// A session bus of our own with no Secret Service on it, and no activation of any; it offers
/// the desktop's accessibility bus only.
class BareSessionBus
{
public:
    /// With `frozenAccessibility`, the accessibility launcher on it never answers.
    explicit BareSessionBus(bool frozenAccessibility = false)
    {
        const QString config = m_dir.filePath(u"bus.conf"_s);
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(
                u"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                u"\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                u"<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                u"<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                u"<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"_s.arg(m_dir.filePath(u"bus"_s))
                    .toUtf8());
        file.close();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(u"dbus-daemon"_s, {u"--config-file="_s + config, u"--nofork"_s, u"--nopidfile"_s});
        m_process.waitForStarted(5000);
        (void)QTest::qWaitFor([this] { return QFile::exists(m_dir.filePath(u"bus"_s)); }, 5000);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.a11y.Bus"_s, u"GetAddress"_s));
        m_launcher = std::make_unique<AccessibilityLauncher>(
            frozenAccessibility ? QString() : reply.arguments().value(0).toString());
        QDBusConnection bus = QDBusConnection::connectToBus(address(), u"bare"_s);
        bus.registerVirtualObject(u"/org/a11y/bus"_s, m_launcher.get());
        m_ready = bus.registerService(u"org.a11y.Bus"_s) && !reply.arguments().isEmpty();
    }
    ~BareSessionBus()
    {
        QDBusConnection::disconnectFromBus(u"bare"_s);
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString address() const { return u"unix:path="_s + m_dir.filePath(u"bus"_s); }
    bool isReady() const { return m_ready && m_process.state() == QProcess::Running; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    std::unique_ptr<AccessibilityLauncher> m_launcher;
    bool m_ready = false;
};

/// Run in a child whose session bus has an accessibility launcher that never answers: the check
/// returns at once, and while the bus says nothing the event loop keeps turning.
int childMain(const QString &mode)
{
    if (mode != u"frozen-accessibility"_s)
        return 2;
    DBusAccessibilityStatus status;
    if (status.isEnabled())
        return 3;
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    bool done = false;
    bool answer = true;
    auto ask = [&]() -> QCoro::Task<void> {
        answer = co_await status.refresh();
        done = true;
    };
    QCoro::Task<void> asking = ask();
    if (done || !QTest::qWaitFor([&] { return turned; }, 5000) || done)
        return 4;
    // The time-out ends it, with nothing learnt: still off.
    if (!QTest::qWaitFor([&] { return done; }, 15000))
        return 5;
    return answer ? 6 : 0;
}

} // namespace

class TestFirstStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }

    void withoutACaptureSourceTheMeetingPageStillRecordsAnApplication()
    {
        // A sound server whose only source records the speakers: no microphone. Keys stored.
        PrivateSoundServer sound(PrivateSoundServer::Setup::monitorOnly);
        QVERIFY(sound.pactl({u"info"_s}));
        QVERIFY(DictationRig::storeKeys(u"sk-open"_s, u"sk-chat"_s));
        DictationRig::App app;
        app.setEnvironment(u"PULSE_SERVER"_s, QString::fromUtf8(sound.address()));
        QVERIFY2(app.start(30000, false), qPrintable(app.log()));
        auto stop = qScopeGuard([&] { app.stop(); });

        // The wizard, on the microphone step, names what is wrong and holds the keyboard.
        QVERIFY2(showsLabel(app.pid(), u"Step 1 of 2"_s), qPrintable(app.log()));
        QVERIFY(showsLabel(app.pid(), u"No Microphone Found"_s));
        shoot(u"desktop-firststart-no-microphone"_s);
        const QString problem =
            tabStaysIn(app.pid(), {u"Open your desktop's settings"_s, u"Continue without a microphone"_s}, 4);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Arrows and typing reach nothing under the card: the page and the sidebar stay.
        QVERIFY(key(u"Down"_s) && key(u"x"_s));
        QVERIFY(showsLabel(app.pid(), u"Step 1 of 2"_s));

        // Left from its own buttons: on without a microphone, then Skip.
        QVERIFY(AtspiDriver::click(app.pid(), u"push button"_s, u"Continue without a microphone"_s));
        QVERIFY(showsLabel(app.pid(), u"Step 2 of 2"_s));
        const QString onTest =
            tabStaysIn(app.pid(), {u"Press and hold to record"_s, u"Back"_s, u"Skip"_s, u"Done"_s}, 4);
        QVERIFY2(onTest.isEmpty(), qPrintable(onTest));
        QVERIFY(AtspiDriver::click(app.pid(), u"push button"_s, u"Skip"_s));
        QVERIFY(QTest::qWaitFor([&] { return !AtspiDriver::showing(app.pid(), u"label"_s, u"Step 2 of 2"_s); }, 5000));

        // The Meeting page records an application without any microphone.
        AppPlayer player(
            {u"Meeting App"_s, u"mq.firststart"_s, u"t_speakers"_s, AppPlayer::toneFile(450, 30), sound.address()});
        QVERIFY(player.isRunning());
        QVERIFY(AtspiDriver::click(app.pid(), u"table cell"_s, u"Meeting"_s));
        QVERIFY(QTest::qWaitFor([&] { return AtspiDriver::showing(app.pid(), u"push button"_s, u"Start Recording"_s); },
                                10000));
        shoot(u"desktop-firststart-meeting-without-microphone-idle"_s);
        AtspiAccessible *systemAudio = nullptr;
        for (const QString &role : {u"toggle button"_s, u"push button"_s, u"check box"_s, u"radio button"_s}) {
            if ((systemAudio = AtspiDriver::waitFor(app.pid(), role, u"System Audio"_s, 2000)))
                break;
        }
        QVERIFY(systemAudio);
        QVERIFY(AtspiDriver::click(systemAudio));
        g_object_unref(systemAudio);
        const qsizetype mark = app.logMark();
        QVERIFY(AtspiDriver::click(app.pid(), u"push button"_s, u"Start Recording"_s));
        QVERIFY2(app.waitForLog(u"[MeetingSessionManager] Meeting started, source: systemAudio"_s, mark, 15000),
                 qPrintable(app.logSince(mark)));
        shoot(u"desktop-firststart-meeting-without-microphone"_s);
        QVERIFY(app.log().contains(u"[Onboarding] Continuing without a microphone"_s));
    }

    void withAMicrophoneAndNoKeyTheWizardCanBeLeft()
    {
        QVERIFY(DictationRig::storeKeys(QString(), QString()));
        DictationRig::App app;
        QVERIFY2(app.start(30000, false), qPrintable(app.log()));
        auto stop = qScopeGuard([&] { app.stop(); });

        // Past the provider step to the key, counted as the first step and with no Back to
        // the provider step; the keyboard starts in the key field.
        QVERIFY2(showsLabel(app.pid(), u"Step 1 of 2"_s), qPrintable(app.log()));
        QVERIFY(QTest::qWaitFor([&] { return focusedName(app.pid()) == u"OpenAI API Key"_s; }, 10000));
        QVERIFY(!AtspiDriver::showing(app.pid(), u"push button"_s, u"Back"_s));
        const QString problem = tabStaysIn(app.pid(), {u"OpenAI API Key"_s, u"Get API Key"_s, u"Set up later"_s}, 6);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        shoot(u"desktop-firststart-no-key"_s);

        // Set up later: on to the test; Skip ends the wizard; the Meeting page is there.
        QVERIFY(AtspiDriver::click(app.pid(), u"push button"_s, u"Set up later"_s));
        QVERIFY(showsLabel(app.pid(), u"Step 2 of 2"_s));
        QVERIFY(AtspiDriver::click(app.pid(), u"push button"_s, u"Skip"_s));
        QVERIFY(QTest::qWaitFor([&] { return !AtspiDriver::showing(app.pid(), u"label"_s, u"Step 2 of 2"_s); }, 5000));
        QVERIFY(AtspiDriver::click(app.pid(), u"table cell"_s, u"Meeting"_s));
        QVERIFY(QTest::qWaitFor([&] { return AtspiDriver::showing(app.pid(), u"push button"_s, u"Start Recording"_s); },
                                10000));
        shoot(u"desktop-firststart-meeting-page"_s);
        QVERIFY(app.log().contains(u"[Onboarding] The API key is left for later"_s));
    }

    void aPersonAtTheKeyboardTakesTheTestRecordingByHoldingSpace_data() { DictationRig::addPaletteRows(); }

    void aPersonAtTheKeyboardTakesTheTestRecordingByHoldingSpace()
    {
        QFETCH(bool, dark);
        const QString palette = dark ? u"dark"_s : u"light"_s;
        MockHttpServer services;
        answerAsTheServices(services);
        QTemporaryDir files;
        const QString speech = files.filePath(u"speech.wav"_s);
        QCOMPARE(DictationRig::run(u"espeak-ng"_s, {u"-w"_s, speech, u"hello world, testing one two three"_s}), 0);
        DictationRig::App app;
        auto stop = qScopeGuard([&] {
            DictationRig::run(u"xdotool"_s, {u"keyup"_s, u"space"_s});
            app.stop();
        });

        // The key typed where the keyboard starts; Return saves it and the test step comes, with
        // the keyboard on its record control.
        const QString problem = startOnTheTestStep(app, services.url(), dark, u"sk-keyboard-only"_s);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(QTest::qWaitFor([&] { return focusedName(app.pid()) == u"Press and hold to record"_s; }, 10000));
        shoot(u"desktop-wizard-keyboard-test-%1"_s.arg(palette));

        // Space held for two and a half seconds and more while the person speaks: the X server
        // repeats the key the whole time. The keyboard stays in the step, off the bar's buttons.
        QCOMPARE(DictationRig::run(u"xdotool"_s, {u"keydown"_s, u"space"_s}), 0);
        QProcess speaker;
        speaker.start(u"paplay"_s, {u"--device=mq_mic_feed"_s, u"--latency-msec=20"_s, speech});
        QVERIFY(QTest::qWaitFor([&] { return focusedName(app.pid()) == u"Recording"_s; }, 1000));
        QTest::qWait(1000);
        shoot(u"desktop-wizard-keyboard-recording-%1"_s.arg(palette));
        QVERIFY(showsLabel(app.pid(), u"Step 2 of 2"_s, 0));
        QCOMPARE(focusedName(app.pid()), std::optional(u"Recording"_s));
        QTest::qWait(1500);
        QCOMPARE(DictationRig::run(u"xdotool"_s, {u"keyup"_s, u"space"_s}), 0);
        speaker.waitForFinished(10000);

        // Transcribed and polished; still on the test step; the keyboard stays on the record
        // control, there for another try.
        QVERIFY2(showsLabel(app.pid(), u"Everything is working!"_s), qPrintable(app.log()));
        QVERIFY(showsLabel(app.pid(), u"Hello, world."_s, 0));
        QVERIFY(showsLabel(app.pid(), u"Step 2 of 2"_s, 0));
        QVERIFY(QTest::qWaitFor([&] { return focusedName(app.pid()) == u"Press and hold to record"_s; }, 5000));
        shoot(u"desktop-wizard-keyboard-result-%1"_s.arg(palette));
        // All that was held went into one recording.
        const QList<MockRequest> requests = services.requests();
        QVERIFY(!requests.isEmpty());
        qsizetype audioBytes = 0;
        for (const MultipartPart &part :
             MultipartParser::parse(requests.first().header("Content-Type"), requests.first().body).parts) {
            if (part.filename)
                audioBytes = part.body.size();
        }
        const double seconds = double(audioBytes - 44) / (16000 * 4);
        QVERIFY2(seconds >= 1.8, qPrintable(u"recorded %1 s of 2.5 s and more held"_s.arg(seconds)));
        // Tab to Done; Return on it ends the wizard.
        for (int tabs = 0; tabs < 4 && focusedName(app.pid()) != u"Done"_s; ++tabs) {
            QVERIFY(key(u"Tab"_s));
            (void)QTest::qWaitFor([&] { return focusedName(app.pid()) != u"Press and hold to record"_s; }, 2000);
        }
        QCOMPARE(focusedName(app.pid()), std::optional(u"Done"_s));
        QVERIFY(key(u"Return"_s));
        QVERIFY(QTest::qWaitFor([&] { return !AtspiDriver::showing(app.pid(), u"label"_s, u"Try It Out!"_s); }, 5000));
    }

    void aSpaceHeldOnTheWayToTheTestStepRecordsNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Save OpenAI API Key") << u"Save OpenAI API Key"_s;
        QTest::newRow("Set up later") << u"Set up later"_s;
        QTest::newRow("Next, back on the key step with the key saved") << u"Next"_s;
    }

    // Space held on the button that moves the wizard on to the test step, with the desktop's own
    // repeats: the keyboard lands on the record control while the key is still down, and a key
    // that went down before the control had the keyboard records nothing there. A press that
    // begins on the record control records.
    void aSpaceHeldOnTheWayToTheTestStepRecordsNothing()
    {
        QFETCH(QString, button);
        MockHttpServer services;
        answerAsTheServices(services);
        DictationRig::App app;
        auto stop = qScopeGuard([&] {
            DictationRig::run(u"xdotool"_s, {u"keyup"_s, u"space"_s});
            app.stop();
        });
        QVERIFY(DictationRig::storeKeys(QString(), QString()));
        app.writeSettings({{u"openaiBaseURL"_s, services.url().toString()}});
        QVERIFY2(app.start(30000, false), qPrintable(app.log()));
        QVERIFY2(showsLabel(app.pid(), u"Step 1 of 2"_s), qPrintable(app.log()));
        QVERIFY(QTest::qWaitFor([&] { return focusedName(app.pid()) == u"OpenAI API Key"_s; }, 10000));
        if (button != u"Set up later"_s)
            QCOMPARE(DictationRig::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, u"sk-held-space"_s}), 0);
        if (button == u"Next"_s) {
            // Saved; Back from the test step shows the key step done, waiting for Next.
            QVERIFY(key(u"Return"_s));
            QVERIFY(showsLabel(app.pid(), u"Step 2 of 2"_s));
            QVERIFY(AtspiDriver::click(app.pid(), u"push button"_s, u"Back"_s));
            QVERIFY(showsLabel(app.pid(), u"Step 1 of 2"_s));
        }
        QVERIFY2(tabTo(app.pid(), button, 8), qPrintable(focusedName(app.pid()).value_or(u"nothing"_s)));

        const qsizetype mark = app.logMark();
        QVERIFY(hold(u"space"_s, 2500));
        QVERIFY(showsLabel(app.pid(), u"Step 2 of 2"_s));
        QVERIFY(QTest::qWaitFor([&] { return focusedName(app.pid()) == u"Press and hold to record"_s; }, 10000));
        // The app takes the keys in order: once it has the Tab after the hold, it has had every
        // repeat.
        QVERIFY(key(u"Tab"_s));
        QVERIFY(QTest::qWaitFor([&] { return focusedName(app.pid()) != u"Press and hold to record"_s; }, 10000));
        QVERIFY2(!app.logSince(mark).contains(u"[AudioRecorder] Recording started"_s), qPrintable(app.logSince(mark)));
        QVERIFY(showsLabel(app.pid(), u"Step 2 of 2"_s, 0));

        QVERIFY(key(u"shift+Tab"_s));
        QVERIFY(QTest::qWaitFor([&] { return focusedName(app.pid()) == u"Press and hold to record"_s; }, 10000));
        QVERIFY(hold(u"space"_s, 800));
        QVERIFY2(app.waitForLog(u"[AudioRecorder] Recording started"_s, mark, 10000), qPrintable(app.logSince(mark)));
        QVERIFY(app.waitForLog(u"[AudioRecorder] Recording stopped"_s, mark, 10000));
    }

    // The test step hears speech by the dictation's rule: held in silence (a muted or dead
    // microphone) nothing is sent and it says so; a quiet talker and a normal one are heard. Each
    // try is made from the record control the one before left there.
    void theTestRecordingTellsSilenceFromSpeech_data() { DictationRig::addPaletteRows(); }

    void theTestRecordingTellsSilenceFromSpeech()
    {
        QFETCH(bool, dark);
        const QString palette = dark ? u"dark"_s : u"light"_s;
        MockHttpServer services;
        answerAsTheServices(services);
        QTemporaryDir files;
        const auto speech = [&files](const QString &name, double levelDb) {
            const TestSounds::Samples words =
                TestSounds::spoken(files.path(), u"en"_s, u"Hello world, testing one two three."_s, levelDb);
            const QString path = files.filePath(name + u".wav"_s);
            return !words.empty() && TestSounds::write(path, words) ? path : QString();
        };
        const QString quiet = speech(u"quiet"_s, -35);
        const QString normal = speech(u"normal"_s, -20);
        QVERIFY(!quiet.isEmpty() && !normal.isEmpty());
        DictationRig::App app;
        auto stop = qScopeGuard([&] {
            DictationRig::run(u"xdotool"_s, {u"keyup"_s, u"space"_s});
            app.stop();
        });
        const QString problem = startOnTheTestStep(app, services.url(), dark, u"sk-tells-silence"_s);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        const auto uploads = [&services] {
            QList<MockRequest> sent;
            for (const MockRequest &request : services.requests()) {
                if (request.path == "/v1/audio/transcriptions")
                    sent.append(request);
            }
            return sent;
        };
        // Space held on the record control while `played` (nothing: silence) goes into the microphone.
        const auto hold = [&](const QString &played) {
            if (!QTest::qWaitFor([&] { return focusedName(app.pid()) == u"Press and hold to record"_s; }, 10000))
                return false;
            if (DictationRig::run(u"xdotool"_s, {u"keydown"_s, u"space"_s}) != 0 ||
                !QTest::qWaitFor([&] { return focusedName(app.pid()) == u"Recording"_s; }, 2000))
                return false;
            if (played.isEmpty())
                QTest::qWait(1500);
            else if (DictationRig::run(u"paplay"_s, {u"--device=mq_mic_feed"_s, u"--latency-msec=20"_s, played}) != 0)
                return false;
            return DictationRig::run(u"xdotool"_s, {u"keyup"_s, u"space"_s}) == 0;
        };

        // Silence: nothing sent; said in plain words; the record control is there again.
        qsizetype mark = app.logMark();
        QVERIFY(hold(QString()));
        QVERIFY2(showsLabel(app.pid(), u"No speech was heard."_s), qPrintable(app.logSince(mark)));
        QVERIFY(!AtspiDriver::showing(app.pid(), u"label"_s, u"Everything is working!"_s));
        QVERIFY(app.logSince(mark).contains(u"[Onboarding] The test recording held no speech"_s));
        QVERIFY(QTest::qWaitFor([&] { return focusedName(app.pid()) == u"Press and hold to record"_s; }, 5000));
        shoot(u"desktop-wizard-test-silence-%1"_s.arg(palette));
        QTest::qWait(500); // nothing may follow
        QCOMPARE(services.requests().size(), 0);

        // A quiet talker, then a normal one: each heard, sent and polished.
        for (const auto &[played, name] : {std::pair{quiet, u"quiet"_s}, std::pair{normal, u"normal"_s}}) {
            const qsizetype before = uploads().size();
            mark = app.logMark();
            QVERIFY(hold(played));
            QVERIFY2(QTest::qWaitFor([&] { return uploads().size() == before + 1; }, 15000),
                     qPrintable(app.logSince(mark)));
            QVERIFY2(showsLabel(app.pid(), u"Everything is working!"_s), qPrintable(app.logSince(mark)));
            QVERIFY(showsLabel(app.pid(), u"Hello, world."_s, 0));
            QVERIFY(!AtspiDriver::showing(app.pid(), u"label"_s, u"No speech was heard."_s));
            QVERIFY(QTest::qWaitFor([&] { return focusedName(app.pid()) == u"Press and hold to record"_s; }, 5000));
            shoot(u"desktop-wizard-test-%1-speech-%2"_s.arg(name, palette));
            const MockRequest upload = uploads().last();
            const RecordedWav wav =
                RecordedWav::parse(MultipartParser::parse(upload.header("Content-Type"), upload.body).fileBody());
            QVERIFY2(wav.valid, qPrintable(wav.problem));
            qInfo("%s speech arrived at %.1f dBFS over the whole recording", qPrintable(name),
                  TestSounds::decibels(wav.rms()));
        }
        QCOMPARE(app.recordingsLeft(), QStringList());
    }

    void aFrozenAccessibilityBusStallsNothing()
    {
        BareSessionBus bus(true);
        QVERIFY(bus.isReady());
        const QByteArray desktopBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        QByteArray output;
        const int code = runTestChild(u"frozen-accessibility"_s, &output);
        qputenv("DBUS_SESSION_BUS_ADDRESS", desktopBus);
        QVERIFY2(code == 0, qPrintable(u"child ended with %1: "_s.arg(code) + QString::fromUtf8(output)));
    }

    void aKeySavedWithoutASecretServiceSaysItIsKeptForTheSessionOnly()
    {
        // A desktop whose session bus has no Secret Service on it.
        BareSessionBus bus;
        QVERIFY(bus.isReady());
        DictationRig::App app;
        app.setEnvironment(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
        QVERIFY2(app.start(30000, false), qPrintable(app.log()));
        auto stop = qScopeGuard([&] { app.stop(); });
        QVERIFY(app.waitForLog(u"[KeychainService] No Secret Service is reachable"_s, 0, 15000));

        QVERIFY2(showsLabel(app.pid(), u"Enter Your OpenAI API Key"_s), qPrintable(app.log()));
        QVERIFY(AtspiDriver::click(app.pid(), u"password text"_s, u"OpenAI API Key"_s));
        QCOMPARE(DictationRig::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, u"sk-session-only"_s}), 0);
        // Return saves, as the button does.
        QVERIFY(key(u"Return"_s));
        QVERIFY(showsLabel(app.pid(),
                           u"Kept only until Murmelquill quits: no Secret Service (such as GNOME Keyring or KWallet) "
                           u"is running to store it."_s));
        shoot(u"desktop-firststart-key-session-only"_s);
        // The step waits for the note to be read; Next goes on.
        QVERIFY(showsLabel(app.pid(), u"Enter Your OpenAI API Key"_s));
        QVERIFY(AtspiDriver::click(app.pid(), u"push button"_s, u"Next"_s));
        QVERIFY(QTest::qWaitFor(
            [&] { return !AtspiDriver::showing(app.pid(), u"label"_s, u"Enter Your OpenAI API Key"_s); }, 5000));
        QVERIFY(!app.log().contains(u"sk-session-only"_s));
    }
};

MQ_TEST_MAIN_WITH_CHILD(TestFirstStart, childMain)
#include "tst_firststart.moc"
