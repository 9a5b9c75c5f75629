#include "DictationRig.h"

#include "AtspiDriver.h"
#include "platform/Backends.h"
#include "platform/atspi/AtspiFocusedText.h"
#include "platform/keyring/KeyringSecretStore.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "services/KeychainService.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

// X11 after Qt: its macros break Qt headers.
#include <X11/Xlib.h>

using namespace Qt::StringLiterals;

namespace DictationRig {

namespace {

// Events keep flowing while it waits, with a short sleep between looks: a loop that only
// processed events would keep a whole core busy beside the app it waits for.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

} // namespace

int run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return -1;
    if (!spinUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool offerElsewhere(const QString &selection, const QString &text)
{
    return run(u"sh"_s,
               {u"-c"_s, u"printf %s \"$1\" | xclip -selection \"$0\" -i >/dev/null 2>&1"_s, selection, text}) == 0;
}

QString selectionText(const QString &selection)
{
    return output(u"xclip"_s, {u"-selection"_s, selection, u"-o"_s});
}

QList<unsigned long> keymap()
{
    QList<unsigned long> symbols;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return symbols;
    int first = 0, last = 0, perKey = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym *map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perKey);
    if (map) {
        symbols = QList<unsigned long>(map, map + qsizetype(last - first + 1) * perKey);
        XFree(map);
    }
    XCloseDisplay(display);
    return symbols;
}

bool key(const QString &name)
{
    return run(u"xdotool"_s, {u"key"_s, u"--delay"_s, u"80"_s, name}) == 0;
}

bool hold(const QString &name, int ms)
{
    if (run(u"xdotool"_s, {u"keydown"_s, name}) != 0)
        return false;
    QTest::qWait(ms);
    return run(u"xdotool"_s, {u"keyup"_s, name}) == 0;
}

bool tabTo(qint64 pid, const QString &name, int count)
{
    for (int i = 0; i <= count; ++i) {
        if (spinUntil([&] { return AtspiDriver::focusedName(pid) == name; }, 300))
            return true;
        if (!key(u"Tab"_s))
            return false;
    }
    return false;
}

bool storeKeys(const QString &openAIKey, const QString &chatKey)
{
    KeyringSecretStore store(QString::fromLatin1(KeychainService::serviceName));
    try {
        if (!QCoro::waitFor(store.isReachable()))
            return false;
        QCoro::waitFor(store.write(QString::fromLatin1(KeychainService::openAIKeyAccount), openAIKey));
        QCoro::waitFor(store.write(QString::fromLatin1(KeychainService::apiKeyAccount), chatKey));
        return QCoro::waitFor(store.read(QString::fromLatin1(KeychainService::openAIKeyAccount))) == openAIKey &&
               QCoro::waitFor(store.read(QString::fromLatin1(KeychainService::apiKeyAccount))) == chatKey;
    } catch (const std::exception &) {
        return false;
    }
}

MockResponse transcriptionReply(const QString &text)
{
    return MockResponse::json(200, QJsonDocument(QJsonObject{{u"text"_s, text}}).toJson(QJsonDocument::Compact));
}

MockResponse chatReply(const QString &text)
{
    const QJsonObject message{{u"role"_s, u"assistant"_s}, {u"content"_s, text}};
    const QJsonObject choice{{u"index"_s, 0}, {u"message"_s, message}, {u"finish_reason"_s, u"stop"_s}};
    return MockResponse::json(
        200, QJsonDocument(QJsonObject{{u"choices"_s, QJsonArray{choice}}}).toJson(QJsonDocument::Compact));
}

// ---- ServiceThread

ServiceThread::ServiceThread() : m_mock(new MockHttpServer)
{
    m_mock->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_mock, &QObject::deleteLater);
    m_thread.start();
}

ServiceThread::~ServiceThread()
{
    m_thread.quit();
    m_thread.wait();
}

double insertionWaitsMs(const QString &log)
{
    const bool pasted = !log.contains(u"[TextInjector] Injected via AT-SPI"_s);
    const double fixedMs = pasted ? 250 : 200;
    // The selection copy waits for the release: then its answer time is on the way to the chat.
    const qsizetype released = log.indexOf(u"[AppStateManager] → transcribing"_s);
    const bool copiedAfterRelease =
        released >= 0 && log.indexOf(u"[TextInjector] readSelectedTextViaClipboard"_s, released) >= 0;
    return fixedMs + (copiedAfterRelease ? double(InjectionTiming().afterCopy.count()) : 0);
}

