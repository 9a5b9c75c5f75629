#include "TestMain.h"

#include "AtspiDriver.h"
#include "DictationRig.h"
#include "MockHttpServer.h"
#include "Screenshot.h"
#include "platform/keyring/KeyringSecretStore.h"
#include "services/KeychainService.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>

#include <atspi/atspi.h>

using namespace Qt::StringLiterals;
using AtspiDriver::click;
using AtspiDriver::waitFor;
using DictationRig::hold;
using DictationRig::key;
using DictationRig::output;
using DictationRig::tabTo;

namespace {

/// The tray icon's window inside the tray host's panel, or nothing.
QString trayIconWindow()
{
    const QStringList lines = output(u"xwininfo"_s, {u"-root"_s, u"-tree"_s}).split(u'\n');
    bool inPanel = false;
    for (const QString &line : lines) {
        if (line.contains(u"(\"panel\" \"trayer\")"_s))
            inPanel = true;
        else if (inPanel && line.contains(u"(\"murmelquill\" \"Murmelquill\")"_s))
            return line.trimmed().section(u' ', 0, 0);
    }
    return {};
}

/// Every file under `folder` that holds `secret`.
QStringList filesHolding(const QString &folder, const QByteArray &secret)
{
    QStringList holders;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            holders.append(file.fileName());
    }
    return holders;
}

/// Opens the window as a person does: the tray icon's menu, "Open Murmelquill"; true once its
/// sidebar shows.
bool openFromTheTray(qint64 pid)
{
    QString tray;
    if (!QTest::qWaitFor([&] { return !(tray = trayIconWindow()).isEmpty(); }, 20000))
        return false;
    // A popup menu is not among the app's accessible windows: the keyboard picks the item.
    // With nothing chosen yet, Up goes to the last item ("Quit Murmelquill"), Up again to
    // "Open Murmelquill" above the separator. On a loaded machine the menu can open after
    // the keys went by; then it is closed and opened again, given longer.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (DictationRig::run(u"xdotool"_s,
                              {u"mousemove"_s, u"--window"_s, tray, u"8"_s, u"8"_s, u"click"_s, u"3"_s}) != 0)
            return false;
        QTest::qWait(500 * attempt);
        if (DictationRig::run(u"xdotool"_s, {u"key"_s, u"--delay"_s, u"100"_s, u"Up"_s, u"Up"_s, u"Return"_s}) != 0)
            return false;
        if (QTest::qWaitFor([&] { return AtspiDriver::showing(pid, u"table cell"_s, u"Provider"_s); }, 10000))
            return true;
        DictationRig::run(u"xdotool"_s, {u"key"_s, u"Escape"_s});
    }
    return false;
}

/// Presses and lets go of a key, then waits a moment: the app takes a press that comes right
/// after a release for a repeat of a held key.
bool press(const QString &name)
{
    const bool sent = key(name);
    QTest::qWait(400);
    return sent;
}

bool focusReaches(qint64 pid, const QString &name)
{
    return QTest::qWaitFor([&] { return AtspiDriver::focusedName(pid) == name; }, 10000);
}

/// The control named `name`, whichever role assistive tools give it.
AtspiAccessible *control(qint64 pid, const QString &name)
{
    for (const QString &role : {u"push button"_s, u"toggle button"_s, u"radio button"_s, u"check box"_s}) {
        if (AtspiAccessible *found = AtspiDriver::waitFor(pid, role, name, 500))
            return found;
    }
    return nullptr;
}

/// The app started for a walk through its window, with `services` on loopback as its speech
/// service, which hears nothing in a meeting, and its chat service, which answers nothing; the
/// OpenAI key stored.
bool startForAWalk(DictationRig::App &app, MockHttpServer &services, bool dark)
{
    services.setHandler([](const MockRequest &request) {
        if (request.path.startsWith("/v1/audio/transcriptions"))
            return MockResponse::json(200, R"({"text":"","segments":[]})");
        return MockResponse::text(404, "no such thing");
    });
    if (!DictationRig::storeKeys(u"sk-walk"_s, QString()))
        return false;
    app.writeSettings({{u"transcriptionProvider"_s, u"local"_s},
                       {u"llmProvider"_s, u"ollama"_s},
                       {u"ollamaEndpoint"_s, services.url().toString()},
                       {u"openaiBaseURL"_s, services.url().toString()},
                       {u"hotkey"_s, u"control"_s}});
    if (dark)
        app.useDarkTheme();
    return app.start();
}

