#include "TestMain.h"

#include "dictation/EscapeMonitor.h"
#include "dictation/HotkeyChoice.h"
#include "dictation/HotkeyMonitor.h"
#include "foundation/Settings.h"
#include "platform/SyntheticKeyLedger.h"
#include "platform/x11/XInput2HotkeySource.h"

#include <QProcess>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace Qt::StringLiterals;

namespace {

void xdotool(const QStringList &arguments)
{
    QCOMPARE(QProcess::execute(u"xdotool"_s, arguments), 0);
}

/// Sends keys the way the app's own key synthesizer does: noted in the ledger, then XTest.
class OwnKeySender
{
public:
    OwnKeySender() : m_display(XOpenDisplay(nullptr)) {}
    ~OwnKeySender()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isValid() const { return m_display; }
    void send(KeySym keysym, bool press)
    {
        const unsigned keycode = XKeysymToKeycode(m_display, keysym);
        SyntheticKeyLedger::shared().noteSent(keycode, press);
        XTestFakeKeyEvent(m_display, keycode, press ? True : False, CurrentTime);
        XFlush(m_display);
    }

private:
    Display *m_display;
};

struct Recorded
{
    QList<RawKeyEvent> raw;
    QStringList edges;
};

} // namespace

class TestX11Hotkeys : public QObject
{
    Q_OBJECT
    XInput2HotkeySource *m_source = nullptr;

    /// Taps Escape and waits until the raw stream delivered its release: every event the X
    /// server handled before it has been seen too. No hotkey monitor acts on Escape.
    void sync(Recorded &recorded)
    {
        const qsizetype before = recorded.raw.size();
        xdotool({u"key"_s, u"Escape"_s});
        QTRY_VERIFY(std::any_of(recorded.raw.begin() + before, recorded.raw.end(),
                                [](const RawKeyEvent &e) { return e.key == WatchedKey::escape && !e.press; }));
        QCoreApplication::processEvents(); // queued callbacks
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs the headless desktop");
        Settings::initialize();
        m_source = new XInput2HotkeySource(this);
    }

    void cleanup()
    {
        // Never leave a modifier down for later tests.
        QProcess::execute(u"xdotool"_s, {u"keyup"_s, u"ctrl"_s, u"alt"_s, u"super"_s, u"Control_R"_s});
        Settings::remove(u"hotkey"_s);
    }

    void xdotoolDrivesTheMonitor_data()
    {
        QTest::addColumn<QString>("hotkey");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expected");
        const QStringList downUp{u"down"_s, u"up"_s};
        QTest::newRow("control") << u"control"_s << u"ctrl"_s << downUp;
        QTest::newRow("right control") << u"control"_s << u"Control_R"_s << downUp;
        QTest::newRow("option") << u"option"_s << u"alt"_s << downUp;
        QTest::newRow("globe") << u"globe"_s << u"super"_s << downUp;
        QTest::newRow("another modifier") << u"control"_s << u"alt"_s << QStringList();
        QTest::newRow("Control under globe") << u"globe"_s << u"ctrl"_s << QStringList();
    }

    void xdotoolDrivesTheMonitor()
    {
        QFETCH(QString, hotkey);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        Settings::setValue(u"hotkey"_s, hotkey);
        Recorded recorded;
        QObject scope; // ends the connection however the test ends
        connect(m_source, &HotkeySource::keyEvent, &scope, [&](const RawKeyEvent &e) { recorded.raw << e; });
        HotkeyMonitor monitor(m_source);
        monitor.setOnKeyDown([&] { recorded.edges << u"down"_s; });
        monitor.setOnKeyUp([&] { recorded.edges << u"up"_s; });
        monitor.setOnError([&](const QString &reason) { recorded.edges << reason; });
        monitor.start();
        QVERIFY(monitor.isListening());

        xdotool({u"keydown"_s, key});
        if (!expected.isEmpty())
            QTRY_COMPARE(recorded.edges, QStringList{u"down"_s});
        xdotool({u"keyup"_s, key});
        // xdotool may send a release twice; the second must not report anything.
        xdotool({u"keyup"_s, key});
        sync(recorded);
        QCOMPARE(recorded.edges, expected);
        for (const RawKeyEvent &e : std::as_const(recorded.raw))
            QVERIFY(!e.sentByThisProcess); // xdotool's synthetic keys count as real
    }