// ---- App

App::App()
{
    const QString root = m_dir.path();
    for (const char *sub : {"/config", "/state", "/data", "/cache", "/run", "/tmp"})
        QDir().mkpath(root + QLatin1String(sub));
    QFile::setPermissions(root + u"/run"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, root);
    env.insert(u"XDG_CONFIG_HOME"_s, root + u"/config"_s);
    env.insert(u"XDG_STATE_HOME"_s, root + u"/state"_s);
    env.insert(u"XDG_DATA_HOME"_s, root + u"/data"_s);
    env.insert(u"XDG_CACHE_HOME"_s, root + u"/cache"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, root + u"/run"_s);
    env.insert(u"TMPDIR"_s, root + u"/tmp"_s);
    env.remove(u"MURMELQUILL_FAKE_PLATFORM"_s);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

App::~App()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void App::writeSettings(const QJsonObject &settings)
{
    const QString path = m_dir.path() + u"/config/Murmelquill/settings.json"_s;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(settings).toJson());
}

void App::setEnvironment(const QString &name, const QString &value)
{
    QProcessEnvironment env = m_process.processEnvironment();
    if (value.isEmpty())
        env.remove(name);
    else
        env.insert(name, value);
    m_process.setProcessEnvironment(env);
}

void addPaletteRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark: the desktop's GTK theme") << true;
}

void App::useDarkTheme()
{
    setEnvironment(u"QT_QPA_PLATFORMTHEME"_s, u"gtk3"_s);
    setEnvironment(u"GTK_THEME"_s, u"Adwaita:dark"_s);
}

bool App::start(int timeoutMs, bool waitForKeyWatch)
{
    // A start after an earlier one in the same home finds that one's lines in the log.
    const qsizetype mark = logMark();
    m_process.start(m_program.isEmpty() ? QStringLiteral(MQ_APP_BINARY) : m_program, {});
    if (!m_process.waitForStarted())
        return false;
    return waitForLog(u"[Murmelquill] App launched — all systems go"_s, mark, timeoutMs) &&
           (!waitForKeyWatch || waitForLog(u"[HotkeyMonitor] Started listening for "_s, mark, timeoutMs));
}

bool App::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!spinUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
        return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void App::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

QString App::log() const
{
    return logSince(0);
}

qsizetype App::logMark() const
{
    return QFileInfo(m_dir.path() + u"/state/Murmelquill/murmelquill.log"_s).size();
}

QString App::logSince(qsizetype mark) const
{
    QFile file(m_dir.path() + u"/state/Murmelquill/murmelquill.log"_s);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(mark))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool App::waitForLog(const QString &text, qsizetype since, int timeoutMs) const
{
    return spinUntil([&] { return logSince(since).contains(text); }, timeoutMs);
}

QStringList App::recordingsLeft() const
{
    return QDir(m_dir.path() + u"/tmp"_s).entryList({u"murmelquill_*.wav"_s}, QDir::Files);
}

QByteArray App::output()
{
    m_output += m_process.readAll();
    return m_output;
}

// ---- TargetFields

bool TargetFields::start(int timeoutMs)
{
    return start(QStringLiteral(MQ_TEST_APPS_DIR) + u"/mq_textfields"_s, {}, timeoutMs);
}

bool TargetFields::start(const QString &program, const QStringList &arguments, int timeoutMs)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { readLines(); });
    m_process.start();
    if (!m_process.waitForStarted())
        return false;
    X11FrontmostApplication frontmost;
    if (!spinUntil(
            [&] {
                const auto app = frontmost.frontmost();
                return app && app->processIdentifier == m_process.processId();
            },
            timeoutMs))
        return false;
    const auto app = frontmost.frontmost();
    m_window = app->window;
    m_name = app->localizedName.value_or(QString());
    return true;
}

void TargetFields::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void TargetFields::readLines()
{
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("changed ")) {
            const QList<QByteArray> words = line.split(' ');
            m_changes.append(
                Change{words.value(1).toLongLong(), QString::fromUtf8(QByteArray::fromBase64(words.value(2)))});
        } else {
            m_answers.append(line);
        }
    }
}

