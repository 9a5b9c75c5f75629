#include "TestMain.h"

#include "MockHttpServer.h"
#include "PageDriver.h"
#include "Screenshot.h"
#include "dictation/AppStateManager.h"
#include "dictation/RecordingPanel.h"
#include "foundation/FileLogger.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "platform/Backends.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeAudioServerProbe.h"
#include "platform/fake/FakeHotkeySource.h"
#include "platform/fake/FakeInputAccess.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakeMonotonicClock.h"
#include "services/KeychainService.h"
#include "services/PermissionsManager.h"
#include "services/UpdaterService.h"
#include "ui/common/ButtonKeys.h"
#include "ui/main/pages/FormSection.h"
#include "ui/main/pages/GeneralPageView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

/// Counts the errors the dictation would show.
class PanelRecorder : public RecordingPanel
{
public:
    void show(AudioRecorder *, StreamingTranscriber *) override {}
    void showThinking() override {}
    void showCancelled() override {}
    void showError(const QString &title, const QString &, std::optional<ErrorAction>) override { errors.append(title); }
    void hide() override {}
    QStringList errors;
};

} // namespace

class TestGeneralPage : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeLoginItem> m_loginItem;

    /// Access granted, a microphone, this login item and the given key source.
    void installBackends(std::shared_ptr<HotkeySource> keys = nullptr)
    {
        Backends::install({.hotkeySource = std::move(keys),
                           .inputAccess = std::make_shared<FakeInputAccess>(),
                           .accessibilityStatus = std::make_shared<FakeAccessibilityStatus>(),
                           .audioServerProbe = std::make_shared<FakeAudioServerProbe>(),
                           .loginItem = m_loginItem,
                           .clock = m_clock});
    }
    std::shared_ptr<FakeMonotonicClock> m_clock = std::make_shared<FakeMonotonicClock>();
    PanelRecorder m_panel;
    std::unique_ptr<UpdaterService> m_updater;
    std::unique_ptr<AppStateManager> m_state;
    std::unique_ptr<GeneralPageView> m_page;

    GeneralPageView &openPage()
    {
        if (!m_updater)
            m_updater = std::make_unique<UpdaterService>();
        m_page = std::make_unique<GeneralPageView>(*m_updater, *m_state);
        PageDriver::show(m_page.get(), QSize(620, 420));
        return *m_page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Settings::initialize();
        // As the app does.
        ButtonKeys::install();
    }

    void init()
    {
        for (const QString &key : {u"hotkey"_s, u"updateFeedURL"_s, u"automaticallyChecksForUpdates"_s,
                                   u"transcriptionProvider"_s, u"llmProvider"_s})
            Settings::remove(key);
        m_loginItem = std::make_shared<FakeLoginItem>();
        installBackends();
        m_state = std::make_unique<AppStateManager>(&m_panel);
        m_panel.errors.clear();
        FileLogger::shared().clearLog();
    }

    void cleanup()
    {
        m_page.reset();
        m_updater.reset();
        m_state.reset();
        Backends::reset();
    }

    void showsTheStoredStateAndWritesNothing_data()
    {
        QTest::addColumn<QVariant>("hotkey");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("loginItemEnabled");
        QTest::newRow("nothing stored: Control; login item not registered") << QVariant() << u"⌃ Control"_s << false;
        QTest::newRow("option; login item enabled stays enabled")
            << QVariant(u"option"_s) << u"⌥ Option (Alt)"_s << true;
        QTest::newRow("an unknown value stays, no entry picked") << QVariant(u"hyper"_s) << QString() << false;
    }

    void showsTheStoredStateAndWritesNothing()
    {
        QFETCH(QVariant, hotkey);
        QFETCH(QString, shown);
        QFETCH(bool, loginItemEnabled);
        PageDriver::applySettings({{u"hotkey"_s, hotkey}});
        m_loginItem->current = loginItemEnabled ? LoginItem::Status::enabled : LoginItem::Status::notRegistered;
        QSignalSpy changed(&NotificationCenter::shared(), &NotificationCenter::hotkeyChanged);
        const QVariantMap before = PageDriver::storedSettings();
        GeneralPageView &page = openPage();
        QCOMPARE(page.findChild<QComboBox *>(u"hotkey"_s)->currentText(), shown);
        QCOMPARE(page.hotkey(), hotkey.isValid() ? hotkey.toString() : u"control"_s);
        QCOMPARE(page.findChild<QCheckBox *>(u"launchAtLogin"_s)->isChecked(), loginItemEnabled);
        QCOMPARE(m_loginItem->calls, QStringList());
        QCOMPARE(m_loginItem->status(),
                 loginItemEnabled ? LoginItem::Status::enabled : LoginItem::Status::notRegistered);
        if (loginItemEnabled)
            Screenshot::save(&page, u"page-general"_s);
        m_page.reset();
        QCOMPARE(PageDriver::changedSettings(before, PageDriver::storedSettings()), QVariantMap());
        QCOMPARE(changed.count(), 0);
    }

    void aNewHotkeyIsStoredAnnouncedOnceAndFollowedByTheKeyMonitor()
    {
        const auto keys = std::make_shared<FakeHotkeySource>();
        installBackends(keys);
        m_state = std::make_unique<AppStateManager>(&m_panel); // its monitor takes the source it finds
        KeychainService::clearCache(); // no keys: a key-down shows an error, which is what we watch
        m_state->start();
        QVERIFY(keys->isOpen());
        QSignalSpy changed(&NotificationCenter::shared(), &NotificationCenter::hotkeyChanged);
        GeneralPageView &page = openPage();

        PageDriver::act(&page, u"pick|hotkey|option"_s);
        QCOMPARE(Settings::value(u"hotkey"_s), QVariant(u"option"_s));
        QCOMPARE(changed.count(), 1);
        // Choosing the entry already chosen changes nothing.
        PageDriver::act(&page, u"pick|hotkey|option"_s);
        QCOMPARE(changed.count(), 1);

        // The state manager restarts its key monitor, which now answers to Alt only.
        QTRY_COMPARE(keys->openCount(), 2);
        keys->send(WatchedKey::controlLeft, true);
        keys->send(WatchedKey::controlLeft, false);
        QTest::qWait(50);
        QCOMPARE(m_panel.errors, QStringList());
        // Said at the release of a hold long enough to be a dictation.
        keys->send(WatchedKey::altLeft, true);
        QTest::qWait(50);
        QCOMPARE(m_panel.errors, QStringList());
        m_clock->advance(std::chrono::milliseconds(400));
        keys->send(WatchedKey::altLeft, false);
        QTRY_COMPARE(m_panel.errors, QStringList{u"OpenAI API Key Not Set"_s});
        m_state->stop();
    }

    void launchAtLogin_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("switchOn");
        QTest::newRow("switching on registers") << false << QString() << QStringList{u"register"_s} << true;
        QTest::newRow("switching off unregisters") << true << QString() << QStringList{u"unregister"_s} << false;
        QTest::newRow("a failed register puts the switch back once")
            << false << u"the autostart folder is read-only"_s << QStringList{u"register"_s} << false;
        QTest::newRow("a failed unregister puts the switch back once")
            << true << u"permission denied"_s << QStringList{u"unregister"_s} << true;
    }

    void launchAtLogin()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, failure);
        QFETCH(QStringList, calls);
        QFETCH(bool, switchOn);
        m_loginItem->current = enabled ? LoginItem::Status::enabled : LoginItem::Status::notRegistered;
        if (!failure.isEmpty())
            m_loginItem->failure = failure;
        GeneralPageView &page = openPage();
        PageDriver::act(&page, u"click|launchAtLogin"_s);
        QCoreApplication::processEvents();
        QCOMPARE(m_loginItem->calls, calls);
        QCOMPARE(page.findChild<QCheckBox *>(u"launchAtLogin"_s)->isChecked(), switchOn);
        QCOMPARE(page.launchAtLogin(), switchOn);
        const QStringList errors = FileLogger::shared().readLog().split(u'\n').filter(u"[ERROR]"_s);
        if (failure.isEmpty()) {
            QCOMPARE(errors, QStringList());
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().endsWith(u"[Murmelquill] Failed to set launch at login: "_s + failure),
                     qPrintable(errors.first()));
        }
    }

    void quickPressesOnTwoControlsBothCount_data()
    {
        QTest::addColumn<int>("pace"); // milliseconds from one key to the next
        QTest::newRow("no time between the keys") << 0;
        QTest::newRow("40 ms between the keys") << 40;
    }

    // Space, Tab, Space typed briskly, each key let go before the next: a press on another control
    // is a press of its own, however soon after the last one it comes.
    void quickPressesOnTwoControlsBothCount()
    {
        QFETCH(int, pace);
        GeneralPageView &page = openPage();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        auto *launch = page.findChild<QCheckBox *>(u"launchAtLogin"_s);
        auto *checks = page.findChild<QCheckBox *>(u"automaticallyChecksForUpdates"_s);
        launch->setFocus(Qt::TabFocusReason);
        PageDriver::letGo();
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Tab, Qt::Key_Space}) {
            QTest::keyPress(page.windowHandle(), key);
            QTest::keyRelease(page.windowHandle(), key);
            QTest::qWait(pace);
        }
        QVERIFY(checks->hasFocus());
        QVERIFY(launch->isChecked());
        QCOMPARE(m_loginItem->calls, QStringList{u"register"_s});
        QVERIFY(checks->isChecked());
        QCOMPARE(Settings::value(u"automaticallyChecksForUpdates"_s), QVariant(true));
    }

    void withoutAFeedUpdatesComeFromElsewhere()
    {
        GeneralPageView &page = openPage();
        QVERIFY(!page.findChild<QPushButton *>(u"checkForUpdates"_s)->isEnabled());
        QCOMPARE(page.findChildren<FormSection *>().last()->footer(),
                 u"Updates come from your distribution or from the source this build was made from."_s);
        PageDriver::act(&page, u"click|automaticallyChecksForUpdates"_s);
        QCOMPARE(Settings::value(u"automaticallyChecksForUpdates"_s), QVariant(true));
        QVERIFY(m_updater->automaticallyChecksForUpdates());
    }

    void checkNowFollowsTheUpdaterAndTellsTheResult()
    {
        MockHttpServer feed;
        MockResponse reply =
            MockResponse::json(200, "{\"version\": \"99.1\", \"downloadURL\": \"https://example.org/dl?a=1&b=2\"}");
        reply.delayMs = 300;
        feed.enqueue(reply);
        Settings::setValue(u"updateFeedURL"_s, feed.url().toString() + u"/feed.json"_s);
        GeneralPageView &page = openPage();
        auto *checkNow = page.findChild<QPushButton *>(u"checkForUpdates"_s);
        QVERIFY(checkNow->isEnabled());
        QCOMPARE(page.findChildren<FormSection *>().last()->footer(), QString());
        checkNow->click();
        QVERIFY(!checkNow->isEnabled()); // a check runs
        QTRY_VERIFY(checkNow->isEnabled());
        auto *result = page.findChild<QLabel *>(u"updateResult"_s);
        QVERIFY(result->isVisibleTo(&page));
        QVERIFY2(result->text().startsWith(
                     u"Murmelquill 99.1 is available: <a href=\"https://example.org/dl?a=1&amp;b=2\">"_s),
                 qPrintable(result->text()));
        Screenshot::save(&page, u"page-general-update-available"_s);
    }
};

MQ_TEST_MAIN(TestGeneralPage)
#include "tst_generalpage.moc"
