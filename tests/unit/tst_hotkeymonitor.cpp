#include "TestMain.h"

#include "dictation/EscapeMonitor.h"
#include "dictation/HotkeyChoice.h"
#include "dictation/HotkeyMonitor.h"
#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "platform/fake/FakeHotkeySource.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

void setHotkey(const QString &value)
{
    if (value.isNull())
        Settings::remove(u"hotkey"_s);
    else
        Settings::setValue(u"hotkey"_s, value);
}

/// Plays a script of key events into the fake source. Tokens: "+CL" press Control_L, "-CL"
/// release it (CL CR AL AR SL SR ESC); "key" a press of another key, "button" of a pointer
/// button; a leading "*" marks a key this process sent; "hotkey=<raw>" stores the setting
/// ("hotkey=" removes it); "stop" calls `onStop`.
void play(FakeHotkeySource &source, const QString &script, const std::function<void()> &onStop = {})
{
    static const QHash<QString, WatchedKey> keys = {
        {u"CL"_s, WatchedKey::controlLeft}, {u"CR"_s, WatchedKey::controlRight}, {u"AL"_s, WatchedKey::altLeft},
        {u"AR"_s, WatchedKey::altRight},    {u"SL"_s, WatchedKey::superLeft},    {u"SR"_s, WatchedKey::superRight},
        {u"ESC"_s, WatchedKey::escape},
    };
    for (QString token : script.split(u' ', Qt::SkipEmptyParts)) {
        if (token.startsWith(u"hotkey="_s)) {
            const QString value = token.mid(7);
            setHotkey(value.isEmpty() ? QString() : value);
            continue;
        }
        if (token == u"stop"_s) {
            onStop();
            continue;
        }
        const bool ours = token.startsWith(u'*');
        if (ours)
            token.remove(0, 1);
        if (token == u"key"_s || token == u"button"_s) {
            source.sendOther(token == u"key"_s ? RawOtherPress::Kind::key : RawOtherPress::Kind::button, ours);
            continue;
        }
        const bool press = token.startsWith(u'+');
        QVERIFY2(press || token.startsWith(u'-'), qPrintable(token));
        QVERIFY2(keys.contains(token.mid(1)), qPrintable(token));
        source.send(keys.value(token.mid(1)), press, ours);
    }
}

