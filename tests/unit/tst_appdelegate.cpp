#include "MockHttpServer.h"
#include "TestMain.h"

#include "app/AppDelegate.h"
#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "meeting/MeetingSessionManager.h"
#include "meeting/MeetingTranscriptStore.h"
#include "platform/Backends.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeMeetingAudioCapture.h"
#include "platform/fake/FakeSystemTray.h"
#include "services/CrashReportService.h"
#include "services/KeychainService.h"
#include "ui/main/MainView.h"
#include "ui/menubar/MenuBarController.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTextLayout>
#include <QTimer>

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

/// Records a meeting, then quits the way the menu does; the app ends the meeting first.
QCoro::Task<void> recordThenQuit(AppDelegate *delegate, std::shared_ptr<FakeMeetingAudioCapture::Controls> capture)
{
    MeetingSessionManager &manager = delegate->mainWindowController().meetingSessionManager();
    co_await manager.startMeeting();
    capture->play(FakeMeetingAudioCapture::Controls::tone(1));
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    QCoreApplication::quit();
}

QMessageBox *shownNotice()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *notice = qobject_cast<QMessageBox *>(widget);
            notice && notice->objectName() == u"keepsRunningNotice"_s && notice->isVisible())
            return notice;
    }
    return nullptr;
}

/// On a desktop without a tray: launches, closes the window and quits from the notice.
int quitFromTheNotice()
{
    Settings::initialize();
    Settings::store().clear(); // nothing told before
    Settings::setValue(u"transcriptionProvider"_s, u"local"_s);
    Settings::setValue(u"llmProvider"_s, u"ollama"_s);
    auto audio = std::make_shared<FakeAudioServerProbe>();
    audio->available = true;
    Backends::install({.inputAccess = std::make_shared<FakeInputAccess>(),
                       .accessibilityStatus = std::make_shared<FakeAccessibilityStatus>(),
                       .audioServerProbe = audio,
                       .systemTray = std::make_shared<FakeSystemTray>(false)});
    auto *delegate = new AppDelegate;
    qApp->installEventFilter(delegate);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate,
                     [delegate] { delegate->applicationWillTerminate(); });
    QTimer::singleShot(0, delegate, [delegate] {
        delegate->applicationDidFinishLaunching();
        delegate->mainWindowController().window()->close();
    });
    auto *poll = new QTimer(delegate);
    QObject::connect(poll, &QTimer::timeout, delegate, [] {
        if (QMessageBox *notice = shownNotice()) {
            for (QAbstractButton *button : notice->buttons()) {
                if (button->text() == u"Quit Murmelquill"_s)
                    button->click();
            }
        }
    });
    poll->start(50);
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(7); });
    return QCoreApplication::exec();
}

