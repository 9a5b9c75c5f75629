#include "TestMain.h"

#include "AtspiDriver.h"
#include "DictationRig.h"
#include "Screenshot.h"
#include "platform/desktop/DBusAccessibilityStatus.h"
#include "platform/keyring/KeyringSecretStore.h"
#include "services/KeychainService.h"

#include <QCoroTask>
#include <QDateTime>
#include <QScopeGuard>

#include <atspi/atspi.h>

using namespace Qt::StringLiterals;

namespace {

/// Switches the desktop's accessibility (AT-SPI `IsEnabled`) as its settings tool would.
bool setAccessibility(bool enabled)
{
    return DictationRig::run(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s,
                                              u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties.Set"_s,
                                              u"string:org.a11y.Status"_s, u"string:IsEnabled"_s,
                                              enabled ? u"variant:boolean:true"_s : u"variant:boolean:false"_s}) == 0;
}

bool accessibilityEnabled()
{
    return QCoro::waitFor(DBusAccessibilityStatus().refresh());
}

/// The whole screen, for the record.
void shoot(const QString &name)
{
    DictationRig::run(u"import"_s, {u"-window"_s, u"root"_s, Screenshot::directory() + u'/' + name + u".png"_s});
}

bool showsLabel(qint64 pid, const QString &text)
{
    return QTest::qWaitFor([&] { return AtspiDriver::showing(pid, u"label"_s, text); }, 15000);
}

} // namespace

class TestSetupWizard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(atspi_init() >= 0); }

    void aFirstStartLeadsThroughTheKeyAndAccessibility()
    {
        // A first start: no keys in the desktop's Secret Service (empty ones count as none),
        // and the desktop's accessibility switched off.
        QVERIFY(DictationRig::storeKeys(QString(), QString()));
        QVERIFY(setAccessibility(false));
        auto restore = qScopeGuard([] { setAccessibility(true); });
        QVERIFY(!accessibilityEnabled());

        DictationRig::App app;
        QVERIFY2(app.start(30000, false), qPrintable(app.log()));
        auto stop = qScopeGuard([&] { app.stop(); });

        // The window opens by itself with the wizard over it, past the provider step, which is
        // not counted.
        QVERIFY2(showsLabel(app.pid(), u"Step 1 of 3"_s), qPrintable(app.log()));
        QVERIFY(showsLabel(app.pid(), u"Enter Your OpenAI API Key"_s));
        shoot(u"desktop-wizard-key"_s);

        const QString key = u"sk-wizard-%1"_s.arg(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(AtspiDriver::click(app.pid(), u"password text"_s, u"OpenAI API Key"_s));
        QCOMPARE(DictationRig::run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, key}), 0);
        QVERIFY(AtspiDriver::click(app.pid(), u"push button"_s, u"Save OpenAI API Key"_s));

        // The accessibility step: not granted, and the key watch is not running.
        QVERIFY(showsLabel(app.pid(), u"Step 2 of 3"_s));
        QVERIFY(showsLabel(app.pid(), u"Enable Accessibility"_s));
        QVERIFY(!AtspiDriver::showing(app.pid(), u"label"_s, u"Accessibility Enabled"_s));
        QVERIFY(!app.log().contains(u"[HotkeyMonitor] Started listening for "_s));
        shoot(u"desktop-wizard-accessibility"_s);

        // Grant: AT-SPI is switched on, the step sees it within its poll and moves on, and the
        // key watch starts.
        const qsizetype mark = app.logMark();
        QVERIFY(AtspiDriver::click(app.pid(), u"push button"_s, u"Grant Access"_s));
        QVERIFY(QTest::qWaitFor(accessibilityEnabled, 5000));
        QVERIFY2(showsLabel(app.pid(), u"Step 3 of 3"_s), qPrintable(app.logSince(mark)));
        QVERIFY(showsLabel(app.pid(), u"Try It Out!"_s));
        QVERIFY(app.waitForLog(u"[HotkeyMonitor] Started listening for "_s, mark, 5000));
        QVERIFY(app.logSince(mark).contains(u"[PermissionsManager] Accessibility switched on"_s));
        shoot(u"desktop-wizard-test"_s);

        // The key went to the Secret Service, and nowhere into the log.
        KeyringSecretStore keyring(QString::fromLatin1(KeychainService::serviceName));
        QCOMPARE(QCoro::waitFor(keyring.read(QString::fromLatin1(KeychainService::openAIKeyAccount))),
                 std::optional(key));
        QCOMPARE(QCoro::waitFor(keyring.read(QString::fromLatin1(KeychainService::apiKeyAccount))), std::optional(key));
        QVERIFY(!app.log().contains(key));

        QVERIFY(AtspiDriver::click(app.pid(), u"push button"_s, u"Done"_s));
        QVERIFY(QTest::qWaitFor([&] { return !AtspiDriver::showing(app.pid(), u"label"_s, u"Try It Out!"_s); }, 5000));
    }
};

MQ_TEST_MAIN(TestSetupWizard)
#include "tst_setupwizard.moc"