QStringList logLines()
{
    return FileLogger::shared().readLog().split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestHotkeyMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void init()
    {
        setHotkey({});
        FileLogger::shared().clearLog();
    }

    void choices_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected"); // -1: no choice
        QTest::addColumn<QString>("label");
        QTest::newRow("control") << u"control"_s << int(HotkeyChoice::control) << u"⌃ Control"_s;
        QTest::newRow("option") << u"option"_s << int(HotkeyChoice::option) << u"⌥ Option (Alt)"_s;
        QTest::newRow("globe") << u"globe"_s << int(HotkeyChoice::globe) << u"🌐 Globe (Super)"_s;
        QTest::newRow("upper case") << u"Control"_s << -1 << QString();
        QTest::newRow("padded") << u" option"_s << -1 << QString();
        QTest::newRow("empty") << QString() << -1 << QString();
        QTest::newRow("fn") << u"fn"_s << -1 << QString();
    }

    void choices()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        QFETCH(QString, label);
        const auto choice = HotkeyChoice::fromRawValue(raw);
        QCOMPARE(choice.has_value(), expected >= 0);
        setHotkey(raw);
        if (!choice) {
            QCOMPARE(HotkeyChoice::current(), HotkeyChoice(HotkeyChoice::control));
            return;
        }
        QCOMPARE(int(choice->value()), expected);
        QCOMPARE(choice->rawValue(), raw);
        QCOMPARE(choice->label(), label);
        QCOMPARE(HotkeyChoice::current(), *choice);
    }

    void choiceOrderAndStoredType()
    {
        const QList<HotkeyChoice> all = HotkeyChoice::allCases();
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[0].rawValue(), u"control"_s);
        QCOMPARE(all[1].rawValue(), u"option"_s);
        QCOMPARE(all[2].rawValue(), u"globe"_s);
        // A value of another type than text counts as absent.
        Settings::setValue(u"hotkey"_s, QStringList{u"option"_s});
        QCOMPARE(HotkeyChoice::current(), HotkeyChoice(HotkeyChoice::control));
    }

    void keyEdges_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        const QStringList downUp{u"down"_s, u"up"_s};
        QTest::newRow("press, release") << u"+CL -CL"_s << downUp;
        QTest::newRow("right key") << u"+CR -CR"_s << downUp;
        QTest::newRow("both keys of the pair") << u"+CL +CR -CL -CR"_s << downUp;
        QTest::newRow("release repeated") << u"+CL -CL -CL"_s << downUp;
        QTest::newRow("press repeated") << u"+CL +CL +CL -CL"_s << downUp;
        QTest::newRow("two dictations") << u"+CL -CL +CR -CR"_s << (downUp + downUp);
        QTest::newRow("other modifiers while held") << u"+CL +AL +SL -SL -AL -CL"_s << downUp;
        QTest::newRow("other modifiers alone") << u"+AL -AL +SR -SR +ESC -ESC"_s << QStringList();
        QTest::newRow("held before start") << u"-CL"_s << QStringList();
        QTest::newRow("held before start, then pressed") << u"-CL +CL -CL"_s << downUp;
        QTest::newRow("option chosen") << u"hotkey=option +CL -CL +AR -AR"_s << downUp;
        QTest::newRow("globe chosen") << u"hotkey=globe +AL -AL +SL -SL"_s << downUp;
        QTest::newRow("unknown choice watches Control") << u"hotkey=bogus +AL -AL +CL -CL"_s << downUp;
        QTest::newRow("choice changes while held") << u"+CL hotkey=option +SL"_s << downUp;
        QTest::newRow("choice changes to a held key") << u"+CL +AL hotkey=option -CL"_s << QStringList{u"down"_s};
        QTest::newRow("own keys alone") << u"*+CL *-CL *+AL *-AL"_s << QStringList();
        QTest::newRow("own release around a paste") << u"+CL *-CL *+CL"_s << QStringList{u"down"_s};
        QTest::newRow("own release, then the user's") << u"+CL *-CL *+CL -CL"_s << downUp;
        QTest::newRow("own press while the user holds") << u"+CL *+CR *-CR -CL"_s << downUp;
        QTest::newRow("stop while held") << u"+CL stop -CL +CL"_s << QStringList{u"down"_s};

        // Another key or a button while the hotkey is held makes the hold a shortcut.
        const QStringList shortcut{u"down"_s, u"shortcut"_s, u"up"_s};
        QTest::newRow("Ctrl+C") << u"+CL key -CL"_s << shortcut;
        QTest::newRow("Ctrl+click") << u"+CR button -CR"_s << shortcut;
        QTest::newRow("Ctrl+scroll reports once per hold") << u"+CL button button button -CL"_s << shortcut;
        QTest::newRow("Ctrl+A, then Ctrl+C in the same hold") << u"+CL key key -CL"_s << shortcut;
        QTest::newRow("each hold reports its own") << u"+CL key -CL +CL button -CL"_s << (shortcut + shortcut);
        QTest::newRow("Alt+Tab with Alt chosen") << u"hotkey=option +AL key -AL"_s << shortcut;
        QTest::newRow("Ctrl+Alt+T: the modifier first") << u"+CL +AL key -AL -CL"_s << shortcut;
        QTest::newRow("Escape is told apart")
            << u"+CL +ESC -ESC key -CL"_s << QStringList{u"down"_s, u"escape"_s, u"up"_s};
        QTest::newRow("a key before the hold") << u"key +CL -CL"_s << downUp;
        QTest::newRow("a key and a click after the release") << u"+CL -CL key button"_s << downUp;
        QTest::newRow("the app's own keys during the hold") << u"+CL *key *+ESC *-ESC -CL"_s << downUp;
        QTest::newRow("a key while another modifier is held") << u"+AL key -AL"_s << QStringList();
        QTest::newRow("a key after a stop mid-hold") << u"+CL stop key"_s << QStringList{u"down"_s};
    }

    void keyEdges()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        FakeHotkeySource source;
        QStringList trace;
        HotkeyMonitor monitor(&source);
        monitor.setOnKeyDown([&] { trace << u"down"_s; });
        monitor.setOnKeyUp([&] { trace << u"up"_s; });
        monitor.setOnError([&](const QString &reason) { trace << reason; });
        monitor.setOnShortcut([&](bool escape) { trace << (escape ? u"escape"_s : u"shortcut"_s); });
        monitor.start();
        QVERIFY(monitor.isListening());
        play(source, script, [&] { monitor.stop(); });
        QVERIFY2(trace.isEmpty(), "callbacks must be queued, not run inside the event delivery");
        QCoreApplication::processEvents();
        QCOMPARE(trace, expected);
        if (script.contains(u"stop"_s))
            QVERIFY(!monitor.isKeyDown());
        // Nothing about the keys reaches the log: only the start, and the stop when there is one.
        QCOMPARE(logLines().size(), script.contains(u"stop"_s) ? 2 : 1);
    }

    void startLineNamesTheChoice_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("label");
        QTest::newRow("absent") << QString() << u"⌃ Control"_s;
        QTest::newRow("unknown") << u"command"_s << u"⌃ Control"_s;
        QTest::newRow("option") << u"option"_s << u"⌥ Option (Alt)"_s;
        QTest::newRow("globe") << u"globe"_s << u"🌐 Globe (Super)"_s;
    }

    void startLineNamesTheChoice()
    {
        QFETCH(QString, stored);
        QFETCH(QString, label);
        setHotkey(stored);
        FakeHotkeySource source;
        {
            HotkeyMonitor monitor(&source);
            monitor.start();
            QVERIFY(source.isOpen());
            monitor.stop();
            QVERIFY(!source.isOpen());
            monitor.stop();
        } // destruction stops once more
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].endsWith(u"] [INFO] [HotkeyMonitor] Started listening for "_s + label), qPrintable(lines[0]));
        for (int i = 1; i < 4; ++i)
            QVERIFY2(lines[i].endsWith(u"] [INFO] [HotkeyMonitor] Stopped"_s), qPrintable(lines[i]));
    }

    void startFailureReportsAccessibility_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("line");
        QTest::newRow("no display") << int(HotkeySource::OpenResult::noDisplay)
                                    << u"] [ERROR] [HotkeyMonitor] Accessibility not granted"_s;
        QTest::newRow("no raw events")
            << int(HotkeySource::OpenResult::noListener)
            << u"] [ERROR] [HotkeyMonitor] Failed to start the XInput2 key watch — is Accessibility enabled?"_s;
    }

    void startFailureReportsAccessibility()
    {
        QFETCH(int, result);
        QFETCH(QString, line);
        FakeHotkeySource source;
        source.setOpenResult(HotkeySource::OpenResult(result));
        HotkeyMonitor monitor(&source);
        QStringList errors;
        int downs = 0;
        monitor.setOnError([&](const QString &reason) { errors << reason; });
        monitor.setOnKeyDown([&] { ++downs; });
        monitor.start();
        QVERIFY(errors.isEmpty()); // reported after start() has returned
        QVERIFY(!monitor.isListening());
        QVERIFY(!source.isOpen());
        QCoreApplication::processEvents();
        QCOMPARE(errors, QStringList{u"accessibility"_s});
        source.setOpenResult(HotkeySource::OpenResult::opened);
        source.send(WatchedKey::controlLeft, true);
        QCoreApplication::processEvents();
        QCOMPARE(downs, 0);
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(line), qPrintable(lines[0]));
    }

    void queuedCallbackOfADestroyedMonitorIsDropped()
    {
        FakeHotkeySource source;
        int downs = 0;
        auto monitor = std::make_unique<HotkeyMonitor>(&source);
        monitor->setOnKeyDown([&] { ++downs; });
        monitor->start();
        source.send(WatchedKey::controlLeft, true);
        monitor.reset();
        QCoreApplication::processEvents();
        QCOMPARE(downs, 0);
        QVERIFY(!source.isOpen());
    }

    void escape_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("expected");
        QTest::newRow("press") << u"+ESC -ESC"_s << 1;
        QTest::newRow("release only") << u"-ESC"_s << 0;
        QTest::newRow("own Escape") << u"*+ESC *-ESC"_s << 0;
        QTest::newRow("with the hotkey held") << u"+CL +ESC -ESC"_s << 1;
        QTest::newRow("twice") << u"+ESC -ESC +ESC -ESC"_s << 2;
        QTest::newRow("stopped before delivery") << u"+ESC stop"_s << 0;
    }

    void escape()
    {
        QFETCH(QString, script);
        QFETCH(int, expected);
        FakeHotkeySource source;
        // The hotkey monitor and the Escape monitor share one stream.
        HotkeyMonitor hotkey(&source);
        hotkey.start();
        EscapeMonitor monitor(&source);
        int escapes = 0;
        monitor.setOnEscape([&] { ++escapes; });
        QVERIFY(monitor.start());
        QCOMPARE(source.openCount(), 1);
        play(source, script, [&] { monitor.stop(); });
        QCOMPARE(escapes, 0);
        QCoreApplication::processEvents();
        QCOMPARE(escapes, expected);
        monitor.stop();
        QVERIFY(source.isOpen()); // still held by the hotkey monitor
        hotkey.stop();
        QVERIFY(!source.isOpen());
    }

    void escapeWithoutDisplay()
    {
        FakeHotkeySource source;
        source.setOpenResult(HotkeySource::OpenResult::noDisplay);
        EscapeMonitor monitor(&source);
        QVERIFY(!monitor.start());
        QVERIFY(!monitor.isRunning());
        monitor.stop();
    }
};

MQ_TEST_MAIN(TestHotkeyMonitor)
#include "tst_hotkeymonitor.moc"
