// Meeting applications found on the real desktop: windows whose classes are those of known
// meeting applications and a player posing as one on the sound server, seen by the detector
// and offered by the Meeting page.
#include "AppPlayer.h"
#include "PageDriver.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "meeting/MeetingAppDetector.h"
#include "meeting/MeetingSessionManager.h"
#include "platform/Backends.h"
#include "platform/desktop/DesktopEntries.h"
#include "platform/fake/FakeMeetingAudioCapture.h"
#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseRunningApplications.h"
#include "platform/pulse/PulseStreamDirectory.h"
#include "ui/meeting/MeetingView.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int settleMs = 10000;

/// A window with the given WM_CLASS, closed when dropped.
class ClassWindow
{
public:
    ClassWindow(const QString &instance, const QString &windowClass)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(MQ_TEST_APPS_DIR "/mq_classwindow"), {instance, windowClass});
    }
    ~ClassWindow()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool started() { return m_process.waitForStarted(); }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
};

QStringList ids(const QList<RunningApplication> &applications)
{
    QStringList list;
    for (const RunningApplication &app : applications)
        list << app.bundleIdentifier.value_or(u"-"_s);
    return list;
}

} // namespace

class TestMeetingApps : public QObject
{
    Q_OBJECT
    QTemporaryDir m_desktopFiles;
    std::shared_ptr<PulseContext> m_pulse;
    std::shared_ptr<PulseRunningApplications> m_running;

    bool running(const QString &id) const { return ids(m_running->runningApplications()).contains(id); }

    /// The page, shown on a manager of its own, has proposed the application `id` by its `name`.
    static void expectProposal(MeetingSessionManager &manager, MeetingView &page, const QString &id,
                               const QString &name)
    {
        PageDriver::show(&page, QSize(640, 560));
        QCOMPARE(manager.audioSource(), AudioSource::systemAudio(id));
        auto *picker = page.findChild<QComboBox *>(u"appPicker"_s);
        QVERIFY(picker->isVisibleTo(&page));
        QCOMPARE(picker->currentText(), name);
        QVERIFY(FileLogger::shared().readLog().contains(u"[MeetingView] Auto-detected meeting app: "_s + id));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "needs the headless desktop");
        Settings::initialize();
        // Zoom's packages install Zoom.desktop for windows of class "zoom".
        const QString applications = m_desktopFiles.path() + u"/applications"_s;
        QVERIFY(QDir().mkpath(applications));
        QFile zoom(applications + u"/Zoom.desktop"_s);
        QVERIFY(zoom.open(QIODevice::WriteOnly));
        zoom.write("[Desktop Entry]\nType=Application\nName=Zoom\nExec=zoom %U\nStartupWMClass=zoom\n");
        zoom.close();
        DesktopEntries::shared().setSearchFolders({applications});