int childMain(const QString &mode)
{
    if (mode == u"quitFromTheNotice"_s)
        return quitFromTheNotice();
    if (mode != u"quitDuringMeeting"_s)
        return 2;
    Settings::initialize();
    MockHttpServer server;
    server.setHandler([](const MockRequest &request) {
        if (request.path.startsWith("/v1/audio/transcriptions")) {
            const QJsonObject segment{
                {u"speaker"_s, u"A"_s}, {u"text"_s, u"Last words."_s}, {u"start"_s, 0.0}, {u"end"_s, 1.0}};
            MockResponse reply = MockResponse::json(
                200, QJsonDocument(QJsonObject{{u"text"_s, u"Last words."_s}, {u"segments"_s, QJsonArray{segment}}})
                         .toJson());
            reply.delayMs = 200;
            return reply;
        }
        const QJsonObject message{{u"role"_s, u"assistant"_s},
                                  {u"content"_s, uR"({"title":"Quit test","keyPoints":[],"decisions":[],)"
                                                 uR"("actionItems":[]})"_s}};
        return MockResponse::json(
            200, QJsonDocument(QJsonObject{{u"choices"_s, QJsonArray{QJsonObject{{u"message"_s, message}}}}}).toJson());
    });
    Settings::setValue(u"openaiBaseURL"_s, server.url().toString());
    Settings::setValue(u"llmProvider"_s, u"openai"_s);
    KeychainService::saveOpenAIKey(u"sk-openai"_s);
    KeychainService::saveAPIKey(u"sk-chat"_s);
    auto capture = std::make_shared<FakeMeetingAudioCapture::Controls>();
    Backends::install(
        {.meetingAudioCapture = [capture] { return std::make_unique<FakeMeetingAudioCapture>(capture); }});

    auto *delegate = new AppDelegate;
    qApp->installEventFilter(delegate);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate,
                     [delegate] { delegate->applicationWillTerminate(); });
    QTimer::singleShot(0, delegate, [delegate, capture] { recordThenQuit(delegate, capture); });
    return QCoreApplication::exec();
}

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeAccessibilityStatus> m_accessibility = std::make_shared<FakeAccessibilityStatus>();
    std::shared_ptr<FakeAudioServerProbe> m_audio = std::make_shared<FakeAudioServerProbe>();
    std::shared_ptr<FakeSystemTray> m_tray = std::make_shared<FakeSystemTray>();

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
                           .audioServerProbe = m_audio,
                           .systemTray = m_tray});
    }

    void init()
    {
        KeychainService::clearCache();
        FileLogger::shared().clearLog();
        m_tray->setAvailable(true);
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

    void reopenRaisesAnOpenWindow()
    {
        setUpComplete(true);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.applicationShouldHandleReopen(false));
        QWidget *window = delegate.mainWindowController().window();
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        // The app's own open window counts as visible; it comes back all the same.
        QVERIFY(delegate.applicationShouldHandleReopen(true));
        QTRY_VERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
    }

    void withoutATrayTheWindowIsTheFace()
    {
        setUpComplete(true);
        m_tray->setAvailable(false);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // Open at once, set up or not, with the tray's menu in its menu bar.
        QWidget *window = delegate.mainWindowController().window();
        QVERIFY(window && window->isVisible());
        QVERIFY(!delegate.mainWindowController().mainView()->showsOnboarding());
        QMenuBar *bar = delegate.mainWindowController().menuBar();
        QVERIFY(bar && bar->isVisibleTo(window));
        QCOMPARE(bar->actions().size(), 1);
        QCOMPARE(bar->actions().first()->menu(), delegate.menuBarController()->menu());
        QCOMPARE(bar->actions().first()->text(), u"&Murmelquill"_s);
        const QStringList messages = logMessages();
        QVERIFY(
            messages.contains(u"[MenuBarController] No system tray is available; the status icon cannot be shown"_s));
        QCOMPARE(messages.last(), launchedLine);

        // A tray that comes takes the menu over; one that goes gives it back to the window.
        m_tray->setAvailable(true);
        QVERIFY(!delegate.mainWindowController().menuBar());
        QVERIFY(logMessages().contains(
            u"[MenuBarController] A system tray is available; the status icon is shown there"_s));
        m_tray->setAvailable(false);
        QVERIFY(delegate.mainWindowController().menuBar());
        QCOMPARE(delegate.mainWindowController().menuBar()->actions().first()->menu(),
                 delegate.menuBarController()->menu());
        QVERIFY(window->isVisible());
    }

    void closingTheWindowTellsOnceHowToGetItBack_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("toldBefore");
        QTest::addColumn<bool>("told");
        QTest::newRow("without a tray, the first time: told") << false << false << true;
        QTest::newRow("without a tray, told before: not again") << false << true << false;
        QTest::newRow("with a tray: the icon is there, nothing to tell") << true << false << false;
    }

    void closingTheWindowTellsOnceHowToGetItBack()
    {
        QFETCH(bool, tray);
        QFETCH(bool, toldBefore);
        QFETCH(bool, told);
        setUpComplete(true);
        if (toldBefore)
            Settings::setValue(u"windowCloseNoticeShown"_s, true);
        m_tray->setAvailable(tray);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.applicationShouldHandleReopen(false);
        delegate.mainWindowController().window()->close();
        QTest::qWait(50);
        QMessageBox *notice = shownNotice();
        QCOMPARE(notice != nullptr, told);
        QCOMPARE(Settings::boolValue(u"windowCloseNoticeShown"_s, false), told || toldBefore);
        if (!notice)
            return;
        QString text = notice->text() + u'\n' + notice->informativeText();
        text.replace(QChar::Nbsp, QChar(u' '));
        for (const QString &part : {u"still running"_s, u"listening for the hotkey (⌃ Control)"_s,
                                    u"start Murmelquill again"_s, u"Quit Murmelquill"_s, u"Ctrl+Q"_s})
            QVERIFY2(text.contains(part), qPrintable(text));
        // However narrow the notice, the key's glyph and its name stay on one line.
        auto *informative = notice->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s);
        QVERIFY(informative);
        const qsizetype glyph = informative->text().indexOf(u'⌃');
        for (int width = 60; width <= 600; width += 4) {
            QTextLayout layout(informative->text(), informative->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(width);
            layout.endLayout();
            QTextLine line = layout.lineForTextPosition(int(glyph));
            QVERIFY2(line.textStart() + line.textLength() >= glyph + qsizetype(u"⌃ Control"_s.size()),
                     qPrintable(u"at %1 px the line ends with \"%2\""_s.arg(width).arg(
                         informative->text().mid(line.textStart(), line.textLength()))));
        }
        notice->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!shownNotice());
        // Started again: the window is back; closing it once more tells nothing new.
        QVERIFY(delegate.applicationShouldHandleReopen(false));
        QVERIFY(delegate.mainWindowController().window()->isVisible());
        delegate.mainWindowController().window()->close();
        QTest::qWait(50);
        QVERIFY(!shownNotice());
    }

    void quittingFromTheNoticeEndsTheApp()
    {
        QByteArray output;
        QCOMPARE(runTestChild(u"quitFromTheNotice"_s, &output), 0);
        QCOMPARE(logMessages().last(), u"[Murmelquill] App terminating"_s);
    }

    void terminationLogsLast()
    {
        setUpComplete(true);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.applicationWillTerminate();
        QCOMPARE(logMessages().last(), u"[Murmelquill] App terminating"_s);
    }

    void quittingDuringAMeetingEndsItFirst()
    {
        QDir(MeetingTranscriptStore::meetingsRoot()).removeRecursively();
        QByteArray output;
        QCOMPARE(runTestChild(u"quitDuringMeeting"_s, &output), 0);
        const QStringList messages = logMessages();
        const qsizetype ending = messages.indexOf(u"[Murmelquill] Ending the meeting before quitting"_s);
        const qsizetype saved = messages.indexOf(u"[MeetingSessionManager] Summary saved and directory renamed"_s);
        QVERIFY2(ending >= 0 && saved > ending, output.constData());
        QCOMPARE(messages.last(), u"[Murmelquill] App terminating"_s);
        // The last segment, handed on by the stop, is in the minutes' folder.
        const QStringList folders =
            QDir(MeetingTranscriptStore::meetingsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        QVERIFY2(folders.first().endsWith(u" Quit test"_s), qPrintable(folders.first()));
        const QString folder = MeetingTranscriptStore::meetingsRoot() + u'/' + folders.first();
        QCOMPARE(MeetingTranscriptStore::loadSegments(folder).size(), 1);
        QVERIFY(QFileInfo::exists(folder + u"/summary.md"_s));
    }
};

MQ_TEST_MAIN_WITH_CHILD(TestAppDelegate, childMain)
#include "tst_appdelegate.moc"
