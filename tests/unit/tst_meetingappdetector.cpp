#include "TestMain.h"

#include "PageDriver.h"
#include "foundation/Settings.h"
#include "meeting/MeetingAppDetector.h"
#include "platform/Backends.h"
#include "platform/fake/FakeRunningApplications.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(AudioSource)
Q_DECLARE_METATYPE(RunningApplication)

namespace {

RunningApplication application(const std::optional<QString> &id, const QString &name = u"App"_s)
{
    RunningApplication app;
    app.bundleIdentifier = id;
    app.localizedName = name;
    return app;
}

} // namespace

class TestMeetingAppDetector : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeRunningApplications> m_running;

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void init()
    {
        m_running = std::make_shared<FakeRunningApplications>();
        Backends::install({.runningApplications = m_running});
        PageDriver::applySettings({{u"meetingAudioSource"_s, {}}, {u"meetingAudioSourceBundleID"_s, {}}});
    }

    void cleanup() { Backends::reset(); }

    void theKnownSetKeepsTheOtherDesktopsIdsAndGainsLinuxOnes()
    {
        const QSet<QString> &known = MeetingAppDetector::knownMeetingAppBundleIDs;
        for (const QString &id :
             {u"us.zoom.xos"_s, u"com.microsoft.teams2"_s, u"com.apple.FaceTime"_s, u"com.tinyspeck.slackmacgap"_s,
              u"com.webex.meetingmanager"_s, u"com.discord.Discord"_s})
            QVERIFY2(known.contains(id), qPrintable(id));
        for (const QString &id : {u"zoom"_s, u"us.zoom.Zoom"_s, u"teams-for-linux"_s, u"slack"_s, u"com.slack.Slack"_s,
                                  u"discord"_s, u"com.discordapp.Discord"_s, u"webex"_s})
            QVERIFY2(known.contains(id), qPrintable(id));
        // Browsers carry web meetings but play other sound as much; they are not proposed.
        for (const QString &id : {u"firefox"_s, u"chromium"_s, u"google-chrome"_s})
            QVERIFY(!known.contains(id));
    }

    void detectsTheFirstKnownIdInTheGivenOrder_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("expected"); // empty: nothing
        QTest::newRow("an empty list gives nothing") << QStringList() << QString();
        QTest::newRow("no known id gives nothing") << QStringList{u"org.gnome.Terminal"_s, u"firefox"_s} << QString();
        QTest::newRow("the first listed known id wins over the set's order")
            << QStringList{u"kate"_s, u"com.discord.Discord"_s, u"us.zoom.xos"_s} << u"com.discord.Discord"_s;
        QTest::newRow("a Linux id is known") << QStringList{u"kate"_s, u"teams-for-linux"_s} << u"teams-for-linux"_s;
        QTest::newRow("comparison is case-sensitive")
            << QStringList{u"US.ZOOM.XOS"_s, u"Slack"_s, u"slack"_s} << u"slack"_s;
    }

    void detectsTheFirstKnownIdInTheGivenOrder()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, expected);
        QCOMPARE(MeetingAppDetector::detectMeetingApp(ids).value_or(QString()), expected);
    }

    void detectsTheRunningApplicationTheDesktopListsFirst()
    {
        QCOMPARE(MeetingAppDetector::detectRunningMeetingApp(), std::optional<QString>());
        m_running->applications = {application(std::nullopt, u"zoom"_s), application(u"kate"_s),
                                   application(u"discord"_s), application(u"zoom"_s)};
        QCOMPARE(MeetingAppDetector::detectRunningMeetingApp(), std::optional<QString>(u"discord"_s));
        m_running->applications = {application(std::nullopt, u"Zoom"_s), application(u"kate"_s)};
        QCOMPARE(MeetingAppDetector::detectRunningMeetingApp(), std::optional<QString>());
    }

    void offersTheApplicationsWithAnIdAndAName_data()
    {
        QTest::addColumn<QList<RunningApplication>>("running");
        QTest::addColumn<QStringList>("offered"); // ids, in order
        RunningApplication unnamed = application(u"zoom"_s);
        unnamed.localizedName = std::nullopt;
        QTest::newRow("nothing running") << QList<RunningApplication>{} << QStringList{};
        QTest::newRow("the desktop's order is kept")
            << QList{application(u"kate"_s), application(u"zoom"_s), application(u"firefox"_s)}
            << QStringList{u"kate"_s, u"zoom"_s, u"firefox"_s};
        QTest::newRow("no id, an empty id, no name or an empty name: left out")
            << QList{application(std::nullopt), application(u""_s), unnamed, application(u"slack"_s, u""_s),
                     application(u"discord"_s)}
            << QStringList{u"discord"_s};
    }

    void offersTheApplicationsWithAnIdAndAName()
    {
        QFETCH(QList<RunningApplication>, running);
        QFETCH(QStringList, offered);
        m_running->applications = running;
        QStringList ids;
        for (const RunningApplication &app : MeetingAppDetector::capturableApplications())
            ids << *app.bundleIdentifier;
        QCOMPARE(ids, offered);
    }

    void tellsWhenTheApplicationsChange()
    {
        QObject context;
        int calls = 0;
        MeetingAppDetector::onApplicationsChanged(&context, [&calls] { ++calls; });
        m_running->setApplications({application(u"zoom"_s)});
        QCOMPARE(calls, 1);
        // Not after the listener is gone.
        auto gone = std::make_unique<QObject>();
        MeetingAppDetector::onApplicationsChanged(gone.get(), [&calls] { calls += 10; });
        gone.reset();
        m_running->setApplications({});
        QCOMPARE(calls, 2);
    }

    void savesTheLastSourceAndItsApplication_data()
    {
        QTest::addColumn<AudioSource>("source");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("storedID"); // empty: the key is absent
        QTest::newRow("the microphone stores mic and removes the id")
            << AudioSource::microphone() << u"mic"_s << QString();
        QTest::newRow("one application stores system and its id")
            << AudioSource::systemAudio(u"zoom"_s) << u"system"_s << u"zoom"_s;
        QTest::newRow("all applications store system and remove the id")
            << AudioSource::systemAudio() << u"system"_s << QString();
    }

    void savesTheLastSourceAndItsApplication()
    {
        QFETCH(AudioSource, source);
        QFETCH(QString, stored);
        QFETCH(QString, storedID);
        PageDriver::applySettings(
            {{u"meetingAudioSource"_s, u"system"_s}, {u"meetingAudioSourceBundleID"_s, u"old"_s}});
        MeetingAppDetector::saveLastAudioSource(source);
        QCOMPARE(MeetingAppDetector::lastAudioSource(), std::optional<QString>(stored));
        QCOMPARE(MeetingAppDetector::lastAudioSourceBundleID(),
                 storedID.isEmpty() ? std::nullopt : std::optional<QString>(storedID));
        QCOMPARE(Settings::contains(u"meetingAudioSourceBundleID"_s), !storedID.isEmpty());
    }

    void readsStoredTextsUnchecked()
    {
        QCOMPARE(MeetingAppDetector::lastAudioSource(), std::optional<QString>());
        QCOMPARE(MeetingAppDetector::lastAudioSourceBundleID(), std::optional<QString>());
        PageDriver::applySettings({{u"meetingAudioSource"_s, u"speakers"_s}, {u"meetingAudioSourceBundleID"_s, u""_s}});
        QCOMPARE(MeetingAppDetector::lastAudioSource(), std::optional<QString>(u"speakers"_s));
        QCOMPARE(MeetingAppDetector::lastAudioSourceBundleID(), std::optional<QString>(u""_s));
    }
};

MQ_TEST_MAIN(TestMeetingAppDetector)
#include "tst_meetingappdetector.moc"