    void ownSyntheticKeysDoNotCount()
    {
        OwnKeySender own;
        QVERIFY(own.isValid());
        Recorded recorded;
        QObject scope; // ends the connection however the test ends
        connect(m_source, &HotkeySource::keyEvent, &scope, [&](const RawKeyEvent &e) { recorded.raw << e; });
        HotkeyMonitor monitor(m_source);
        monitor.setOnKeyDown([&] { recorded.edges << u"down"_s; });
        monitor.setOnKeyUp([&] { recorded.edges << u"up"_s; });
        monitor.start();

        // The app pastes while nobody holds the key.
        own.send(XK_Control_L, true);
        own.send(XK_v, true);
        own.send(XK_v, false);
        own.send(XK_Control_L, false);
        sync(recorded);
        QCOMPARE(recorded.edges, QStringList());
        const auto ownControl = std::count_if(recorded.raw.begin(), recorded.raw.end(), [](const RawKeyEvent &e) {
            return e.key == WatchedKey::controlLeft && e.sentByThisProcess;
        });
        QCOMPARE(ownControl, 2);

        // The user holds Control; the app releases it around a chord and presses it again.
        xdotool({u"keydown"_s, u"ctrl"_s});
        QTRY_COMPARE(recorded.edges, QStringList{u"down"_s});
        own.send(XK_Control_L, false);
        own.send(XK_Control_L, true);
        sync(recorded);
        QCOMPARE(recorded.edges, QStringList{u"down"_s});
        xdotool({u"keyup"_s, u"ctrl"_s});
        sync(recorded);
        QCOMPARE(recorded.edges, (QStringList{u"down"_s, u"up"_s}));
    }

    // While Control is held, other keys and pointer buttons (the wheel's steps are buttons) make
    // the hold a shortcut; modifiers do not, and neither do the app's own keys.
    void otherKeysAndButtonsDuringTheHold()
    {
        OwnKeySender own;
        QVERIFY(own.isValid());
        QList<RawOtherPress> others;
        QStringList edges;
        QObject scope; // ends the connection however the test ends
        connect(m_source, &HotkeySource::otherPress, &scope, [&](const RawOtherPress &e) { others << e; });
        HotkeyMonitor monitor(m_source);
        monitor.setOnKeyDown([&] { edges << u"down"_s; });
        monitor.setOnKeyUp([&] { edges << u"up"_s; });
        monitor.setOnShortcut([&](bool escape) { edges << (escape ? u"escape"_s : u"shortcut"_s); });
        monitor.start();

        xdotool({u"keydown"_s, u"ctrl"_s});
        QTRY_COMPARE(edges, QStringList{u"down"_s});
        // Shift and Super are modifiers; the app's own C (a copy of its own) is marked. Once the
        // own C has come through, the modifiers before it have too.
        xdotool({u"key"_s, u"shift"_s, u"super"_s});
        own.send(XK_c, true);
        own.send(XK_c, false);
        QTRY_COMPARE(others.size(), 1);
        QCOMPARE(others[0].kind, RawOtherPress::Kind::key);
        QVERIFY(others[0].sentByThisProcess);
        QCoreApplication::processEvents();
        QCOMPARE(edges, QStringList{u"down"_s});

        // Another program's C (xdotool, as a person's key): the press only, never its release.
        xdotool({u"key"_s, u"c"_s});
        QTRY_COMPARE(edges, (QStringList{u"down"_s, u"shortcut"_s}));
        // Wheel steps down and up (so that nothing scrolls away), reported as buttons.
        xdotool({u"click"_s, u"5"_s, u"click"_s, u"4"_s});
        QTRY_COMPARE(others.size(), 4);
        QCOMPARE(others[1].kind, RawOtherPress::Kind::key);
        QVERIFY(!others[1].sentByThisProcess);
        QCOMPARE(others[2].kind, RawOtherPress::Kind::button);
        QCOMPARE(others[3].kind, RawOtherPress::Kind::button);
        xdotool({u"keyup"_s, u"ctrl"_s});
        QTRY_COMPARE(edges, (QStringList{u"down"_s, u"shortcut"_s, u"up"_s}));
        QCOMPARE(others.size(), 4);
    }

    void escapeMonitorSharesTheStream()
    {
        HotkeyMonitor hotkey(m_source);
        hotkey.start();
        EscapeMonitor escape(m_source);
        int escapes = 0;
        escape.setOnEscape([&] { ++escapes; });
        QVERIFY(escape.start());
        xdotool({u"key"_s, u"Escape"_s});
        QTRY_COMPARE(escapes, 1);
        escape.stop();
        QVERIFY(m_source->isOpen());
        hotkey.stop();
        QVERIFY(!m_source->isOpen());
    }

    void noDisplayReportsAccessibility()
    {
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":9999");
        XInput2HotkeySource source;
        HotkeyMonitor monitor(&source);
        QStringList errors;
        monitor.setOnError([&](const QString &reason) { errors << reason; });
        monitor.start();
        qputenv("DISPLAY", display);
        QVERIFY(!monitor.isListening());
        QTRY_COMPARE(errors, QStringList{u"accessibility"_s});
    }
};

MQ_TEST_MAIN(TestX11Hotkeys)
#include "tst_x11hotkeys.moc"
