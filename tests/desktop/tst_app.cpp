#include "AtspiDriver.h"
#include "PrivateDisplay.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atspi/atspi.h>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

const QString launchedLine = u"[Murmelquill] App launched — all systems go"_s;
constexpr int startTimeoutMs = 30000;

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// The app in a home of its own, started as the user would start it.
class AppUnderTest
{
public:
    AppUnderTest()
    {
        const QString root = m_dir.path();
        for (const char *sub : {"/config", "/state", "/data", "/cache", "/run", "/tmp"})
            QDir().mkpath(root + QLatin1String(sub));
        QFile::setPermissions(root + u"/run"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"HOME"_s, root);
        m_env.insert(u"XDG_CONFIG_HOME"_s, root + u"/config"_s);
        m_env.insert(u"XDG_STATE_HOME"_s, root + u"/state"_s);
        m_env.insert(u"XDG_DATA_HOME"_s, root + u"/data"_s);
        m_env.insert(u"XDG_CACHE_HOME"_s, root + u"/cache"_s);
        m_env.insert(u"XDG_RUNTIME_DIR"_s, root + u"/run"_s);
        m_env.insert(u"TMPDIR"_s, root + u"/tmp"_s);
        m_env.remove(u"MURMELQUILL_FAKE_PLATFORM"_s);
    }

    ~AppUnderTest()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcessEnvironment &env() { return m_env; }
    QString settingsPath() const { return m_dir.path() + u"/config/Murmelquill/settings.json"_s; }
    QString logPath() const { return m_dir.path() + u"/state/Murmelquill/murmelquill.log"_s; }
    QString crashDir() const { return m_dir.path() + u"/state/Murmelquill/crashes"_s; }
    QString tempDir() const { return m_dir.path() + u"/tmp"_s; }

    void writeSettings(const QByteArray &json)
    {
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    void start()
    {
        m_process.setProcessEnvironment(m_env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(MQ_APP_BINARY), {});
        QVERIFY(m_process.waitForStarted());
    }

    /// A second start in the same home; its exit code.
    int startAgain()
    {
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.start(QStringLiteral(MQ_APP_BINARY), {});
        if (!second.waitForFinished(startTimeoutMs)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    QString log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QStringList messages() const
    {
        static const QRegularExpression prefix(u"^\\[[^\\]]*\\] \\[[A-Z]+\\] "_s);
        QStringList result;
        for (QString line : log().split(u'\n', Qt::SkipEmptyParts))
            result.append(line.remove(prefix));
        return result;
    }

    bool waitForLog(const QString &text, int timeoutMs = startTimeoutMs)
    {
        return QTest::qWaitFor([&] { return log().contains(text); }, timeoutMs);
    }

    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    bool waitForExit(int timeoutMs = 20000) { return m_process.waitForFinished(timeoutMs); }
    QProcess &process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_process;
};

/// Our window ids embedded in the tray host's panel.
bool trayIconEmbedded()
{
    const QStringList lines = run(u"xwininfo"_s, {u"-root"_s, u"-tree"_s}).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).contains(u"(\"panel\" \"trayer\")"_s))
            continue;
        const qsizetype depth = lines.at(i).indexOf(u"0x"_s);
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            const qsizetype childDepth = lines.at(j).indexOf(u"0x"_s);
            if (childDepth < 0) // "N children:"
                continue;
            if (childDepth <= depth)
                break;
            if (lines.at(j).contains(u"(\"murmelquill\" \"Murmelquill\")"_s))
                return true;
        }
    }
    return false;
}

/// The id of a visible window titled "Murmelquill" of settings-window size, or empty.
QString settingsWindowId()
{
    const QStringList ids = run(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Murmelquill$"_s})
                                .split(u'\n', Qt::SkipEmptyParts);
    static const QRegularExpression geometry(u"Geometry: (\\d+)x(\\d+)"_s);
    for (const QString &id : ids) {
        const auto match = geometry.match(run(u"xdotool"_s, {u"getwindowgeometry"_s, id}));
        if (match.hasMatch() && match.captured(1).toInt() >= 700 && match.captured(2).toInt() >= 500)
            return id.trimmed();
    }
    return {};
}

bool settingsWindowVisible()
{
    return !settingsWindowId().isEmpty();
}

// Set up so that no setup step is open on this desktop: no wizard window at launch.
const QByteArray completeSetup = "{\"transcriptionProvider\": \"local\", \"llmProvider\": \"ollama\"}";

/// Clicks a control once it is on screen.
bool clickWhenShown(qint64 pid, const QString &role, const QString &name)
{
    return QTest::qWaitFor([&] { return AtspiDriver::showing(pid, role, name); }, 15000) &&
           AtspiDriver::click(pid, role, name);
}

} // namespace

class TestApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }

    void launchesIntoTheTrayAndTerminatesCleanly_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void launchesIntoTheTrayAndTerminatesCleanly()
    {
        QFETCH(int, signalNumber);
        AppUnderTest app;
        app.writeSettings(completeSetup);
        app.start();
        QVERIFY2(app.waitForLog(launchedLine), qPrintable(app.log()));
        QVERIFY(QTest::qWaitFor(trayIconEmbedded, 20000));
        QTest::qWait(1500); // both launch tasks have run by now
        QCOMPARE(app.messages().last(), launchedLine);
        QVERIFY(!settingsWindowVisible());

        app.signal(signalNumber);
        QVERIFY(app.waitForExit());
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
        QCOMPARE(app.messages().last(), u"[Murmelquill] App terminating"_s);
        QVERIFY(!trayIconEmbedded());
    }

    void secondStartReopensTheFirst()
    {
        AppUnderTest app;
        app.writeSettings(completeSetup);
        app.start();
        QVERIFY(app.waitForLog(launchedLine));
        QTest::qWait(1500);
        QVERIFY(!settingsWindowVisible());

        QCOMPARE(app.startAgain(), 0);
        QVERIFY(QTest::qWaitFor(settingsWindowVisible, 20000));
        QCOMPARE(app.log().count(launchedLine), 1); // the second start did not launch
        QCOMPARE(app.process().state(), QProcess::Running);
        app.signal(SIGTERM);
        QVERIFY(app.waitForExit());
        QCOMPARE(app.process().exitCode(), 0);
    }

    void withoutATrayTheWindowIsTheAppsFace()
    {
        // A desktop without a tray host; the X clients run here (xdotool and the app) go to it.
        PrivateDisplay desktop;
        QVERIFY(desktop.start());
        const QByteArray testDesktop = qgetenv("DISPLAY");
        qputenv("DISPLAY", desktop.name().toLocal8Bit());
        const auto restore = qScopeGuard([&] { qputenv("DISPLAY", testDesktop); });
        AppUnderTest app;
        app.env().insert(u"DISPLAY"_s, desktop.name());
        app.writeSettings(completeSetup);
        app.start();
        QVERIFY2(app.waitForLog(launchedLine), qPrintable(app.log()));
        QVERIFY(QTest::qWaitFor(settingsWindowVisible, 20000));
        QVERIFY(app.messages().contains(
            u"[MenuBarController] No system tray is available; the status icon cannot be shown"_s));

        // Closed, it says once how to come back and how to quit; the app keeps running.
        // On a loaded machine the window manager can take the window's activation after the
        // key has gone elsewhere; a close that did not arrive is asked for again.
        // The notice bears the same title: the key goes to the settings window's own id, so a
        // repeat never closes the notice instead.
        bool closed = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            const QString window = settingsWindowId();
            if (window.isEmpty())
                break;
            run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, window, u"key"_s, u"alt+F4"_s});
            closed = QTest::qWaitFor([] { return !settingsWindowVisible(); }, 10000);
        }
        closed = closed || !settingsWindowVisible();
        QVERIFY(closed);
        QVERIFY(clickWhenShown(app.pid(), u"push button"_s, u"OK"_s));
        // The press lands a moment after the click returns; while the notice still shows, the
        // app has a visible window and a start asks it for nothing.
        QVERIFY(QTest::qWaitFor([&] { return !AtspiDriver::showing(app.pid(), u"push button"_s, u"OK"_s); }, 15000));
        QCOMPARE(app.process().state(), QProcess::Running);

        // Started again: the window is back. Its menu quits.
        QCOMPARE(app.startAgain(), 0);
        QVERIFY(QTest::qWaitFor(settingsWindowVisible, 20000));
        QVERIFY(clickWhenShown(app.pid(), u"menu item"_s, u"Murmelquill"_s));
        QVERIFY(clickWhenShown(app.pid(), u"menu item"_s, u"Quit Murmelquill"_s));
        QVERIFY(QTest::qWaitFor([&] { return app.process().state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
        QCOMPARE(app.messages().last(), u"[Murmelquill] App terminating"_s);
    }

    void aCrashLeavesAReportTheNextLaunchLogs()
    {
        AppUnderTest app;
        app.writeSettings(completeSetup);
        app.start();
        QVERIFY(app.waitForLog(launchedLine));
        app.signal(SIGSEGV);
        QVERIFY(app.waitForExit());
        QCOMPARE(app.process().exitStatus(), QProcess::CrashExit);
        const QStringList reports = QDir(app.crashDir()).entryList({u"*.crash"_s}, QDir::Files);
        QCOMPARE(reports.size(), 1);
        QFile report(app.crashDir() + u'/' + reports.first());
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.readAll().contains("cause: SIGSEGV"));

        app.start();
        QVERIFY(app.waitForLog(u"[CrashReportService] Found a crash report from an earlier run: "_s));
        QVERIFY(app.waitForLog(launchedLine));
        app.signal(SIGTERM);
        QVERIFY(app.waitForExit());
        QCOMPARE(app.process().exitCode(), 0);
    }

    void whatAKillLeftIsRemovedAtTheNextStart()
    {
        AppUnderTest app;
        app.writeSettings(completeSetup);
        for (const QString &name : {u"murmelquill_0A1B2C3D-0000-4000-8000-000000000001.wav"_s,
                                    u"murmelquill_0A1B2C3D-0000-4000-8000-000000000002.wav"_s, u"other.wav"_s}) {
            QFile file(app.tempDir() + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
        }
        // Killed while saving its settings: an empty lock, which the settings store would wait
        // out for 30 s on the main thread at its first write.
        QFile lock(app.settingsPath() + u".lock"_s);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        app.start();
        QVERIFY2(app.waitForLog(launchedLine), qPrintable(app.log()));
        QVERIFY(app.messages().contains(u"[AudioRecorder] Removed 2 recording(s) left by an earlier run"_s));
        QCOMPARE(QDir(app.tempDir()).entryList(QDir::Files), QStringList{u"other.wav"_s});
        QVERIFY(app.messages().contains(u"[Settings] Removed the lock left by an earlier run"_s));
        // The app's own saves take the lock for a moment; the leftover would stay for 30 s.
        QTRY_VERIFY_WITH_TIMEOUT(!lock.exists(), 5000);
        app.signal(SIGTERM);
        QVERIFY(app.waitForExit());
        QCOMPARE(app.process().exitCode(), 0);
    }

    void startsWithoutWhatIsMissing_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("logged");
        QTest::newRow("corrupt settings") << QByteArray("{ \"hotkey\": \"option\", broken") << QString() << QString()
                                          << u"[Settings] Settings file is not valid JSON; moved aside"_s;
        QTest::newRow("no session bus")
            << completeSetup << u"DBUS_SESSION_BUS_ADDRESS"_s << u"disabled:"_s
            << u"[KeychainService] No Secret Service is reachable; API keys are kept in memory for this session only"_s;
        QTest::newRow("no sound server") << completeSetup << u"PULSE_SERVER"_s << u"unix:/nonexistent/native"_s
                                         << QString();
    }

    void startsWithoutWhatIsMissing()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, logged);
        AppUnderTest app;
        app.writeSettings(settings);
        if (!variable.isEmpty())
            app.env().insert(variable, value);
        app.start();
        QVERIFY2(app.waitForLog(launchedLine), qPrintable(app.log()));
        if (!logged.isEmpty())
            QVERIFY2(app.log().contains(logged), qPrintable(app.log()));
        if (variable == u"PULSE_SERVER"_s) // the microphone step is open: the wizard comes up
            QVERIFY(QTest::qWaitFor(settingsWindowVisible, 20000));
        if (QTest::currentDataTag() == QByteArray("corrupt settings")) {
            const QStringList aside = QDir(QFileInfo(app.settingsPath()).absolutePath())
                                          .entryList({u"settings.json.unreadable-*"_s}, QDir::Files);
            QCOMPARE(aside.size(), 1);
        }
        app.signal(SIGTERM);
        QVERIFY(app.waitForExit());
        QCOMPARE(app.process().exitCode(), 0);
        QVERIFY(app.log().contains(u"[Murmelquill] App terminating"_s));
    }
};

MQ_TEST_MAIN(TestApp)
#include "tst_app.moc"
