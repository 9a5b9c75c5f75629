#include "TestMain.h"

#include "app/AppDelegate.h"
#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "platform/Backends.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeInputAccess.h"
#include "services/CrashReportService.h"
#include "services/KeychainService.h"
#include "ui/main/MainView.h"
#include "ui/menubar/MenuBarController.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace {

const QString launchedLine = u"[Murmelquill] App launched — all systems go"_s;

QStringList logMessages()
{
    QStringList messages;
    const QStringList lines = FileLogger::shared().readLog().split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // "[time] [LEVEL] message"
        const qsizetype levelEnd = line.indexOf(u"] "_s, line.indexOf(u"] ["_s) + 3);
        messages.append(line.mid(levelEnd + 2));
    }
    return messages;
}

qsizetype indexOfPrefix(const QStringList &messages, const QString &prefix)
{
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeAccessibilityStatus> m_accessibility = std::make_shared<FakeAccessibilityStatus>();
    std::shared_ptr<FakeAudioServerProbe> m_audio = std::make_shared<FakeAudioServerProbe>();

    void setUpComplete(bool complete)
    {
        Settings::store().clear();
        Settings::setValue(u"transcriptionProvider"_s, u"local"_s);
        Settings::setValue(u"llmProvider"_s, u"ollama"_s);
        m_accessibility->enabled = true;
        m_audio->available = complete;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        Backends::install({.inputAccess = std::make_shared<FakeInputAccess>(),
                           .accessibilityStatus = m_accessibility,
                           .audioServerProbe = m_audio});
    }

    void init()
    {
        KeychainService::clearCache();
        FileLogger::shared().clearLog();
    }

    void launchSequenceRunsInOrder()
    {
        // A report left by an earlier run and a legacy key make the first two steps visible.
        QDir().mkpath(CrashReportService::crashDirectory());
        {
            QFile report(CrashReportService::crashDirectory() + u"/crash-1-1.crash"_s);
            QVERIFY(report.open(QIODevice::WriteOnly));
            report.write("Murmelquill crash report\n");
        }
        Settings::store().clear();
        Settings::setValue(u"transcriptionProvider"_s, u"local"_s);
        KeychainService::saveOpenAIKey(u"sk-legacy"_s);
        m_audio->available = true;

        AppDelegate delegate;
        QVERIFY(!delegate.menuBarController());
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.menuBarController());
        QCOMPARE(delegate.menuBarController()->statusItem()->icon().isNull(), false);
        const QList<QAction *> actions = delegate.menuBarController()->menu()->actions();
        QCOMPARE(actions.first()->text(), u"Murmelquill"_s);
        QCOMPARE(actions.last()->text(), u"Quit Murmelquill"_s);

        const QStringList messages = logMessages();
        const qsizetype crash = indexOfPrefix(messages, u"[CrashReportService] Found a crash report"_s);
        const qsizetype migration =
            indexOfPrefix(messages, u"[KeychainService] Migrated legacy API key to new format"_s);
        QVERIFY2(crash >= 0 && migration > crash, qPrintable(messages.join(u'\n')));
        QCOMPARE(messages.last(), launchedLine);
        QVERIFY(!messages.join(u'\n').contains(u"sk-legacy"_s));
        // The tasks have not run: nothing opened yet.
        QVERIFY(!delegate.mainWindowController().window());
    }

    void setupWizardOpensOnlyWhenStepsAreOpen_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::newRow("setup complete: no window") << true;
        QTest::newRow("microphone missing: window with wizard") << false;
    }

    void setupWizardOpensOnlyWhenStepsAreOpen()
    {
        QFETCH(bool, complete);
        setUpComplete(complete);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        if (complete) {
            QTest::qWait(1500);
            QVERIFY(!delegate.mainWindowController().window());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(delegate.mainWindowController().window(), 5000);
            QVERIFY(delegate.mainWindowController().window()->isVisible());
            QCOMPARE(delegate.mainWindowController().mainView()->selectedItem(), SidebarItem::modes);
            QVERIFY(delegate.mainWindowController().mainView()->showsOnboarding());
        }
        QCOMPARE(logMessages().last(), launchedLine);
    }

    void reopenShowsTheWindowOnlyWhenNoneIsVisible()
    {
        setUpComplete(true);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.applicationShouldHandleReopen(true));
        QVERIFY(!delegate.mainWindowController().window());
        QVERIFY(delegate.applicationShouldHandleReopen(false));
        QVERIFY(delegate.mainWindowController().window()->isVisible());
        QCOMPARE(delegate.mainWindowController().mainView()->selectedItem(), SidebarItem::modes);
        // Reopened later: the same window, the page the user left it on.
        delegate.mainWindowController().mainView()->setSelectedItem(SidebarItem::logs);
        delegate.mainWindowController().window()->close();
        QVERIFY(delegate.applicationShouldHandleReopen(false));
        QCOMPARE(delegate.mainWindowController().mainView()->selectedItem(), SidebarItem::logs);
    }

    void terminationLogsLast()
    {
        setUpComplete(true);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.applicationWillTerminate();
        QCOMPARE(logMessages().last(), u"[Murmelquill] App terminating"_s);
    }
};

MQ_TEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
