#include "TestMain.h"

#include "AtspiDriver.h"
#include "DictationRig.h"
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

namespace {

QString output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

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

        // The tray icon's menu: "Open Murmelquill".
        QString tray;
        QVERIFY(QTest::qWaitFor([&] { return !(tray = trayIconWindow()).isEmpty(); }, 20000));
        // A popup menu is not among the app's accessible windows: the keyboard picks the item.
        // With nothing chosen yet, Up goes to the last item ("Quit Murmelquill"), Up again to
        // "Open Murmelquill" above the separator. On a loaded machine the menu can open after
        // the keys went by; then it is closed and opened again, given longer.
        AtspiAccessible *provider = nullptr;
        for (int attempt = 1; attempt <= 3 && !provider; ++attempt) {
            QCOMPARE(DictationRig::run(u"xdotool"_s,
                                       {u"mousemove"_s, u"--window"_s, tray, u"8"_s, u"8"_s, u"click"_s, u"3"_s}),
                     0);
            QTest::qWait(500 * attempt);
            QCOMPARE(DictationRig::run(u"xdotool"_s, {u"key"_s, u"--delay"_s, u"100"_s, u"Up"_s, u"Up"_s, u"Return"_s}),
                     0);
            // The sidebar's Provider page.
            provider = waitFor(app.pid(), u"table cell"_s, u"Provider"_s, 10000);
            if (!provider)
                DictationRig::run(u"xdotool"_s, {u"key"_s, u"Escape"_s});
        }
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
};

MQ_TEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
