#include "AwaitTask.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "platform/Backends.h"
#include "platform/desktop/DesktopSettingsLauncher.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeSettingsLauncher.h"
#include "services/PermissionsManager.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using Command = SettingsLauncher::Command;
using Panel = SettingsLauncher::Panel;

Q_DECLARE_METATYPE(std::optional<Command>)

class TestPermissionsManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checksCombineTheBackends_data()
    {
        QTest::addColumn<bool>("input");
        QTest::addColumn<bool>("atspi");
        QTest::addColumn<bool>("audio");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("microphone");
        QTest::newRow("all there") << true << true << true << true << true;
        QTest::newRow("no XInput2/XTest") << false << true << true << false << true;
        QTest::newRow("AT-SPI off") << true << false << true << false << true;
        QTest::newRow("no sound server") << true << true << false << true << false;
    }

    void checksCombineTheBackends()
    {
        QFETCH(bool, input);
        QFETCH(bool, atspi);
        QFETCH(bool, audio);
        QFETCH(bool, accessibility);
        QFETCH(bool, microphone);
        auto inputAccess = std::make_shared<FakeInputAccess>();
        auto status = std::make_shared<FakeAccessibilityStatus>();
        auto probe = std::make_shared<FakeAudioServerProbe>();
        inputAccess->available = input;
        status->enabled = atspi;
        probe->available = audio;
        Backends::install({.inputAccess = inputAccess, .accessibilityStatus = status, .audioServerProbe = probe});
        QCOMPARE(PermissionsManager::isAccessibilityGranted(), accessibility);
        QCOMPARE(awaitTask(PermissionsManager::checkAccessibility()), accessibility);
        QCOMPARE(PermissionsManager::isMicrophoneAuthorized(), microphone);
        QCOMPARE(QCoro::waitFor(PermissionsManager::requestMicrophoneAccess()), microphone);
    }

    void microphoneNeedsAServerWithAMicrophone_data()
    {
        QTest::addColumn<int>("server");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("monitor");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<QString>("problem"); // the title the dictation and the wizard show
        using Server = AudioServerState::Server;
        QTest::newRow("a server with a microphone")
            << int(Server::ready) << u"mic"_s << false << true << u"No Microphone Found"_s;
        QTest::newRow("a server without a default source")
            << int(Server::ready) << QString() << false << false << u"No Microphone Found"_s;
        QTest::newRow("a server whose default source is a monitor")
            << int(Server::ready) << u"speakers.monitor"_s << true << false << u"No Microphone Found"_s;
        QTest::newRow("a server that has not answered")
            << int(Server::connecting) << u"mic"_s << false << false << u"No Sound Server"_s;
        QTest::newRow("no server") << int(Server::unreachable) << QString() << false << false << u"No Sound Server"_s;
    }

    void microphoneNeedsAServerWithAMicrophone()
    {
        QFETCH(int, server);
        QFETCH(QString, source);
        QFETCH(bool, monitor);
        QFETCH(bool, authorized);
        QFETCH(QString, problem);
        auto probe = std::make_shared<FakeAudioServerProbe>();
        probe->current = AudioServerState{AudioServerState::Server(server), source, monitor, u"Connection refused"_s};
        const MicrophoneProblem named = PermissionsManager::microphoneProblem(*probe->current);
        QCOMPARE(named.title, problem);
        // Only a server that is there can be told which microphone to use.
        QCOMPARE(named.settingsHelp, probe->current->reachable());
        Backends::install({.audioServerProbe = probe});
        FileLogger::shared().clearLog();

        QCOMPARE(PermissionsManager::isMicrophoneAuthorized(), authorized);
        QCOMPARE(probe->rechecks, 0); // the checks only read what is known
        // The request asks the server afresh and logs what is missing.
        QCOMPARE(QCoro::waitFor(PermissionsManager::requestMicrophoneAccess()), authorized);
        QCOMPARE(probe->rechecks, 1);
        const bool logged = FileLogger::shared().readLog().contains(u"[INFO] [PermissionsManager] No microphone: "_s +
                                                                    probe->current->summary());
        QCOMPARE(logged, !authorized);
    }

    void withoutBackendsNothingIsGrantedOrOpened()
    {
        Backends::reset();
        QVERIFY(!PermissionsManager::isAccessibilityGranted());
        QVERIFY(!PermissionsManager::isMicrophoneAuthorized());
        QCOMPARE(PermissionsManager::microphoneState().server, AudioServerState::Server::unreachable);
        QVERIFY(!awaitTask(PermissionsManager::enableAccessibility()));
        QVERIFY(!awaitTask(PermissionsManager::checkAccessibility()));
        // With no tool to open, the callers hear of it.
        QVERIFY(!PermissionsManager::openAccessibilitySettings());
        QVERIFY(!PermissionsManager::openMicrophoneSettings());
        QVERIFY(
            FileLogger::shared().readLog().contains(u"[PermissionsManager] No settings tool for sound is installed"_s));
    }

    void enableAccessibilitySwitchesItOn()
    {
        auto status = std::make_shared<FakeAccessibilityStatus>();
        status->enabled = false;
        Backends::install({.inputAccess = std::make_shared<FakeInputAccess>(), .accessibilityStatus = status});
        QVERIFY(!PermissionsManager::isAccessibilityGranted());
        QVERIFY(awaitTask(PermissionsManager::enableAccessibility()));
        QVERIFY(PermissionsManager::isAccessibilityGranted());
        QVERIFY(awaitTask(PermissionsManager::checkAccessibility()));
        status->enabled = false;
        status->accepting = false;
        QVERIFY(!awaitTask(PermissionsManager::enableAccessibility()));
        QVERIFY(!awaitTask(PermissionsManager::checkAccessibility()));
    }

    void openSettingsAsksForThePanel()
    {
        auto launcher = std::make_shared<FakeSettingsLauncher>();
        Backends::install({.settingsLauncher = launcher});
        PermissionsManager::openAccessibilitySettings();
        PermissionsManager::openMicrophoneSettings();
        QCOMPARE(launcher->opened, (QList<Panel>{Panel::accessibility, Panel::sound}));
    }

    void toolChoice_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<std::optional<Command>>("expected");
        const int a11y = int(Panel::accessibility);
        const int sound = int(Panel::sound);
        const QStringList both{u"gnome-control-center"_s, u"systemsettings"_s, u"pavucontrol"_s};
        QTest::newRow("GNOME accessibility")
            << a11y << u"GNOME"_s << both << std::optional(Command{u"gnome-control-center"_s, {u"universal-access"_s}});
        QTest::newRow("KDE prefers its own")
            << a11y << u"KDE"_s << both << std::optional(Command{u"systemsettings"_s, {u"kcm_access"_s}});
        QTest::newRow("KDE sound") << sound << u"ubuntu:KDE"_s << both
                                   << std::optional(Command{u"systemsettings"_s, {u"kcm_pulseaudio"_s}});
        QTest::newRow("other desktop, only KDE tool")
            << sound << u"XFCE"_s << QStringList{u"systemsettings"_s}
            << std::optional(Command{u"systemsettings"_s, {u"kcm_pulseaudio"_s}});
        QTest::newRow("sound falls back to pavucontrol")
            << sound << QString() << QStringList{u"pavucontrol"_s} << std::optional(Command{u"pavucontrol"_s, {}});
        QTest::newRow("pavucontrol is no accessibility tool")
            << a11y << QString() << QStringList{u"pavucontrol"_s} << std::optional<Command>();
        QTest::newRow("nothing installed") << sound << u"GNOME"_s << QStringList() << std::optional<Command>();
    }

    void toolChoice()
    {
        QFETCH(int, panel);
        QFETCH(QString, desktop);
        QFETCH(QStringList, installed);
        QFETCH(std::optional<Command>, expected);
        const auto chosen = DesktopSettingsLauncher::choose(
            Panel(panel), desktop, [&](const QString &program) { return installed.contains(program); });
        QCOMPARE(chosen.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(chosen->program, expected->program);
            QCOMPARE(chosen->arguments, expected->arguments);
        }
    }

    void realLauncherStartsTheToolWithoutAShell()
    {
        // A stand-in tool on PATH records its arguments; a shell would have expanded them.
        QTemporaryDir bin;
        const QString record = bin.path() + u"/args"_s;
        const QString tool = bin.path() + u"/gnome-control-center"_s;
        {
            QFile script(tool);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(record) + "\"\n");
        }
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        DesktopSettingsLauncher launcher;
        QVERIFY(launcher.open(Panel::accessibility));
        const auto recorded = [&] {
            QFile file(record);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_COMPARE(recorded(), QByteArray("universal-access\n"));

        QFile::remove(tool);
        QVERIFY(!launcher.open(Panel::sound)); // nothing installed: nothing started
        qputenv("PATH", oldPath);
    }
};

MQ_TEST_MAIN(TestPermissionsManager)
#include "tst_permissionsmanager.moc"
