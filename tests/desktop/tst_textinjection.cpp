#include "Borrowed.h"
#include "DictationRig.h"
#include "TestMain.h"

#include "dictation/TextInjector.h"
#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "platform/Backends.h"
#include "platform/atspi/AtspiFocusedText.h"
#include "platform/desktop/ClipboardPasteboard.h"
#include "platform/desktop/ProcPseudoTerminals.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11KeySynthesizer.h"

#include <QClipboard>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

// X11 after Qt: its macros break Qt headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <signal.h>

using namespace Qt::StringLiterals;
using DictationRig::keymap;

Q_DECLARE_METATYPE(TextInjector::Delivery)

namespace {

// The real application needs the real waits.
const int restoreDelayMs = int(InjectionTiming().clipboardRestore.count());

/// Lets a test force a path: another application id, or no focused element.
class SteerableFrontmost : public FrontmostApplication
{
public:
    std::optional<RunningApplication> frontmost() override
    {
        auto app = real.frontmost();
        if (app && overrideId)
            app->bundleIdentifier = overrideId;
        return app;
    }
    void activate(const RunningApplication &application) override { real.activate(application); }

    X11FrontmostApplication real;
    std::optional<QString> overrideId;
};

class SteerableFocus : public FocusedText
{
public:
    std::unique_ptr<FocusedTextElement> focusedElement(qint64 processIdentifier) override
    {
        return hidden ? nullptr : real.focusedElement(processIdentifier);
    }
    AtspiFocusedText real;
    bool hidden = false;
};

/// A target application (tests/apps: textfields.cpp for Qt, gtkentry.py for GTK), spoken
/// to over its stdin.
class TextFields
{
public:
    bool start(const QString &program = QStringLiteral(MQ_TEST_APPS_DIR) + u"/mq_textfields"_s,
               const QStringList &arguments = {})
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        return m_process.waitForStarted();
    }
    void stop()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    qint64 pid() const { return m_process.processId(); }

    // The event loop keeps running while we wait: the application may be fetching the
    // clipboard from this process.
    QByteArray ask(const QByteArray &command)
    {
        m_process.write(command + '\n');
        (void)QTest::qWaitFor([this] { return m_process.canReadLine(); }, 10000);
        return m_process.readLine().trimmed();
    }
    QString text(const QByteArray &field)
    {
        const QByteArray answer = ask("get " + field);
        return QString::fromUtf8(QByteArray::fromBase64(answer.mid(5)));
    }
    int caret(const QByteArray &field) { return ask("caret " + field).mid(6).toInt(); }
    void set(const QByteArray &field, const QString &text) { ask("set " + field + ' ' + text.toUtf8().toBase64()); }
    void select(const QByteArray &field, int from, int to)
    {
        ask("select " + field + ' ' + QByteArray::number(from) + ' ' + QByteArray::number(to));
    }

private:
    QProcess m_process;
};

bool injected(const QString &text)
{
    return QCoro::waitFor(TextInjector::inject(text)) == TextInjector::Delivery::inserted;
}

bool replaced(int oldCharCount, const QString &newText)
{
    return QCoro::waitFor(TextInjector::replaceLastInjection(oldCharCount, newText)) ==
           TextInjector::Delivery::inserted;
}

QString clipboardText(QClipboard::Mode mode = QClipboard::Clipboard)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(mode);
    return data ? data->text() : QString();
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Another program owns the clipboard, as after a copy in another application.
bool copyElsewhere(const QByteArray &data, const QString &type)
{
    QProcess xclip;
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-t"_s, type, u"-i"_s});
    if (!xclip.waitForStarted())
        return false;
    xclip.write(data);
    xclip.closeWriteChannel();
    (void)QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000);
    return xclip.state() == QProcess::NotRunning && xclip.exitCode() == 0;
}

// The keyboard's group and locked modifiers, as any X client sees them.
struct KeyboardState
{
    int lockedGroup = -1;
    unsigned lockedMods = 0;
    bool operator==(const KeyboardState &) const = default;
};

KeyboardState keyboardState()
{
    KeyboardState state;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return state;
    XkbStateRec xkb{};
    if (XkbGetState(display, XkbUseCoreKbd, &xkb) == Success)
        state = {xkb.locked_group, xkb.locked_mods};
    XCloseDisplay(display);
    return state;
}

// Locks the keyboard's group, as a layout switch key does.
void lockGroup(int group)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XkbLockGroup(display, XkbUseCoreKbd, unsigned(group));
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace

class TestTextInjection : public QObject
{
    Q_OBJECT
    SteerableFrontmost m_frontmost;
    SteerableFocus m_focus;
    ClipboardPasteboard m_pasteboard;
    X11KeySynthesizer m_keys;
    ProcPseudoTerminals m_pseudoTerminals;
    TextFields m_app;
    qsizetype m_logMark = 0;

    QString logSinceMark() { return FileLogger::shared().readLog().mid(m_logMark); }

    // Puts the application in front with the field focused, and remembers it as the target.
    void focusField(const QByteArray &field)
    {
        QTRY_VERIFY_WITH_TIMEOUT(m_frontmost.real.frontmost(), 10000);
        auto app = m_frontmost.real.frontmost();
        if (app->processIdentifier != m_app.pid()) {
            app->window = m_appWindow;
            m_frontmost.real.activate(*app);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_frontmost.real.frontmost()->processIdentifier, m_app.pid(), 10000);
        QCOMPARE(m_app.ask("focus " + field), QByteArray("ok"));
        const QString role = field == "password" ? u"password text"_s : u"text"_s;
        const auto focused = [this] { return m_focus.real.focusedElement(m_app.pid()); };
        QTRY_VERIFY_WITH_TIMEOUT(focused() && focused()->role() == role && focused()->hasSelectionRange(), 10000);
        TextInjector::saveTargetApp();
        QVERIFY(TextInjector::targetApp());
        QCOMPARE(TextInjector::targetApp()->processIdentifier, m_app.pid());
        m_logMark = FileLogger::shared().readLog().size();
    }

    quint64 m_appWindow = 0;

    // One look at the active window per try, done at the first that is `pid`'s: while a new window
    // settles the active window can change for a moment, and QTRY_VERIFY fails when its second
    // look falls in that moment.
    bool becomesFrontmost(qint64 pid, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                const std::optional<RunningApplication> front = m_frontmost.real.frontmost();
                return front && front->processIdentifier == pid;
            },
            timeoutMs);
    }

    // A stock xterm whose shell writes every byte it gets to `out`, in raw mode: a control key
    // lands there instead of acting. `shown` is printed on its first row first.
    QProcess *startRawTerminal(const QString &out, const QString &shown = {})
    {
        QProcess &xterm = *m_terminals.emplace_back(std::make_unique<QProcess>());
        xterm.start(u"xterm"_s, {u"-e"_s, u"sh"_s, u"-c"_s, u"printf '%s' \"$1\"; stty raw -echo; exec cat > \"$0\""_s,
                                 out, shown});
        const auto waited = [&] {
            QVERIFY(xterm.waitForStarted());
            QVERIFY(becomesFrontmost(xterm.processId(), 10000));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        };
        waited();
        return &xterm;
    }
    std::vector<std::unique_ptr<QProcess>> m_terminals;

    // Starts the GTK target with `text` in its entry, focused, and remembers it as the target.
    void startGtk(TextFields &gtk, const QString &text, const QStringList &arguments = {})
    {
        // Debian's interpreter: the one that has the GTK bindings, whatever python3 is first on PATH.
        QVERIFY(gtk.start(u"/usr/bin/python3"_s,
                          QStringList{QStringLiteral(MQ_SOURCE_DIR) + u"/tests/apps/gtkentry.py"_s} + arguments));
        QVERIFY(becomesFrontmost(gtk.pid(), 15000));
        gtk.set("line", text);
        QCOMPARE(gtk.ask("focus line"), QByteArray("ok"));
        const auto focused = [&] { return m_focus.real.focusedElement(gtk.pid()); };
        QTRY_VERIFY_WITH_TIMEOUT(focused() && focused()->hasSelectionRange(), 15000);
        TextInjector::saveTargetApp();
        m_logMark = FileLogger::shared().readLog().size();
    }

    // A password field with the keyboard: a GTK entry started in `gtkApp`, else the Qt fields'
    // own. Its name in its app.
    QByteArray focusPasswordField(bool gtk, TextFields &gtkApp)
    {
        if (gtk) {
            startGtk(gtkApp, QString(), {u"--password"_s});
            return "line";
        }
        m_app.set("password", QString());
        focusField("password");
        return "password";
    }