        m_pulse = std::make_shared<PulseContext>();
        m_pulse->start();
        m_running = std::make_shared<PulseRunningApplications>(std::make_shared<PulseStreamDirectory>(m_pulse));
        Backends::install({.meetingAudioCapture = [] { return std::make_unique<FakeMeetingAudioCapture>(); },
                           .runningApplications = m_running});
    }

    void cleanupTestCase() { Backends::reset(); }

    void init()
    {
        PageDriver::applySettings({{u"meetingAudioSource"_s, u"mic"_s}, {u"meetingAudioSourceBundleID"_s, {}}});
        FileLogger::shared().clearLog();
    }

    void aPlayerPosingAsAMeetingApplicationIsFound()
    {
        AppPlayer discord({u"Discord"_s, u"discord"_s, u"mq_speakers"_s, AppPlayer::toneFile(440, 30)});
        QTRY_VERIFY_WITH_TIMEOUT(running(u"discord"_s), settleMs);
        QCOMPARE(MeetingAppDetector::detectRunningMeetingApp(), std::optional<QString>(u"discord"_s));

        MeetingSessionManager manager;
        MeetingView page(manager);
        expectProposal(manager, page, u"discord"_s, u"Discord"_s);
    }

    void windowsOfKnownClassesAreFoundInTheDesktopsOrder()
    {
        ClassWindow zoom(u"zoom"_s, u"zoom"_s);
        QVERIFY(zoom.started());
        QTRY_VERIFY_WITH_TIMEOUT(running(u"Zoom"_s), settleMs);
        ClassWindow teams(u"teams-for-linux"_s, u"teams-for-linux"_s);
        QVERIFY(teams.started());
        ClassWindow editor(u"kwrite"_s, u"kwrite"_s);
        QVERIFY(editor.started());
        AppPlayer slack({u"Slack"_s, u"com.slack.Slack"_s, u"mq_speakers"_s, AppPlayer::toneFile(550, 30)});
        QTRY_VERIFY_WITH_TIMEOUT(running(u"teams-for-linux"_s) && running(u"kwrite"_s) && running(u"com.slack.Slack"_s),
                                 settleMs);
        const QStringList found = ids(m_running->runningApplications());
        qInfo("running: %s", qPrintable(found.join(u", "_s)));
        // The desktop file names Zoom's window; the window without one is known by its class.
        QVERIFY(found.indexOf(u"Zoom"_s) < found.indexOf(u"teams-for-linux"_s));
        QCOMPARE(MeetingAppDetector::detectRunningMeetingApp(), std::optional<QString>(u"Zoom"_s));

        // The page proposes the first and offers every application with its name.
        MeetingSessionManager manager;
        MeetingView page(manager);
        expectProposal(manager, page, u"Zoom"_s, u"Zoom"_s);
        auto *picker = page.findChild<QComboBox *>(u"appPicker"_s);
        QStringList offered;
        for (int i = 0; i < picker->count(); ++i)
            offered << picker->itemText(i) + u'=' + picker->itemData(i).toString();
        for (const QString &entry : {u"All Apps="_s, u"Zoom=Zoom"_s, u"teams-for-linux=teams-for-linux"_s,
                                     u"kwrite=kwrite"_s, u"Slack=com.slack.Slack"_s})
            QVERIFY2(offered.contains(entry), qPrintable(offered.join(u", "_s)));

        // A person picks the Teams client; the next start records it.
        picker->setCurrentIndex(picker->findData(u"teams-for-linux"_s));
        Q_EMIT picker->activated(picker->currentIndex());
        QCOMPARE(manager.audioSource(), AudioSource::systemAudio(u"teams-for-linux"_s));
        QCOMPARE(MeetingAppDetector::lastAudioSourceBundleID(), std::optional<QString>(u"teams-for-linux"_s));
    }

    void playersOfOneProgramAreOfferedUnderTheirOwnNames()
    {
        PageDriver::applySettings({{u"meetingAudioSource"_s, u"system"_s}});
        AppPlayer alpha({u"Alpha"_s, QString(), u"mq_speakers"_s, AppPlayer::toneFile(450, 30)});
        QTRY_VERIFY_WITH_TIMEOUT(running(u"pacat:Alpha"_s), settleMs);
        MeetingSessionManager manager;
        MeetingView page(manager);
        PageDriver::show(&page, QSize(640, 560));
        auto *picker = page.findChild<QComboBox *>(u"appPicker"_s);
        QVERIFY(picker->isVisibleTo(&page));

        // A second player of the same program starts while the page is open; opening the
        // list shows both, each under its own name.
        AppPlayer beta({u"Beta"_s, QString(), u"mq_speakers"_s, AppPlayer::toneFile(1000, 30)});
        QTRY_VERIFY_WITH_TIMEOUT(running(u"pacat:Beta"_s), settleMs);
        picker->showPopup();
        QStringList offered;
        for (int i = 0; i < picker->count(); ++i)
            offered << picker->itemText(i) + u'=' + picker->itemData(i).toString();
        picker->hidePopup();
        for (const QString &entry : {u"Alpha=pacat:Alpha"_s, u"Beta=pacat:Beta"_s})
            QVERIFY2(offered.contains(entry), qPrintable(offered.join(u", "_s)));
    }

    void aMeetingApplicationThatStartsWhileThePageIsShownIsProposed_data()
    {
        QTest::addColumn<QString>("how"); // "window" or "sound"
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("by its window") << u"window"_s << u"Zoom"_s << u"Zoom"_s;
        QTest::newRow("by its sound") << u"sound"_s << u"discord"_s << u"Discord"_s;
    }

    void aMeetingApplicationThatStartsWhileThePageIsShownIsProposed()
    {
        QFETCH(QString, how);
        QFETCH(QString, id);
        QFETCH(QString, name);
        // What earlier tests started has gone.
        QTRY_VERIFY_WITH_TIMEOUT(!MeetingAppDetector::detectRunningMeetingApp(), settleMs);
        MeetingSessionManager manager;
        MeetingView page(manager);
        PageDriver::show(&page, QSize(640, 560));
        QCOMPARE(manager.audioSource(), AudioSource::microphone());

        std::optional<ClassWindow> window;
        std::optional<AppPlayer> player;
        if (how == u"window"_s) {
            window.emplace(u"zoom"_s, u"zoom"_s);
            QVERIFY(window->started());
        } else {
            player.emplace(AppPlayer::Options{name, id, u"mq_speakers"_s, AppPlayer::toneFile(440, 30)});
        }
        QTRY_COMPARE_WITH_TIMEOUT(manager.audioSource(), AudioSource::systemAudio(id), settleMs);
        QCOMPARE(page.findChild<QComboBox *>(u"appPicker"_s)->currentText(), name);
        QVERIFY(FileLogger::shared().readLog().contains(u"[MeetingView] Auto-detected meeting app: "_s + id));
    }
};

MQ_TEST_MAIN(TestMeetingApps)
#include "tst_meetingapps.moc"