void shoot(const QString &name)
{
    DictationRig::run(u"import"_s, {u"-window"_s, u"root"_s, Screenshot::directory() + u'/' + name + u".png"_s});
}

} // namespace

class TestSettingsWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }

    void aKeyTypedOnTheProviderPageGoesToTheSecretServiceOnly()
    {
        const QString key = u"aai-%1-desktop-key"_s.arg(QDateTime::currentMSecsSinceEpoch());
        DictationRig::App app;
        // Setup complete (no wizard), and the meeting service whose key the page then asks for.
        // The page asks the services for their models when a key is stored: never the real ones here.
        const QString nowhere = u"http://127.0.0.1:9"_s;
        app.writeSettings({{u"transcriptionProvider"_s, u"local"_s},
                           {u"llmProvider"_s, u"ollama"_s},
                           {u"realtimeTranscriptionProvider"_s, u"assemblyai"_s},
                           {u"openaiBaseURL"_s, nowhere},
                           {u"deepseekBaseURL"_s, nowhere},
                           {u"claudeBaseURL"_s, nowhere}});
        QVERIFY2(app.start(), qPrintable(app.log()));
        auto stop = qScopeGuard([&] { app.stop(); });

        QVERIFY(openFromTheTray(app.pid()));
        // The sidebar's Provider page.
        AtspiAccessible *provider = waitFor(app.pid(), u"table cell"_s, u"Provider"_s);
        QVERIFY(provider);
        QVERIFY(click(provider));
        g_object_unref(provider);

        // The meeting section is at the foot of the page: the mouse wheel brings it up.
        AtspiAccessible *heading = waitFor(app.pid(), u"label"_s, u"Speech-to-Text"_s);
        QVERIFY(heading);
        QVERIFY(click(heading));
        g_object_unref(heading);
        QCOMPARE(DictationRig::run(u"xdotool"_s, {u"click"_s, u"--repeat"_s, u"20"_s, u"--delay"_s, u"30"_s, u"5"_s}),
                 0);
        QTest::qWait(500);

        // Type the key into its field as a person would, and save it.
        AtspiAccessible *field = waitFor(app.pid(), u"password text"_s, u"AssemblyAI API Key"_s);
        QVERIFY(field);
        QVERIFY(click(field));
        g_object_unref(field);
        QCOMPARE(DictationRig::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, key}), 0);
        AtspiAccessible *save = waitFor(app.pid(), u"push button"_s, u"Save AssemblyAI API Key"_s);
        QVERIFY(save);
        QVERIFY(click(save));
        g_object_unref(save);

        // In the Secret Service...
        KeyringSecretStore keyring(QString::fromLatin1(KeychainService::serviceName));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return QCoro::waitFor(keyring.read(QString::fromLatin1(KeychainService::assemblyAIKeyAccount))) ==
                       std::optional(key);
            },
            15000));
        // ...and nowhere else: not in the app's files, its output or the desktop's files.
        QVERIFY(app.stop());
        stop.dismiss();
        QCOMPARE(filesHolding(app.home(), key.toUtf8()), QStringList());
        if (qEnvironmentVariableIsSet("MQ_DESKTOP_DIR"))
            QCOMPARE(filesHolding(qEnvironmentVariable("MQ_DESKTOP_DIR"), key.toUtf8()), QStringList());
        QVERIFY(!app.output().contains(key.toUtf8()));
        QVERIFY(app.log().contains(u"[KeychainService] API keys are kept in the Secret Service"_s));
    }

    void theWindowByKeyboardAndScreenReader_data() { DictationRig::addPaletteRows(); }

    void theWindowByKeyboardAndScreenReader()
    {
        QFETCH(bool, dark);
        const QString palette = dark ? u"dark"_s : u"light"_s;
        MockHttpServer services;
        DictationRig::App app;
        QVERIFY2(startForAWalk(app, services, dark), qPrintable(app.log()));
        auto stop = qScopeGuard([&] { app.stop(); });
        const qint64 pid = app.pid();
        QVERIFY(openFromTheTray(pid));

        // The sidebar: the arrows go from page to page across the section headers.
        QVERIFY(click(pid, u"table cell"_s, u"Dictionary"_s));
        QVERIFY(QTest::qWaitFor([&] { return AtspiDriver::showing(pid, u"text"_s, u"Term"_s); }, 10000));
        QVERIFY(key(u"Down"_s));
        QVERIFY(QTest::qWaitFor([&] { return AtspiDriver::showing(pid, u"label"_s, u"Speech-to-Text"_s); }, 10000));
        // A drop-down is named by its label and read for its value.
        AtspiAccessible *engine = waitFor(pid, u"combo box"_s, u"Engine"_s, 5000);
        QVERIFY(engine);
        QCOMPARE(AtspiDriver::text(engine), u"Local (On-Device)"_s);
        g_object_unref(engine);
        shoot(u"desktop-window-provider-%1"_s.arg(palette));
        QVERIFY(key(u"Down"_s));
        AtspiAccessible *hotkey = waitFor(pid, u"combo box"_s, u"Hold-to-record key"_s, 10000);
        QVERIFY(hotkey);
        QCOMPARE(AtspiDriver::text(hotkey), u"⌃ Control"_s);
        g_object_unref(hotkey);
        shoot(u"desktop-window-general-%1"_s.arg(palette));

        // The Meeting page: the chosen source is reported checked, the other not.
        QVERIFY(key(u"Home"_s) && key(u"Down"_s));
        QVERIFY(
            QTest::qWaitFor([&] { return AtspiDriver::showing(pid, u"push button"_s, u"Start Recording"_s); }, 10000));
        AtspiAccessible *microphone = control(pid, u"Microphone"_s);
        AtspiAccessible *systemAudio = control(pid, u"System Audio"_s);
        QVERIFY(microphone && systemAudio);
        QVERIFY(AtspiDriver::hasState(microphone, ATSPI_STATE_CHECKED));
        QVERIFY(!AtspiDriver::hasState(systemAudio, ATSPI_STATE_CHECKED));
        g_object_unref(microphone);
        g_object_unref(systemAudio);
        shoot(u"desktop-window-meeting-%1"_s.arg(palette));

        // Start Recording by keyboard: Return and Enter press the focused button as Space does,
        // and the keyboard stays with the meeting's controls throughout.
        QVERIFY(tabTo(pid, u"Start Recording"_s, 12));
        qsizetype mark = app.logMark();
        QVERIFY(press(u"Return"_s));
        QVERIFY2(app.waitForLog(u"[MeetingSessionManager] Meeting started"_s, mark, 15000), qPrintable(app.log()));
        QVERIFY2(focusReaches(pid, u"Pause"_s), qPrintable(AtspiDriver::focusedName(pid).value_or(u"nothing"_s)));
        shoot(u"desktop-window-meeting-recording-%1"_s.arg(palette));
        QVERIFY(press(u"KP_Enter"_s));
        QVERIFY(focusReaches(pid, u"Resume"_s));
        QVERIFY(app.logSince(mark).contains(u"[MeetingSessionManager] Meeting paused"_s));
        QVERIFY(press(u"space"_s));
        QVERIFY(focusReaches(pid, u"Pause"_s));
        QVERIFY(key(u"Tab"_s));
        QVERIFY(focusReaches(pid, u"End Meeting"_s));
        QVERIFY(press(u"Return"_s));
        QVERIFY2(focusReaches(pid, u"New Meeting"_s), qPrintable(app.logSince(mark)));
        QVERIFY(press(u"Return"_s));
        QVERIFY(focusReaches(pid, u"Start Recording"_s));

        // Return held on Start Recording, with the desktop's own repeats: one meeting starts, and
        // the repeats do not press Pause, which has the keyboard once it records.
        mark = app.logMark();
        QVERIFY(hold(u"Return"_s, 2000));
        QVERIFY2(app.waitForLog(u"[MeetingSessionManager] Meeting started"_s, mark, 15000), qPrintable(app.log()));
        QVERIFY(focusReaches(pid, u"Pause"_s));
        QCOMPARE(app.logSince(mark).count(u"[MeetingSessionManager] Meeting started"_s), 1);
        QVERIFY2(!app.logSince(mark).contains(u"[MeetingSessionManager] Meeting paused"_s),
                 qPrintable(app.logSince(mark)));
        QVERIFY(key(u"Tab"_s));
        QVERIFY(focusReaches(pid, u"End Meeting"_s));
        QVERIFY(press(u"space"_s));
        QVERIFY(focusReaches(pid, u"New Meeting"_s));

        // The dictionary: Return adds the term; Tab reaches its row's named buttons.
        QVERIFY(click(pid, u"table cell"_s, u"Dictionary"_s));
        QVERIFY(click(pid, u"text"_s, u"Term"_s));
        QCOMPARE(DictationRig::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, u"Kubernetes"_s}), 0);
        QVERIFY(key(u"Return"_s));
        QVERIFY(QTest::qWaitFor([&] { return AtspiDriver::showing(pid, u"label"_s, u"Kubernetes"_s); }, 10000));
        QVERIFY(tabTo(pid, u"Delete Kubernetes"_s, 8));
        shoot(u"desktop-window-dictionary-%1"_s.arg(palette));
        QVERIFY(key(u"space"_s));
        QVERIFY(QTest::qWaitFor([&] { return !AtspiDriver::showing(pid, u"label"_s, u"Kubernetes"_s); }, 10000));
    }

    // The keyboard without harm, on the X server, whose repeats of a held key Qt often leaves
    // unmarked: a held Space presses a button once, and where a pressed control hides or disables
    // itself the keyboard lands somewhere safe, never on the next button by itself.
    void heldKeysActOnceAndTheKeyboardLandsSafely()
    {
        MockHttpServer services;
        DictationRig::App app;
        QVERIFY2(startForAWalk(app, services, false), qPrintable(app.log()));
        auto stop = qScopeGuard([&] { app.stop(); });
        const qint64 pid = app.pid();
        QVERIFY(openFromTheTray(pid));
        const auto focused = [pid] { return AtspiDriver::focusedName(pid).value_or(u"nothing"_s); };

        // Modes: Space held on "+" adds one mode; "−" deletes it, and the keyboard is on the list.
        const QString newMode = u"✏️  New Mode"_s;
        QVERIFY(click(pid, u"table cell"_s, u"Modes"_s));
        QVERIFY(tabTo(pid, u"Add mode"_s, 12));
        QVERIFY(hold(u"space"_s, 1500));
        // The app takes the keys in order: once it has the Tab after the hold, it has had every
        // repeat.
        QVERIFY(key(u"Tab"_s));
        QVERIFY2(focusReaches(pid, u"Delete mode"_s), qPrintable(focused()));
        QVERIFY(QTest::qWaitFor([&] { return AtspiDriver::count(pid, u"table cell"_s, newMode) > 0; }, 10000));
        QCOMPARE(AtspiDriver::count(pid, u"table cell"_s, newMode), 1);
        QVERIFY(press(u"space"_s));
        QVERIFY(QTest::qWaitFor([&] { return AtspiDriver::count(pid, u"table cell"_s, newMode) == 0; }, 10000));
        QVERIFY2(focusReaches(pid, u"Modes"_s), qPrintable(focused()));
        shoot(u"desktop-keyboard-mode-deleted"_s);

        // The meeting: Space held on Start Recording starts one meeting and pauses nothing,
        // though the keyboard is on Pause once it records.
        QVERIFY(click(pid, u"table cell"_s, u"Meeting"_s));
        QVERIFY(
            QTest::qWaitFor([&] { return AtspiDriver::showing(pid, u"push button"_s, u"Start Recording"_s); }, 10000));
        QVERIFY(tabTo(pid, u"Start Recording"_s, 12));
        qsizetype mark = app.logMark();
        QVERIFY(hold(u"space"_s, 4000));
        QVERIFY2(app.waitForLog(u"[MeetingSessionManager] Meeting started"_s, mark, 15000), qPrintable(app.log()));
        QVERIFY2(focusReaches(pid, u"Pause"_s), qPrintable(focused()));
        QVERIFY(key(u"Tab"_s));
        QVERIFY(focusReaches(pid, u"End Meeting"_s));
        QCOMPARE(app.logSince(mark).count(u"[MeetingSessionManager] Meeting started"_s), 1);
        QVERIFY2(!app.logSince(mark).contains(u"[MeetingSessionManager] Meeting paused"_s),
                 qPrintable(app.logSince(mark)));
        QVERIFY(press(u"space"_s));
        QVERIFY2(focusReaches(pid, u"New Meeting"_s), qPrintable(app.logSince(mark)));
        // Held on New Meeting: the ready page, and nothing started.
        mark = app.logMark();
        QVERIFY(hold(u"space"_s, 4000));
        QVERIFY(focusReaches(pid, u"Start Recording"_s));

        // The dictionary: a term added by Return on Add, and Return again, deletes nothing; the
        // next term goes in by Return too.
        QVERIFY(click(pid, u"table cell"_s, u"Dictionary"_s));
        QVERIFY(click(pid, u"text"_s, u"Term"_s));
        // After the click, which the app takes after the keys before it.
        QVERIFY2(!app.logSince(mark).contains(u"[MeetingSessionManager] Meeting started"_s),
                 qPrintable(app.logSince(mark)));
        QCOMPARE(DictationRig::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, u"Kubernetes"_s}), 0);
        QVERIFY(tabTo(pid, u"Add term"_s, 3));
        mark = app.logMark();
        QVERIFY(press(u"Return"_s));
        QVERIFY(QTest::qWaitFor([&] { return AtspiDriver::showing(pid, u"label"_s, u"Kubernetes"_s); }, 10000));
        QVERIFY2(focusReaches(pid, u"Term"_s), qPrintable(focused()));
        QVERIFY(press(u"Return"_s));
        QCOMPARE(DictationRig::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, u"Helm"_s}), 0);
        QVERIFY(press(u"Return"_s));
        QVERIFY(QTest::qWaitFor([&] { return AtspiDriver::showing(pid, u"label"_s, u"Helm"_s); }, 10000));
        QVERIFY(AtspiDriver::showing(pid, u"label"_s, u"Kubernetes"_s));
        QVERIFY2(!app.logSince(mark).contains(u"[DictionaryManager] Saved 0 entries"_s),
                 qPrintable(app.logSince(mark)));
        // Edited in the sheet and saved by Return: the keyboard is on that term's row.
        QVERIFY(tabTo(pid, u"Edit Helm"_s, 12));
        QVERIFY(press(u"Return"_s));
        QVERIFY(QTest::qWaitFor([&] { return AtspiDriver::showing(pid, u"push button"_s, u"Save"_s); }, 10000));
        QVERIFY(key(u"End"_s));
        QCOMPARE(DictationRig::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, u" 3"_s}), 0);
        QVERIFY(press(u"Return"_s));
        QVERIFY2(focusReaches(pid, u"Helm 3"_s), qPrintable(focused()));
        shoot(u"desktop-keyboard-term-saved"_s);
        // Delete held on a term deletes that one: the keyboard lands on the term now in its place,
        // which the repeats of the key held since never delete.
        QVERIFY(press(u"Up"_s));
        QVERIFY2(focusReaches(pid, u"Kubernetes"_s), qPrintable(focused()));
        mark = app.logMark();
        QVERIFY(hold(u"Delete"_s, 1500));
        QVERIFY(key(u"Tab"_s));
        QVERIFY2(focusReaches(pid, u"Edit Helm 3"_s), qPrintable(focused()));
        QVERIFY(!AtspiDriver::showing(pid, u"label"_s, u"Kubernetes"_s));
        QVERIFY(app.waitForLog(u"[DictionaryManager] Saved 1 entries"_s, mark, 10000));
        QVERIFY2(!app.logSince(mark).contains(u"[DictionaryManager] Saved 0 entries"_s),
                 qPrintable(app.logSince(mark)));

        // General: Space, Tab, Space at a brisk typist's pace switch both check boxes.
        QVERIFY(click(pid, u"table cell"_s, u"General"_s));
        QVERIFY(tabTo(pid, u"Launch at login"_s, 12));
        QCOMPARE(DictationRig::run(u"xdotool"_s, {u"key"_s, u"--delay"_s, u"60"_s, u"space"_s, u"Tab"_s, u"space"_s}),
                 0);
        QVERIFY(focusReaches(pid, u"Automatically check for updates"_s));
        for (const QString &name : {u"Launch at login"_s, u"Automatically check for updates"_s}) {
            AtspiAccessible *box = control(pid, name);
            QVERIFY(box);
            const bool checked = QTest::qWaitFor([&] { return AtspiDriver::hasState(box, ATSPI_STATE_CHECKED); }, 5000);
            g_object_unref(box);
            QVERIFY2(checked, qPrintable(name));
        }
    }
};

MQ_TEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