private Q_SLOTS:
    void initTestCase()
    {
        Backends::install({.keySynthesizer = borrowed(m_keys),
                           .focusedText = borrowed(m_focus),
                           .pasteboard = borrowed(m_pasteboard),
                           .frontmostApplication = borrowed(m_frontmost),
                           .pseudoTerminals = borrowed(m_pseudoTerminals)});
        QVERIFY(m_app.start());
        QVERIFY(becomesFrontmost(m_app.pid(), 10000));
        m_appWindow = m_frontmost.real.frontmost()->window;
    }

    void cleanupTestCase()
    {
        m_app.stop();
        Backends::reset();
    }

    void cleanup()
    {
        for (const std::unique_ptr<QProcess> &terminal : m_terminals) {
            terminal->kill();
            terminal->waitForFinished();
        }
        m_terminals.clear();
    }

    void init()
    {
        QTest::qWait(restoreDelayMs + 100); // no restore of the previous test left
        m_frontmost.overrideId.reset();
        m_focus.hidden = false;
        QGuiApplication::clipboard()->setText(u"user clip"_s);
    }

    void accessibilityInsertThenUndo_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("line, plain") << QByteArray("line") << u"hello world"_s;
        QTest::newRow("line, emoji") << QByteArray("line") << u"thumbs 👍🏽 family 👨‍👩‍👧 😀"_s;
        QTest::newRow("line, CJK") << QByteArray("line") << u"中文输入𠀀测试"_s;
        QTest::newRow("edit, emoji and CJK") << QByteArray("edit") << u"第一行 🎉 ok 中文 😀"_s;
    }

    void accessibilityInsertThenUndo()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        m_app.set(field, u"Start "_s);
        focusField(field);

        QVERIFY(injected(text));
        QCOMPARE(m_app.text(field), u"Start "_s + text);
        QCOMPARE(m_app.caret(field), int((u"Start "_s + text).size()));
        QTRY_VERIFY(logSinceMark().contains(u"[TextInjector] Injected via AT-SPI (role: text)"_s));
        QCOMPARE(clipboardText(), u"user clip"_s);

        QVERIFY(QCoro::waitFor(TextInjector::deleteLastInjection(int(Graphemes::count(text)))));
        QTRY_COMPARE(m_app.text(field), u"Start "_s);
        QTRY_VERIFY(
            logSinceMark().contains(u"[TextInjector] Deleted %1 chars via AT-SPI"_s.arg(Graphemes::count(text))));
    }

    void replaceLastInsertionWithShiftLeft()
    {
        m_app.set("line", u"Meet on "_s);
        focusField("line");
        const QString first = u"Tusday 中 👍🏽 e\u0301"_s;
        QVERIFY(injected(first));
        QCOMPARE(m_app.text("line"), u"Meet on "_s + first);
        QVERIFY(replaced(int(Graphemes::count(first)), u"Tuesday 👋"_s));
        QTRY_COMPARE(m_app.text("line"), u"Meet on Tuesday 👋"_s);
        QTRY_COMPARE(clipboardText(), u"user clip"_s);
    }

    // What another program offers is read as it hands it over (a large text in pieces) and comes
    // back whole.
    void pasteboardPathGivesTheClipboardBack_data()
    {
        QTest::addColumn<QByteArray>("copied");
        QTest::addColumn<QString>("type");
        QTest::newRow("HTML") << QByteArray("<b>from another app</b>") << u"text/html"_s;
        QTest::newRow("a large text, handed over in pieces")
            << QString(u"Grüße 👋 中文 "_s).repeated(60000).toUtf8() << u"UTF8_STRING"_s;
    }

    void pasteboardPathGivesTheClipboardBack()
    {
        QFETCH(QByteArray, copied);
        QFETCH(QString, type);
        const auto offered = [&type] {
            const QMimeData *data = QGuiApplication::clipboard()->mimeData();
            return type == u"text/html"_s ? data->html().toUtf8() : data->text().toUtf8();
        };
        m_app.set("edit", u"> "_s);
        m_frontmost.overrideId = u"code"_s; // an application that prefers the clipboard
        focusField("edit");
        QVERIFY(copyElsewhere(copied, type));
        QTRY_COMPARE(offered(), copied);

        QVERIFY(injected(u"pasted 👋 中文"_s));
        QTRY_COMPARE(m_app.text("edit"), u"> pasted 👋 中文"_s);
        QVERIFY(logSinceMark().contains(u"[TextInjector] Target app (code) prefers clipboard path"_s));
        QTRY_VERIFY(logSinceMark().contains(u"[TextInjector] Clipboard restored after injection"_s));
        QVERIFY(QGuiApplication::clipboard()->ownsClipboard());
        QCOMPARE(offered(), copied);
    }

    void copyDuringTheRestoreWaitSurvives()
    {
        m_app.set("line", QString());
        m_frontmost.overrideId = u"code"_s;
        focusField("line");
        QVERIFY(injected(u"dictated"_s));
        QTRY_COMPARE(m_app.text("line"), u"dictated"_s);
        QVERIFY(copyElsewhere("copied meanwhile", u"UTF8_STRING"_s));
        QTest::qWait(restoreDelayMs + 300);
        QCOMPARE(clipboardText(), u"copied meanwhile"_s);
        QVERIFY(!logSinceMark().contains(u"Clipboard restored after injection"_s));
    }

    void readSelection()
    {
        m_app.set("line", u"hello big wörld 🌍"_s);
        focusField("line");
        m_app.select("line", 6, 9);
        QTRY_COMPARE(QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement())),
                     std::optional<QString>(u"big"_s));
        QVERIFY(logSinceMark().contains(u"readSelectedTextViaAtspi: got 3 chars"_s));

        // Without the accessibility answer: a synthetic copy, and the clipboard back at once.
        m_focus.hidden = true;
        m_app.select("line", 10, 18);
        QCOMPARE(QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement())),
                 std::optional<QString>(u"wörld 🌍"_s));
        QVERIFY(logSinceMark().contains(u"readSelectedTextViaClipboard: got 7 chars"_s));
        QCOMPARE(clipboardText(), u"user clip"_s);

        m_app.set("line", u"nothing selected"_s);
        QCOMPARE(QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement())), std::nullopt);
        QCOMPARE(clipboardText(), u"user clip"_s);
    }

    void surroundingTextKeepsTheLast500Characters()
    {
        const QString tail = QString(u"ab👍🏽中e\u0301"_s).repeated(100); // 500 characters
        QCOMPARE(Graphemes::count(tail), 500);
        m_app.set("edit", u"X"_s + tail);
        focusField("edit");
        QCOMPARE(TextInjector::readSurroundingText(TextInjector::targetElement().get()), std::optional<QString>(tail));
        m_app.set("edit", tail);
        QCOMPARE(TextInjector::readSurroundingText(TextInjector::targetElement().get()), std::optional<QString>(tail));
    }

    void passwordFieldIsNeitherReadNorWrittenThroughAccessibility()
    {
        m_app.set("password", u"hunter2"_s);
        focusField("password");
        m_app.select("password", 0, 7);
        QSignalSpy clipboardChanges(QGuiApplication::clipboard(), &QClipboard::changed);
        QCOMPARE(QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement())), std::nullopt);
        QCOMPARE(TextInjector::readSurroundingText(TextInjector::targetElement().get()), std::nullopt);
        QCOMPARE(clipboardText(), u"user clip"_s);
        m_app.set("password", u"hunter2"_s);
        QVERIFY(injected(u"x"_s));
        // Typed: neither selection was touched.
        QTRY_COMPARE(m_app.text("password"), u"hunter2x"_s);
        QVERIFY(logSinceMark().contains(u"[TextInjector] Typed 1 chars into a password field via XTest"_s));
        const QString log = logSinceMark();
        QVERIFY(log.contains(u"readSelectedText: password field, not copying"_s));
        QVERIFY(!log.contains(u"Posted Ctrl+C"_s));
        QVERIFY(!log.contains(u"Injected via AT-SPI"_s));
        QVERIFY(!log.contains(u"readSurroundingText: got"_s));
        QCOMPARE(clipboardChanges.count(), 0);
    }

    // Every program may read the selections, and clipboard managers keep what they hold on disk:
    // a password is typed key by key, never offered there. Every character arrives as it is, in
    // each toolkit, also those the keyboard's layout lacks (a key is lent to them, and given back
    // once the field took them), and with Caps Lock on.
    void aPasswordIsTypedNeverPasted_data()
    {
        QTest::addColumn<bool>("gtk");
        QTest::addColumn<bool>("capsLock");
        QTest::newRow("a Qt password field") << false << false;
        QTest::newRow("a Qt password field, Caps Lock on") << false << true;
        QTest::newRow("a masked GTK entry") << true << false;
        QTest::newRow("a masked GTK entry, Caps Lock on") << true << true;
    }

    void aPasswordIsTypedNeverPasted()
    {
        QFETCH(bool, gtk);
        QFETCH(bool, capsLock);
        // Letters of both cases, shifted signs, characters the US layout lacks (also outside the
        // Basic Multilingual Plane, two UTF-16 units) and a space.
        const QString password = u"Zürich-7 fAçade ÆØ€ Ω!🐴~"_s;
        TextFields gtkApp;
        const auto cleanup = qScopeGuard([&] { gtkApp.stop(); });
        const QByteArray field = focusPasswordField(gtk, gtkApp);
        if (QTest::currentTestFailed())
            return;
        TextFields &target = gtk ? gtkApp : m_app;
        const auto element = TextInjector::targetElement();
        QVERIFY(element && element->isPasswordField());
        QGuiApplication::clipboard()->setText(u"user primary"_s, QClipboard::Selection);
        const QList<unsigned long> keymapBefore = keymap();
        if (capsLock)
            QCOMPARE(QProcess::execute(u"xdotool"_s, {u"key"_s, u"Caps_Lock"_s}), 0);
        const auto capsOff = qScopeGuard([capsLock] {
            if (capsLock)
                QProcess::execute(u"xdotool"_s, {u"key"_s, u"Caps_Lock"_s});
        });
        QSignalSpy clipboardChanges(QGuiApplication::clipboard(), &QClipboard::changed);

        QCOMPARE(QCoro::waitFor(TextInjector::inject(password, true)), TextInjector::Delivery::inserted);

        QTRY_COMPARE_WITH_TIMEOUT(target.text(field), password, 10000);
        QCOMPARE(clipboardChanges.count(), 0);
        QCOMPARE(clipboardText(), u"user clip"_s);
        QCOMPARE(clipboardText(QClipboard::Selection), u"user primary"_s);
        // The keys lent to characters the layout lacks are given back once the field took them.
        QTRY_VERIFY_WITH_TIMEOUT(keymap() == keymapBefore, 10000);
        const QString log = logSinceMark();
        QVERIFY2(log.contains(u"[TextInjector] Typed "_s + QString::number(Graphemes::count(password)) +
                              u" chars into a password field via XTest"_s),
                 qPrintable(log));
        QVERIFY2(!log.contains(u"Zürich"_s) && !log.contains(u"Posted "_s), qPrintable(log));
    }

    // A password is typed whatever the keyboard's layout and its active group: a character of
    // another group with that group locked for the while, one of no group on a spare key, in turns
    // when there are more of them than spare keys (19 here). Caps Lock and Num Lock on change
    // nothing. The keymap, the group and the locks are as before afterwards, and neither selection
    // is touched.
    void aPasswordIsTypedOnAnyLayout_data()
    {
        QTest::addColumn<bool>("gtk");
        QTest::addColumn<QString>("layout"); // for setxkbmap
        QTest::addColumn<int>("group");      // the active one
        QTest::addColumn<bool>("locks");     // Caps Lock and Num Lock on
        QTest::addColumn<QString>("password");
        // 43 characters, letters, digits and signs: on the first group of each layout below.
        const QString ascii = u"Tr0ub4dor&3-Correct:horse_Battery+staple!?#"_s;
        QString cjk; // more characters of no group than there are spare keys
        for (char32_t character = U'\u4e00'; character < U'\u4e00' + 30; ++character)
            cjk += QString::fromUcs4(&character, 1);
        for (const bool gtk : {false, true}) {
            const QString toolkit = gtk ? u"GTK, "_s : u"Qt, "_s;
            QTest::newRow(qPrintable(toolkit + u"us,ru with the Russian group active"_s))
                << gtk << u"us,ru"_s << 1 << false << ascii;
            QTest::newRow(qPrintable(toolkit + u"us,gr with the Greek group active, Caps Lock and Num Lock on"_s))
                << gtk << u"us,gr"_s << 1 << true << ascii + u"Ωμέγα"_s;
            QTest::newRow(qPrintable(toolkit + u"de"_s))
                << gtk << u"de"_s << 0 << false << u"Grüße@Zürich{42}|~ÄÖß€µ\\"_s;
            QTest::newRow(qPrintable(toolkit + u"fr, Caps Lock and Num Lock on"_s))
                << gtk << u"fr"_s << 0 << true << u"Façade-été_1234567890!àù§ZqW"_s;
            QTest::newRow(qPrintable(toolkit + u"us, more characters of no group than spare keys"_s))
                << gtk << u"us"_s << 0 << false << u"Key-"_s + cjk + u"-end"_s;
        }
    }

    void aPasswordIsTypedOnAnyLayout()
    {
        QFETCH(bool, gtk);
        QFETCH(QString, layout);
        QFETCH(int, group);
        QFETCH(bool, locks);
        QFETCH(QString, password);
        const auto usAgain = qScopeGuard([] {
            QProcess::execute(u"setxkbmap"_s, {u"-layout"_s, u"us"_s});
            lockGroup(0);
        });
        TextFields gtkApp;
        const auto cleanup = qScopeGuard([&] { gtkApp.stop(); });
        const QByteArray field = focusPasswordField(gtk, gtkApp);
        if (QTest::currentTestFailed())
            return;
        TextFields &target = gtk ? gtkApp : m_app;
        QCOMPARE(QProcess::execute(u"setxkbmap"_s, {u"-layout"_s, layout}), 0);
        if (locks) {
            QCOMPARE(QProcess::execute(u"xdotool"_s, {u"key"_s, u"Caps_Lock"_s}), 0);
            QCOMPARE(QProcess::execute(u"xdotool"_s, {u"key"_s, u"Num_Lock"_s}), 0);
        }
        lockGroup(group);
        const auto locksOff = qScopeGuard([locks] {
            if (locks)
                QProcess::execute(u"xdotool"_s, {u"key"_s, u"Caps_Lock"_s, u"Num_Lock"_s});
        });
        const KeyboardState stateBefore = keyboardState();
        QCOMPARE(stateBefore.lockedGroup, group);
        const QList<unsigned long> keymapBefore = keymap();
        QGuiApplication::clipboard()->setText(u"user primary"_s, QClipboard::Selection);
        QSignalSpy clipboardChanges(QGuiApplication::clipboard(), &QClipboard::changed);
        m_logMark = FileLogger::shared().readLog().size();

        QCOMPARE(QCoro::waitFor(TextInjector::inject(password, true)), TextInjector::Delivery::inserted);

        QTRY_COMPARE_WITH_TIMEOUT(target.text(field), password, 15000);
        QCOMPARE(keyboardState(), stateBefore);
        QTRY_VERIFY_WITH_TIMEOUT(keymap() == keymapBefore, 10000);
        QCOMPARE(clipboardChanges.count(), 0);
        QCOMPARE(clipboardText(), u"user clip"_s);
        QCOMPARE(clipboardText(QClipboard::Selection), u"user primary"_s);
        const QString log = logSinceMark();
        QVERIFY2(!log.contains(password.left(6)) && !log.contains(u"Posted "_s), qPrintable(log));
    }

    // A control character in a password (a line break, a tab) would act as its key: submit the
    // form, move the focus. Nothing is typed, and nothing goes on a selection.
    void aPasswordWithAControlCharacterIsNotTyped_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("a line break") << u"hunter2\nrest"_s;
        QTest::newRow("a tab") << u"hunter2\trest"_s;
    }

    void aPasswordWithAControlCharacterIsNotTyped()
    {
        QFETCH(QString, password);
        m_app.set("password", QString());
        focusField("password");
        QSignalSpy clipboardChanges(QGuiApplication::clipboard(), &QClipboard::changed);

        QCOMPARE(QCoro::waitFor(TextInjector::inject(password, true)), TextInjector::Delivery::notTyped);

        QTest::qWait(300);
        QCOMPARE(m_app.text("password"), QString());
        QCOMPARE(clipboardChanges.count(), 0);
        QVERIFY(logSinceMark().contains(u"holds a control character"_s));
    }

    // GTK counts positions in code points and takes the inserted length in UTF-8 bytes.
    void gtkEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << u"hello gtk"_s;
        QTest::newRow("emoji") << u"thumbs 👍🏽 family 👨‍👩‍👧 😀"_s;
        QTest::newRow("CJK and marks") << u"中文𠀀 cafe\u0301"_s;
    }

    void gtkEntry()
    {
        QFETCH(QString, text);
        TextFields gtk;
        const auto cleanup = qScopeGuard([&] { gtk.stop(); });
        startGtk(gtk, u"Start 😀 "_s);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(TextInjector::readSurroundingText(TextInjector::targetElement().get()),
                 std::optional<QString>(u"Start 😀 "_s));
        QVERIFY(injected(text));
        QCOMPARE(gtk.text("line"), u"Start 😀 "_s + text);
        QCOMPARE(gtk.caret("line"), int((u"Start 😀 "_s + text).toUcs4().size()));
        QVERIFY(logSinceMark().contains(u"[TextInjector] Injected via AT-SPI (role: "_s));
        QVERIFY(QCoro::waitFor(TextInjector::deleteLastInjection(int(Graphemes::count(text)))));
        QTRY_COMPARE(gtk.text("line"), u"Start 😀 "_s);
    }

    // A dictation meets the texts around the caret, read in the toolkit's own units (Qt counts
    // UTF-16 units, GTK code points): emoji and CJK there must not shift what is seen.
    void dictationMeetsTheTextAroundTheCaret_data()
    {
        QTest::addColumn<bool>("gtk");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("Qt line after emoji and a full stop")
            << false << QByteArray("line") << u"Start 😀👍🏽 end."_s << QString() << u" Next"_s;
        QTest::newRow("Qt text edit after Chinese")
            << false << QByteArray("edit") << u"第一行\n中文"_s << QString() << u"Next"_s;
        QTest::newRow("Qt line between emoji and a word")
            << false << QByteArray("line") << u"Hi 👋🏽 "_s << u"world 😀"_s << u"Next "_s;
        QTest::newRow("Qt text edit before Chinese")
            << false << QByteArray("edit") << u"Hi 😀"_s << u"中文"_s << u"Next"_s;
        QTest::newRow("GTK entry after emoji and a letter")
            << true << QByteArray("line") << u"Grüße 👋🏽 ok"_s << QString() << u" Next"_s;
        QTest::newRow("GTK entry after Chinese")
            << true << QByteArray("line") << u"Start 😀 中文"_s << QString() << u"Next"_s;
        QTest::newRow("GTK entry after a word, before a word")
            << true << QByteArray("line") << u"Grüße 👋🏽 ok"_s << u"again 👍🏽"_s << u" Next "_s;
    }

    void dictationMeetsTheTextAroundTheCaret()
    {
        QFETCH(bool, gtk);
        QFETCH(QByteArray, field);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, inserted);
        TextFields gtkApp;
        const auto cleanup = qScopeGuard([&] { gtkApp.stop(); });
        TextFields &target = gtk ? gtkApp : m_app;
        if (gtk) {
            startGtk(gtkApp, before + after);
            if (QTest::currentTestFailed())
                return;
        } else {
            m_app.set(field, before + after);
            focusField(field);
        }
        const int caret = gtk ? int(before.toUcs4().size()) : int(before.size());
        target.select(field, caret, caret);

        const auto insertion = QCoro::waitFor(TextInjector::insertDictation(u"Next"_s));
        QCOMPARE(insertion.delivery, TextInjector::Delivery::inserted);
        QCOMPARE(insertion.before, std::optional<QString>(before));
        QCOMPARE(insertion.after, std::optional<QString>(after));
        QCOMPARE(insertion.text, inserted);
        QCOMPARE(target.text(field), before + inserted + after);
        QVERIFY(logSinceMark().contains(u"[TextInjector] Injected via AT-SPI (role: "_s));
    }

    // A stock terminal (no options that change its keys) gets no key of the app's but the paste:
    // Shift+Insert, with the text on the clipboard and the primary selection, both given back once
    // it fetched the text. The bytes it delivered show any stray key (an interrupt, a literal-next).
    void aStockTerminalGetsNothingButThePaste()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(u"typed"_s);
        const QProcess *xterm = startRawTerminal(out);
        if (QTest::currentTestFailed())
            return;
        QGuiApplication::clipboard()->setText(u"user primary"_s, QClipboard::Selection);
        TextInjector::saveTargetApp();
        QCOMPARE(TextInjector::targetApp()->bundleIdentifier, u"debian-xterm"_s);
        QCOMPARE(TextInjector::targetApp()->localizedName, u"XTerm"_s);
        m_logMark = FileLogger::shared().readLog().size();

        QCOMPARE(QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement())), std::nullopt);
        QCOMPARE(TextInjector::readSurroundingText(TextInjector::targetElement().get()), std::nullopt);
        QVERIFY(injected(u"echo 終端 ok 👍"_s));
        QTRY_COMPARE_WITH_TIMEOUT(fileText(out), u"echo 終端 ok 👍"_s, 10000);
        QVERIFY(logSinceMark().contains(u"Target is a terminal (debian-xterm), using clipboard path"_s));
        QVERIFY(logSinceMark().contains(u"readSurroundingText: skipping terminal"_s));
        QVERIFY(logSinceMark().contains(u"Injected via clipboard + Shift+Insert"_s));
        QTest::qWait(restoreDelayMs + 200);
        QCOMPARE(fileText(out), u"echo 終端 ok 👍"_s); // nothing more arrived
        QCOMPARE(xterm->state(), QProcess::Running);
        QCOMPARE(clipboardText(), u"user clip"_s);
        QCOMPARE(clipboardText(QClipboard::Selection), u"user primary"_s);
        // What tells a terminal that says nothing of itself, and not the text fields.
        QVERIFY(m_pseudoTerminals.holdsMaster(xterm->processId()));
        QVERIFY(!m_pseudoTerminals.holdsMaster(m_app.pid()));
    }

    // A terminal busy at the paste fetches the text late: the person's clipboard waits for it, and
    // a clipboard manager that fetches every new text meanwhile does not count. One that does not
    // fetch it in time is no insertion; the dictation stays on the selections, so that when it does
    // paste, it pastes the dictation, never the person's older clipboard, and the person's
    // selections come back then. A busy terminal that holds the person's selection is waited for
    // without stalling the event loop; a selection it did not hand over in time is left with the
    // dictation, never cleared. The log says which came back.
    void aBusyTerminalGetsTheDictationNeverTheOlderClipboard_data()
    {
        QTest::addColumn<int>("busyMs");
        QTest::addColumn<bool>("holdsSelection"); // the terminal owns the person's primary selection
        QTest::addColumn<TextInjector::Delivery>("delivery");
        QTest::addColumn<QString>("primaryAfter");
        QTest::newRow("busy for a second and a half, holding the person's selection")
            << 1500 << true << TextInjector::Delivery::inserted << u"pick"_s;
        QTest::newRow("busy beyond the wait for the selection, holding it")
            << 6500 << true << TextInjector::Delivery::inserted << u"late text"_s;
        QTest::newRow("busy longer than the app waits for the paste")
            << 7000 << false << TextInjector::Delivery::pending << u"user primary"_s;
    }

    void aBusyTerminalGetsTheDictationNeverTheOlderClipboard()
    {
        QFETCH(int, busyMs);
        QFETCH(bool, holdsSelection);
        QFETCH(TextInjector::Delivery, delivery);
        QFETCH(QString, primaryAfter);
        QTemporaryDir dir;
        const QString out = dir.filePath(u"typed"_s);
        const QProcess *xterm = startRawTerminal(out, u"pick me"_s);
        if (QTest::currentTestFailed())
            return;
        QGuiApplication::clipboard()->setText(u"user primary"_s, QClipboard::Selection);
        if (holdsSelection) {
            // A double click on the first word of its first row.
            QCOMPARE(
                QProcess::execute(u"xdotool"_s,
                                  {u"mousemove"_s, u"--window"_s, QString::number(m_frontmost.real.frontmost()->window),
                                   u"20"_s, u"10"_s, u"click"_s, u"--repeat"_s, u"2"_s, u"--delay"_s, u"80"_s, u"1"_s}),
                0);
            QTRY_COMPARE_WITH_TIMEOUT(clipboardText(QClipboard::Selection), u"pick"_s, 5000);
        }
        // A clipboard manager: it fetches whatever either selection holds, over and over (as long
        // as this test runs).
        QProcess &manager = *m_terminals.emplace_back(std::make_unique<QProcess>());
        manager.start(u"sh"_s,
                      {u"-c"_s,
                       u"while kill -0 \"$0\"; do for s in clipboard primary; do timeout 1 xclip -selection $s "
                       u"-o; done; sleep 0.05; done >/dev/null 2>&1"_s,
                       QString::number(QCoreApplication::applicationPid())});
        QVERIFY(manager.waitForStarted());
        TextInjector::saveTargetApp();
        const pid_t pid = pid_t(xterm->processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QTimer::singleShot(busyMs, [pid] { ::kill(pid, SIGCONT); });
        const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        // The longest the event loop stood still while the paste went on.
        QElapsedTimer sinceTick;
        qint64 longestStill = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        connect(&heartbeat, &QTimer::timeout, [&] { longestStill = std::max(longestStill, sinceTick.restart()); });
        sinceTick.start();
        heartbeat.start(20);
        m_logMark = FileLogger::shared().readLog().size();

        QCOMPARE(QCoro::waitFor(TextInjector::inject(u"late text"_s)), delivery);
        heartbeat.stop();

        // QClipboard itself waited up to 5 s for a busy owner, frozen.
        QVERIFY2(longestStill < 2500, qPrintable(QString::number(longestStill)));
        if (delivery == TextInjector::Delivery::pending) {
            QCOMPARE(clipboardText(), u"late text"_s);
            QCOMPARE(clipboardText(QClipboard::Selection), u"late text"_s);
        }
        QTRY_COMPARE_WITH_TIMEOUT(fileText(out), u"late text"_s, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), u"user clip"_s, 10000);
        QTest::qWait(restoreDelayMs + 200);
        QCOMPARE(fileText(out), u"late text"_s);
        QCOMPARE(clipboardText(), u"user clip"_s);
        QCOMPARE(clipboardText(QClipboard::Selection), primaryAfter);
        const QString log = logSinceMark();
        QVERIFY2(log.contains(u"[TextInjector] Clipboard restored after injection"_s), qPrintable(log));
        QCOMPARE(log.contains(u"[TextInjector] Primary selection restored after injection"_s),
                 primaryAfter != u"late text"_s);
        QCOMPARE(log.contains(u"[TextInjector] The primary selection is not restored"_s),
                 primaryAfter == u"late text"_s);
        QCOMPARE(log.contains(u"[TextInjector] The target fetched the pasted text late"_s),
                 delivery == TextInjector::Delivery::pending);
    }
};

MQ_TEST_MAIN(TestTextInjection)
#include "tst_textinjection.moc"