QByteArray TargetFields::ask(const QByteArray &command)
{
    m_answers.clear();
    m_process.write(command + '\n');
    // The event loop keeps running: the application may be fetching the clipboard from us.
    spinUntil([this] { return !m_answers.isEmpty(); }, 10000);
    return m_answers.isEmpty() ? QByteArray() : m_answers.takeFirst();
}

QString TargetFields::text(const QByteArray &field)
{
    return QString::fromUtf8(QByteArray::fromBase64(ask("get " + field).mid(5)));
}

void TargetFields::set(const QByteArray &field, const QString &text)
{
    ask("set " + field + ' ' + text.toUtf8().toBase64());
}

bool TargetFields::select(const QByteArray &field, int from, int to)
{
    return ask("select " + field + ' ' + QByteArray::number(from) + ' ' + QByteArray::number(to)) == "ok";
}

bool TargetFields::focus(const QByteArray &field, int timeoutMs)
{
    X11FrontmostApplication frontmost;
    const auto inFront = [&] {
        const auto app = frontmost.frontmost();
        return app && app->processIdentifier == m_process.processId();
    };
    if (!inFront()) {
        RunningApplication app;
        app.processIdentifier = m_process.processId();
        app.window = m_window;
        frontmost.activate(app);
    }
    if (!spinUntil(inFront, timeoutMs) || ask("focus " + field) != "ok")
        return false;
    AtspiFocusedText accessibility;
    return spinUntil(
        [&] {
            const auto element = accessibility.focusedElement(m_process.processId());
            // Qt text fields report "text", GTK entries "entry", masked ones "password text".
            const std::optional<QString> role = element ? element->role() : std::nullopt;
            return (role == u"text"_s || role == u"entry"_s || role == u"password text"_s) &&
                   element->hasSelectionRange();
        },
        timeoutMs);
}

QList<TargetFields::Change> TargetFields::takeChanges()
{
    readLines();
    return std::exchange(m_changes, {});
}

// ---- Session

void Session::start(const MockHttpServer &mock, const QString &spoken, const QJsonObject &settings)
{
    QVERIFY(storeKeys(openAIKey, chatKey));
    speech = files.filePath(u"speech.wav"_s);
    QCOMPARE(run(u"espeak-ng"_s, {u"-w"_s, speech, spoken}), 0);
    QVERIFY(target.start());

    app = std::make_unique<App>();
    QJsonObject all{
        {u"openaiBaseURL"_s, mock.url().toString()},
        {u"transcriptionProvider"_s, u"openai"_s},
        {u"llmProvider"_s, u"openai"_s},
        {u"hotkey"_s, u"control"_s},
    };
    for (auto setting = settings.begin(); setting != settings.end(); ++setting)
        all.insert(setting.key(), setting.value());
    app->writeSettings(all);
    QVERIFY2(app->start(), app->output().constData());
}

void Session::stop(const QStringList &logLines)
{
    run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s});
    auto stopTarget = qScopeGuard([this] { target.stop(); });
    if (!app)
        return;
    QVERIFY(app->stop());
    for (const QString &line : logLines)
        QVERIFY(app->log().contains(line));
    QCOMPARE(app->recordingsLeft(), QStringList());
}

void Session::speak(qsizetype *mark, const QString &endLine, const QString &feed, QString played)
{
    if (played.isEmpty())
        played = speech;
    *mark = app->logMark();
    QCOMPARE(run(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s}), 0);
    auto release = qScopeGuard([] { run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}); });
    QVERIFY2(app->waitForLog(u"[AppStateManager] → recording"_s, *mark), qPrintable(app->logSince(*mark)));
    QCOMPARE(run(u"paplay"_s, {u"--device="_s + feed, u"--latency-msec=20"_s, played}), 0);
    release.dismiss();
    QCOMPARE(run(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s}), 0);
    if (!app->waitForLog(endLine, *mark, 60000)) {
        qWarning().noquote() << app->logSince(*mark) << app->output();
        QFAIL(qPrintable(endLine + u" never came"_s));
    }
}

} // namespace DictationRig
