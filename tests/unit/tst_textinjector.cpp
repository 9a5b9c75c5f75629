#include "Borrowed.h"
#include "SimulatedKeyTarget.h"
#include "TestMain.h"

#include "dictation/TextInjector.h"
#include "foundation/FileLogger.h"
#include "foundation/Graphemes.h"
#include "platform/Backends.h"
#include "platform/fake/FakeFocusedText.h"
#include "platform/fake/FakeFrontmostApplication.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePseudoTerminals.h"

#include <QCoroTask>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SyntheticKey)
Q_DECLARE_METATYPE(TextInjector::Delivery)
Q_DECLARE_METATYPE(WindowAnswer)

namespace {

// The injector's waits are one turn of the event loop; the restore stays pending a little
// longer, so that back-to-back operations meet it as they do with the real half second. A paste
// that is never fetched is given up after a fifth of a second, a selection's owner that does not
// answer after a tenth.
const InjectionTiming testTiming{0ms, 0ms, 0ms, 20ms, 200ms, 100ms};
const int restoreDelayMs = int(testTiming.clipboardRestore.count());

using Delivery = TextInjector::Delivery;

const QList<PasteboardItem> userClipboard{{u"text/plain"_s, "user text"}, {u"text/html"_s, "<b>user text</b>"}};
const QList<PasteboardItem> userPrimary{{u"text/plain"_s, "selected earlier"}};

bool injected(const QString &text, bool secret = false)
{
    return QCoro::waitFor(TextInjector::inject(text, secret)) == Delivery::inserted;
}

bool replaced(int oldCharCount, const QString &newText)
{
    return QCoro::waitFor(TextInjector::replaceLastInjection(oldCharCount, newText)) == Delivery::inserted;
}

RunningApplication app(const QString &bundleId, const QString &name = u"App"_s)
{
    return {bundleId, name, 42, 7};
}

} // namespace

/// Plays the target application: the keys the injector sends act on the fake field and
/// clipboard the way a text field would.
class TestTextInjector : public QObject
{
    Q_OBJECT
    FakeFrontmostApplication m_frontmost;
    FakeFocusedText m_focused;
    FakePasteboard m_pasteboard;
    FakeKeySynthesizer m_keys;
    FakePseudoTerminals m_terminals;
    SimulatedKeyTarget m_target{m_focused, m_pasteboard};

    FakeFocusedText::Field &field() { return *m_focused.field; }

    void setTarget(const std::optional<RunningApplication> &target)
    {
        m_frontmost.current = target;
        TextInjector::saveTargetApp();
        m_frontmost.activations.clear();
    }

    void placeCaretAtEnd(const QString &text)
    {
        field().text = text;
        field().selectionStart = field().selectionEnd = text.size();
    }

private Q_SLOTS:
    void initTestCase()
    {
        Backends::install({.keySynthesizer = borrowed(m_keys),
                           .focusedText = borrowed(m_focused),
                           .pasteboard = borrowed(m_pasteboard),
                           .frontmostApplication = borrowed(m_frontmost),
                           .pseudoTerminals = borrowed(m_terminals),
                           .injectionTiming = testTiming});
        m_keys.onSend = [this](SyntheticKey key, int times) { m_target.play(key, times); };
        m_keys.onType = [this](const QString &text) { m_target.type(text); };
    }

    void cleanupTestCase() { Backends::reset(); }

    void init()
    {
        QTest::qWait(restoreDelayMs + 20); // no restore of the previous test left
        // A paste a test left waiting can no longer arrive once another program owns the selections.
        for (const PasteboardSelection selection : {PasteboardSelection::clipboard, PasteboardSelection::primary}) {
            m_pasteboard.owns(selection) = true;
            m_pasteboard.setString(selection, QString());
        }
        QTest::qWait(0);
        m_focused.field = std::make_shared<FakeFocusedText::Field>();
        m_focused.lookups = 0;
        m_focused.lastProcessIdentifier = -1;
        m_pasteboard.contents = userClipboard;
        m_pasteboard.primary = userPrimary;
        m_pasteboard.ownsClipboard = m_pasteboard.ownsPrimary = false;
        m_pasteboard.clipboardOwnerHung = m_pasteboard.primaryOwnerHung = false;
        m_pasteboard.processOfClient.clear();
        m_terminals.holders.clear();
        m_target.fetches = true;
        m_target.requestor = 7;
        m_keys.sent.clear();
        m_keys.fail = false;
        m_keys.typed.clear();
        m_keys.typedWindows.clear();
        m_keys.keyless.clear();
        m_keys.answer = WindowAnswer::answered;
        m_keys.asked.clear();
        m_pasteboard.offered.clear();
        m_target.pasted.clear();
        m_target.pastedClipboards.clear();
        setTarget(std::nullopt);
    }

    void targetAppIsRememberedAndReactivated()
    {
        setTarget(app(u"org.example.Editor"_s, u"Editor"_s));
        QCOMPARE(TextInjector::targetApp(), std::optional(app(u"org.example.Editor"_s, u"Editor"_s)));
        m_frontmost.current = app(u"other"_s); // the user switched away meanwhile
        QVERIFY(injected(u"x"_s));
        QCOMPARE(m_frontmost.activations, QList{app(u"org.example.Editor"_s, u"Editor"_s)});
        QVERIFY(QCoro::waitFor(TextInjector::deleteLastInjection(1)));
        QCOMPARE(m_frontmost.activations.size(), 2);
    }

    void injectPath_data()
    {
        QTest::addColumn<std::optional<QString>>("bundleId");
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<bool>("hasRange");
        QTest::addColumn<int>("writeError");
        QTest::addColumn<bool>("viaAccessibility");
        QTest::addColumn<SyntheticKey>("pasteKey");

        const std::optional<QString> text = u"text"_s;
        QTest::newRow("no target, text field")
            << std::optional<QString>() << text << true << 0 << true << SyntheticKey::paste;
        QTest::newRow("entry") << std::optional<QString>(u"org.example.App"_s) << std::optional<QString>(u"entry"_s)
                               << true << 0 << true << SyntheticKey::paste;
        QTest::newRow("editable combo box") << std::optional<QString>(u"x"_s) << std::optional<QString>(u"combo box"_s)
                                            << true << 0 << true << SyntheticKey::paste;
        QTest::newRow("terminal, listed id") << std::optional<QString>(u"com.apple.Terminal"_s) << text << true << 0
                                             << false << SyntheticKey::terminalPaste;
        QTest::newRow("terminal, xterm") << std::optional<QString>(u"debian-xterm"_s) << text << true << 0 << false
                                         << SyntheticKey::terminalPaste;
        QTest::newRow("terminal, konsole") << std::optional<QString>(u"org.kde.konsole"_s) << text << true << 0 << false
                                           << SyntheticKey::terminalPaste;
        QTest::newRow("prefers clipboard, VS Code")
            << std::optional<QString>(u"com.microsoft.VSCode"_s) << text << true << 0 << false << SyntheticKey::paste;
        QTest::newRow("prefers clipboard, code")
            << std::optional<QString>(u"code"_s) << text << true << 0 << false << SyntheticKey::paste;
        QTest::newRow("ids are case-sensitive")
            << std::optional<QString>(u"com.apple.terminal"_s) << text << true << 0 << true << SyntheticKey::paste;
        QTest::newRow("web document") << std::optional<QString>() << std::optional<QString>(u"document web"_s) << true
                                      << 0 << false << SyntheticKey::paste;
        QTest::newRow("unreadable role") << std::optional<QString>() << std::optional<QString>() << true << 0 << false
                                         << SyntheticKey::paste;
        QTest::newRow("unknown terminal by role")
            << std::optional<QString>(u"org.example.Console"_s) << std::optional<QString>(u"terminal"_s) << true << 0
            << false << SyntheticKey::terminalPaste;
        QTest::newRow("unknown terminal by its pseudo-terminal")
            << std::optional<QString>(u"org.example.Console"_s) << std::optional<QString>(u"filler"_s) << true << 0
            << false << SyntheticKey::terminalPaste;
        QTest::newRow("an editor with a terminal pane, its text focused")
            << std::optional<QString>(u"org.example.Console"_s) << text << true << 0 << true << SyntheticKey::paste;
        QTest::newRow("no selection range")
            << std::optional<QString>() << text << false << 0 << false << SyntheticKey::paste;
        QTest::newRow("write refused") << std::optional<QString>() << text << true << 3 << false << SyntheticKey::paste;
    }

    void injectPath()
    {
        QFETCH(std::optional<QString>, bundleId);
        QFETCH(std::optional<QString>, role);
        QFETCH(bool, hasRange);
        QFETCH(int, writeError);
        QFETCH(bool, viaAccessibility);
        QFETCH(SyntheticKey, pasteKey);
        setTarget(bundleId ? std::optional(app(*bundleId)) : std::nullopt);
        field().role = role;
        field().hasRange = hasRange;
        field().writeError = writeError;
        placeCaretAtEnd(u"Dear 😀 "_s);
        if (bundleId == u"org.example.Console"_s)
            m_terminals.holders.insert(42);

        QVERIFY(injected(u"Grüße 👋🏽 中文"_s));

        QCOMPARE(field().text, u"Dear 😀 Grüße 👋🏽 中文"_s);
        QCOMPARE(field().selectionStart, field().text.size());
        if (viaAccessibility) {
            QVERIFY(m_keys.sent.isEmpty());
            QCOMPARE(m_pasteboard.contents, userClipboard); // untouched
        } else {
            QCOMPARE(m_keys.sent, (QList<FakeKeySynthesizer::Sent>{{pasteKey, 1}}));
            QCOMPARE(m_target.pasted, QStringList{u"Grüße 👋🏽 中文"_s});
            // A terminal pastes the primary selection (most) or the clipboard (some): the text is on both.
            if (pasteKey == SyntheticKey::terminalPaste)
                QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"Grüße 👋🏽 中文"_s);
            QTRY_COMPARE(m_pasteboard.contents, userClipboard);
        }
        QCOMPARE(m_pasteboard.primary, userPrimary);
        const bool listed = bundleId && (TextInjector::terminalBundleIDs.contains(*bundleId) ||
                                         TextInjector::clipboardPreferredBundleIDs.contains(*bundleId));
        QCOMPARE(m_focused.lookups > 0, !listed);
    }

    // Speech and chat services hand back trimmed text: a dictation must not stick to what stands
    // before or after the caret. "|" marks the caret, "[...]" a selection.
    void dictationMeetsTheTextBeforeTheCaret_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("inserted");
        const QString second = u"Second sentence."_s;
        const QString spaced = u" Second sentence."_s;
        QTest::newRow("after a sentence's full stop") << u"First sentence.|"_s << second << spaced;
        QTest::newRow("after a letter") << u"Dear Anna|"_s << u"thanks"_s << u" thanks"_s;
        QTest::newRow("after a digit, before a digit") << u"Room 12|"_s << u"3 people"_s << u" 3 people"_s;
        QTest::newRow("after a comma") << u"Well,|"_s << second << spaced;
        QTest::newRow("after a question mark") << u"Ready?|"_s << second << spaced;
        QTest::newRow("after a colon") << u"Note:|"_s << second << spaced;
        QTest::newRow("after a closing bracket") << u"(see above)|"_s << second << spaced;
        QTest::newRow("after a closing curly quote") << u"“quoted”|"_s << second << spaced;
        QTest::newRow("after a straight quote that closes") << u"He said \"no\"|"_s << second << spaced;
        QTest::newRow("after an accented letter written with a mark") << u"cafe\u0301|"_s << u"ok"_s << u" ok"_s;
        QTest::newRow("after Korean, which is written with spaces") << u"안녕하세요|"_s << second << spaced;
        QTest::newRow("text before the caret, more after it") << u"One.| Three."_s << u"Two"_s << u" Two"_s;
        QTest::newRow("a selection is replaced: what stands before it counts")
            << u"Say:[this]"_s << u"hello"_s << u" hello"_s;
        QTest::newRow("at the start of the field") << u"|"_s << second << second;
        QTest::newRow("at the start of a field, before a word") << u"|Second."_s << u"First"_s << u"First "_s;
        QTest::newRow("between two words") << u"Hello |world"_s << u"there"_s << u"there "_s;
        QTest::newRow("after a word, before a word") << u"Hello|world"_s << u"there"_s << u" there "_s;
        QTest::newRow("a sentence before a word") << u"Hi |you"_s << u"There."_s << u"There. "_s;
        QTest::newRow("before a digit") << u"Room |4"_s << u"12 or"_s << u"12 or "_s;
        QTest::newRow("a selection replaced before a word") << u"Say [this]now"_s << u"that"_s << u"that "_s;
        QTest::newRow("before a comma") << u"Hi|, you"_s << u"there"_s << u" there"_s;
        QTest::newRow("before a space") << u"Hi| you"_s << u"there"_s << u" there"_s;
        QTest::newRow("before a line break") << u"Hi|\nyou"_s << u"there"_s << u" there"_s;
        QTest::newRow("before Chinese") << u"Hi |中文"_s << u"there"_s << u"there"_s;
        QTest::newRow("Chinese before a word") << u"|Hello"_s << u"你好"_s << u"你好"_s;
        QTest::newRow("an opening bracket before a word") << u"Hi |word"_s << u"("_s << u"("_s;
        QTest::newRow("after a space") << u"First sentence. |"_s << second << second;
        QTest::newRow("after a line break") << u"First line\n|"_s << second << second;
        QTest::newRow("after a tab") << u"Name:\t|"_s << second << second;
        QTest::newRow("after an opening bracket") << u"Note (|"_s << second << second;
        QTest::newRow("after an opening curly quote") << u"He said “|"_s << second << second;
        QTest::newRow("after a straight quote that opens") << u"He said \"|"_s << second << second;
        QTest::newRow("after a hyphen") << u"well-|"_s << u"known"_s << u"known"_s;
        QTest::newRow("after Chinese") << u"第一句。|"_s << second << second;
        QTest::newRow("after a Chinese character") << u"你好|"_s << u"world"_s << u"world"_s;
        QTest::newRow("Chinese after English") << u"First sentence.|"_s << u"第二句。"_s << u"第二句。"_s;
        QTest::newRow("Japanese after English") << u"Hello.|"_s << u"こんにちは"_s << u"こんにちは"_s;
        QTest::newRow("after a full-width comma") << u"東京，|"_s << u"Osaka"_s << u"Osaka"_s;
        QTest::newRow("punctuation after a word") << u"First sentence|"_s << u"."_s << u"."_s;
        QTest::newRow("a comma and more after a word") << u"Yes|"_s << u", and more"_s << u", and more"_s;
        QTest::newRow("a line break after a sentence") << u"First sentence.|"_s << u"\n"_s << u"\n"_s;
        QTest::newRow("a quote after a sentence") << u"First.|"_s << u"“Second.”"_s << u"“Second.”"_s;
        QTest::newRow("a text that brings its own space") << u"First.|"_s << u" Second."_s << u" Second."_s;
    }

    void dictationMeetsTheTextBeforeTheCaret()
    {
        QFETCH(QString, layout);
        QFETCH(QString, text);
        QFETCH(QString, inserted);
        setTarget(app(u"org.example.Editor"_s));
        QString contents = layout;
        qsizetype selectionStart = contents.indexOf(u'|');
        qsizetype selectionEnd = selectionStart;
        if (selectionStart >= 0) {
            contents.remove(selectionStart, 1);
        } else {
            selectionStart = contents.indexOf(u'[');
            contents.remove(selectionStart, 1);
            selectionEnd = contents.indexOf(u']');
            contents.remove(selectionEnd, 1);
        }
        field().text = contents;
        field().selectionStart = selectionStart;
        field().selectionEnd = selectionEnd;

        int asked = 0;
        const auto insertion = QCoro::waitFor(TextInjector::insertDictation(text, [&asked] {
            ++asked;
            return std::optional<QString>();
        }));
        QCOMPARE(insertion.delivery, Delivery::inserted);
        QCOMPARE(insertion.text, inserted);
        QCOMPARE(insertion.before, std::optional<QString>(contents.left(selectionStart)));
        QCOMPARE(insertion.after, std::optional<QString>(contents.mid(selectionEnd)));
        QCOMPARE(asked, 0); // what can be read is read
        QCOMPARE(field().text, contents.left(selectionStart) + inserted + contents.mid(selectionEnd));
        QVERIFY(m_keys.sent.isEmpty()); // through the accessibility interface
    }

    // Where the text before the caret cannot be read, the caller's knowledge of it stands in;
    // a terminal's text is never read at all.
    void unreadableTextBeforeTheCaret_data()
    {
        QTest::addColumn<std::optional<QString>>("bundleId");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("password");
        QTest::addColumn<std::optional<QString>>("assumed");
        QTest::addColumn<QString>("inserted");
        const std::optional<QString> terminal = u"org.gnome.Terminal"_s;
        const std::optional<QString> editor = u"org.example.Editor"_s;
        const std::optional<QString> sentence = u"First sentence."_s;
        const std::optional<QString> none;
        QTest::newRow("a terminal after a sentence the app put there")
            << terminal << true << false << sentence << u" Second"_s;
        QTest::newRow("a terminal, nothing known") << terminal << true << false << none << u"Second"_s;
        QTest::newRow("a terminal after a line break the app put there")
            << terminal << true << false << std::optional<QString>(u"ls\n"_s) << u"Second"_s;
        QTest::newRow("a field without accessible text after a sentence")
            << editor << false << false << sentence << u" Second"_s;
        QTest::newRow("an editor that takes the clipboard, nothing known")
            << std::optional<QString>(u"code"_s) << false << false << none << u"Second"_s;
        QTest::newRow("a password field is not spaced by what the app assumes")
            << editor << false << true << sentence << u"Second"_s;
        QTest::newRow("what can be read wins: the start of the field")
            << editor << true << false << sentence << u"Second"_s;
    }

    void unreadableTextBeforeTheCaret()
    {
        QFETCH(std::optional<QString>, bundleId);
        QFETCH(bool, readable);
        QFETCH(bool, password);
        QFETCH(std::optional<QString>, assumed);
        QFETCH(QString, inserted);
        setTarget(app(*bundleId));
        field().readable = readable;
        field().password = password;
        if (password)
            field().role = u"password text"_s;
        int asked = 0;
        qsizetype activationsWhenAsked = -1;
        const auto insertion = QCoro::waitFor(TextInjector::insertDictation(u"Second"_s, [&] {
            ++asked;
            activationsWhenAsked = m_frontmost.activations.size();
            return assumed;
        }));
        QCOMPARE(insertion.delivery, Delivery::inserted);
        QCOMPARE(insertion.text, inserted);
        QCOMPARE(asked, (readable && bundleId != u"org.gnome.Terminal"_s) || password ? 0 : 1);
        if (asked)
            QCOMPARE(activationsWhenAsked, 1); // once the target is back in front
        QCOMPARE(insertion.before, asked ? assumed : password ? std::nullopt : std::optional<QString>(QString()));
        QCOMPARE(insertion.after, readable && !password && bundleId != u"org.gnome.Terminal"_s
                                      ? std::optional<QString>(QString())
                                      : std::nullopt);
        QCOMPARE(field().text, inserted);
        if (bundleId == u"org.gnome.Terminal"_s)
            QCOMPARE(field().reads, 0);
    }

    void failedDictationInsertionIsNone()
    {
        field().role = std::nullopt;
        placeCaretAtEnd(u"First."_s);
        m_keys.fail = true;
        QCOMPARE(QCoro::waitFor(TextInjector::insertDictation(u"Second"_s)).delivery, Delivery::failed);
        QTRY_COMPARE(m_pasteboard.contents, userClipboard);
    }

    void passwordFieldIsNeverWrittenThroughAccessibility()
    {
        field().role = u"password text"_s;
        field().password = true;
        QVERIFY(injected(u"secret"_s));
        QCOMPARE(field().writes, 0);
        QCOMPARE(field().text, u"secret"_s);
        QCOMPARE(m_keys.typed, QStringList{u"secret"_s});
        QVERIFY(m_keys.sent.isEmpty());
    }

    // Every program may read the selections, and clipboard managers keep what they hold on disk:
    // a password is typed, never put there, whatever path the target would take; where it cannot
    // be typed it does not go in at all.
    void passwordsAreTypedNeverPasted_data()
    {
        QTest::addColumn<std::optional<QString>>("bundleId");
        QTest::addColumn<bool>("passwordField");
        QTest::addColumn<bool>("secret");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keyless"); // characters the keyboard has no key for
        QTest::addColumn<bool>("keysFail");
        QTest::addColumn<Delivery>("delivery");
        QTest::addColumn<bool>("typed");
        const std::optional<QString> none;
        const std::optional<QString> terminal = u"org.gnome.Terminal"_s;
        const QString password = u"hunter2 Zürich 🐴"_s;
        QTest::newRow("a password field found at insertion")
            << none << true << false << password << QString() << false << Delivery::inserted << true;
        QTest::newRow("a secret for a terminal")
            << terminal << false << true << password << QString() << false << Delivery::inserted << true;
        QTest::newRow("a secret for an editor that takes the clipboard")
            << std::optional<QString>(u"code"_s) << false << true << password << QString() << false
            << Delivery::inserted << true;
        QTest::newRow("a secret where the accessibility insertion would fail")
            << none << false << true << password << QString() << false << Delivery::inserted << true;
        QTest::newRow("a line break would act as Return: nothing goes in")
            << none << true << false << u"hunter2\nrest"_s << QString() << false << Delivery::notTyped << false;
        QTest::newRow("a tab would move the focus: nothing goes in")
            << none << true << false << u"hunter2\trest"_s << QString() << false << Delivery::notTyped << false;
        QTest::newRow("a character without a key: nothing goes in")
            << none << true << false << password << u"ü"_s << false << Delivery::notTypedNoKey << false;
        QTest::newRow("keys that cannot be sent")
            << none << true << false << password << QString() << true << Delivery::failed << false;
        QTest::newRow("ordinary text in a terminal is pasted")
            << terminal << false << false << password << QString() << false << Delivery::inserted << false;
    }

    void passwordsAreTypedNeverPasted()
    {
        QFETCH(std::optional<QString>, bundleId);
        QFETCH(bool, passwordField);
        QFETCH(bool, secret);
        QFETCH(QString, text);
        QFETCH(QString, keyless);
        QFETCH(bool, keysFail);
        QFETCH(Delivery, delivery);
        QFETCH(bool, typed);
        RunningApplication target = app(bundleId.value_or(u"org.example.Editor"_s));
        target.window = 0x50003;
        setTarget(target);
        m_target.requestor = target.window;
        field().role = passwordField ? u"password text"_s : u"label"_s;
        field().password = passwordField;
        m_keys.keyless = keyless;
        m_keys.fail = keysFail;
        const qsizetype mark = FileLogger::shared().readLog().size();

        QCOMPARE(QCoro::waitFor(TextInjector::inject(text, secret)), delivery);

        QCOMPARE(field().writes, 0);
        QCOMPARE(m_keys.typed, typed ? QStringList{text} : QStringList());
        if (typed) {
            QCOMPARE(m_keys.typedWindows, QList<quint64>{target.window}); // asked once it took the keys
            QCOMPARE(field().text, text);
        }
        if (passwordField || secret) {
            QVERIFY(m_keys.sent.isEmpty()); // no paste, no other key
            QVERIFY2(m_pasteboard.offered.isEmpty(), qPrintable(m_pasteboard.offered.join(u", "_s)));
            QCOMPARE(m_pasteboard.contents, userClipboard);
            QCOMPARE(m_pasteboard.primary, userPrimary);
            const QString log = FileLogger::shared().readLog().mid(mark);
            QVERIFY2(!log.contains(u"hunter2"_s) && !log.contains(u"Zürich"_s), qPrintable(log));
        } else {
            QCOMPARE(m_target.pasted, QStringList{text});
        }
    }

    void failedPasteStillRestores()
    {
        field().role = std::nullopt;
        m_keys.fail = true;
        QCOMPARE(QCoro::waitFor(TextInjector::inject(u"lost"_s)), Delivery::failed);
        QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"lost"_s);
        QTRY_COMPARE(m_pasteboard.contents, userClipboard);
    }

    void emptyClipboardIsEmptyAgain()
    {
        m_focused.field.reset();
        m_pasteboard.contents.clear();
        QVERIFY(injected(u"dictated"_s));
        QCOMPARE(m_target.pasted, QStringList{u"dictated"_s});
        QTRY_VERIFY(m_pasteboard.contents.isEmpty());
    }

    void copyDuringTheWaitSurvives()
    {
        m_focused.field.reset();
        QVERIFY(injected(u"dictated"_s));
        m_pasteboard.setString(PasteboardSelection::clipboard, u"copied by the user"_s);
        QTest::qWait(restoreDelayMs + 20);
        QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"copied by the user"_s);
    }

    void backToBackPastesGiveBackTheUsersClipboard()
    {
        m_focused.field.reset();
        QVERIFY(injected(u"first"_s));
        QVERIFY(replaced(0, u"second"_s));
        QCOMPARE(m_target.pasted, (QStringList{u"first"_s, u"second"_s}));
        QTRY_COMPARE(m_pasteboard.contents, userClipboard);
        QTest::qWait(restoreDelayMs + 20);
        QCOMPARE(m_pasteboard.contents, userClipboard);
    }

    // The user's clipboard comes back only once the target took the text: a busy target asks
    // late. A target that did not fetch it in time is asked whether it is at work: one that is not
    // answering gets the text when it comes to the paste (it stays on the clipboard meanwhile), and
    // the user's clipboard comes back when the target takes it after all; one that answers went past
    // it, and the text stays on the clipboard, to be pasted by hand. Any connection of the target's
    // process counts, no other program's.
    void thePasteWaitsForTheTargetToFetchIt_data()
    {
        QTest::addColumn<int>("fetchAfterMs"); // -1: never
        QTest::addColumn<quint64>("requestor");
        QTest::addColumn<quint64>("targetWindow");
        QTest::addColumn<WindowAnswer>("answer"); // when asked after the wait
        QTest::addColumn<Delivery>("delivery");
        QTest::addColumn<bool>("comesBack"); // the user's clipboard, in the end
        const quint64 target = 7;
        const quint64 otherProgram = quint64(5) << 16;
        const quint64 secondConnection = quint64(9) << 16; // of the target's process
        const WindowAnswer silent = WindowAnswer::silent;
        QTest::newRow("fetched at once") << 0 << target << target << silent << Delivery::inserted << true;
        QTest::newRow("a busy target fetches late")
            << 100 << quint64(target + 3) << target << silent << Delivery::inserted << true;
        QTest::newRow("the target fetches from a second connection")
            << 0 << secondConnection << target << silent << Delivery::inserted << true;
        QTest::newRow("never fetched, the window not answering")
            << -1 << target << target << silent << Delivery::pending << false;
        QTest::newRow("never fetched, the window answers: it went past the paste")
            << -1 << target << target << WindowAnswer::answered << Delivery::leftOnClipboard << false;
        QTest::newRow("never fetched, the window cannot be asked")
            << -1 << target << target << WindowAnswer::cannotAsk << Delivery::pending << false;
        QTest::newRow("only a clipboard manager fetches")
            << 0 << otherProgram << target << silent << Delivery::pending << false;
        QTest::newRow("a target without a known window: any fetch counts")
            << 0 << otherProgram << quint64(0) << silent << Delivery::inserted << true;
        QTest::newRow("the target fetches after the wait: the clipboard comes back then")
            << 350 << target << target << silent << Delivery::pending << true;
        QTest::newRow("only a clipboard manager fetches after the wait")
            << 350 << otherProgram << target << silent << Delivery::pending << false;
    }

    void thePasteWaitsForTheTargetToFetchIt()
    {
        QFETCH(int, fetchAfterMs);
        QFETCH(quint64, requestor);
        QFETCH(quint64, targetWindow);
        QFETCH(WindowAnswer, answer);
        QFETCH(Delivery, delivery);
        QFETCH(bool, comesBack);
        RunningApplication target = app(u"org.example.Editor"_s);
        target.window = targetWindow;
        setTarget(target);
        m_keys.answer = answer;
        m_pasteboard.processOfClient = {{target.window >> 16, target.processIdentifier}, {9, target.processIdentifier}};
        field().role = std::nullopt;
        std::optional<QString> fetched;
        // The program asks for the text that long after the paste's keys.
        m_keys.onSend = [&](SyntheticKey key, int) {
            if (key == SyntheticKey::paste && fetchAfterMs >= 0)
                QTimer::singleShot(fetchAfterMs, &m_pasteboard,
                                   [&] { fetched = m_pasteboard.fetch(PasteboardSelection::clipboard, requestor); });
        };
        const auto playTheTargetAgain =
            qScopeGuard([this] { m_keys.onSend = [this](SyntheticKey key, int times) { m_target.play(key, times); }; });
        const qsizetype mark = FileLogger::shared().readLog().size();

        QCOMPARE(QCoro::waitFor(TextInjector::inject(u"dictated"_s)), delivery);

        if (fetchAfterMs >= 0)
            QTRY_COMPARE(fetched, u"dictated"_s); // never the user's older clipboard
        if (comesBack) {
            QTRY_COMPARE(m_pasteboard.contents, userClipboard);
        } else {
            QTest::qWait(restoreDelayMs + 20);
            QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"dictated"_s);
        }
        const QString log = FileLogger::shared().readLog().mid(mark);
        if (delivery == Delivery::inserted)
            return;
        QCOMPARE(m_keys.asked, QList<quint64>{targetWindow});
        QVERIFY2(log.contains(u"[ERROR] [TextInjector] The target did not fetch the pasted text within 0.2 s and "_s +
                              (delivery == Delivery::pending ? u"is not answering"_s : u"answers"_s)),
                 qPrintable(log));
        QVERIFY(!log.contains(u"Injected via clipboard"_s));
        QCOMPARE(log.contains(u"[INFO] [TextInjector] The target fetched the pasted text late"_s), comesBack);
        QCOMPARE(log.contains(u"[INFO] [TextInjector] Clipboard restored after injection"_s), comesBack);
    }

    // A window that does not answer when asked gets no copy: the key would wait in it, and put its
    // selection on the clipboard when it wakes.
    void aWindowNotAnsweringGetsNoCopy()
    {
        RunningApplication target = app(u"org.example.Editor"_s);
        target.window = 0x50003;
        setTarget(target);
        m_focused.field.reset(); // the accessibility interface tells nothing
        m_keys.answer = WindowAnswer::silent;
        QCOMPARE(QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement())), std::nullopt);
        QVERIFY(m_keys.sent.isEmpty());
        QCOMPARE(m_keys.asked, QList<quint64>{target.window});
        m_keys.answer = WindowAnswer::answered;
        QCOMPARE(QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement())), std::nullopt);
        QCOMPARE(m_keys.sent, (QList<FakeKeySynthesizer::Sent>{{SyntheticKey::copy, 1}}));
    }

    // Two texts for a window that is not answering: the second is pasted behind the first (no
    // insertion through the accessibility interface, no copy), and when the window comes to its
    // keys, each paste gets its own text, in order, whatever the clipboard offers by then; the
    // person's clipboard comes back once both were taken.
    void twoPastesIntoAWindowNotAnsweringArriveInOrder()
    {
        RunningApplication target = app(u"org.example.Editor"_s);
        target.window = 0x50003;
        setTarget(target);
        m_keys.answer = WindowAnswer::silent;
        m_target.fetches = false;    // stopped: it takes the keys but asks for nothing
        field().role = std::nullopt; // no text control to write into
        placeCaretAtEnd(u"Start"_s);

        QCOMPARE(QCoro::waitFor(TextInjector::inject(u"Alpha one."_s)), Delivery::pending);
        // A stopped window tells nothing over the accessibility bus: no copy asks it either.
        const std::shared_ptr<FakeFocusedText::Field> realField = m_focused.field;
        m_focused.field.reset();
        QCOMPARE(QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement())), std::nullopt);
        m_focused.field = realField;
        // A text control there now would take an insertion through the accessibility interface
        // at once, before the first text.
        field().role = u"text"_s;
        QCOMPARE(QCoro::waitFor(TextInjector::inject(u" Bravo two."_s)), Delivery::pending);
        QCOMPARE(field().writes, 0);
        QCOMPARE(m_keys.sent, (QList<FakeKeySynthesizer::Sent>{{SyntheticKey::paste, 1}, {SyntheticKey::paste, 1}}));
        QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u" Bravo two."_s);

        // The window wakes and comes to its two pastes.
        const auto fetched = [this] { return m_pasteboard.fetch(PasteboardSelection::clipboard, 0x50003); };
        QCOMPARE(fetched(), u"Alpha one."_s);
        QCOMPARE(fetched(), u" Bravo two."_s);
        QTRY_COMPARE(m_pasteboard.contents, userClipboard);
        QTest::qWait(restoreDelayMs + 20);
        QCOMPARE(m_pasteboard.contents, userClipboard);
    }

    // A paste that waits in a window not answering keeps its text on offer when a later paste into
    // another window was taken: what the clipboard offers (to the person, who may paste it by hand,
    // and to the waiting window) is the waiting paste's own text, never the other window's.
    void aWaitingPasteKeepsItsTextOnOfferWhenAnotherWindowTookOne()
    {
        RunningApplication stopped = app(u"org.example.Editor"_s);
        stopped.window = 0x50003;
        setTarget(stopped);
        field().role = std::nullopt;
        m_keys.answer = WindowAnswer::silent;
        m_target.fetches = false;
        QCOMPARE(QCoro::waitFor(TextInjector::inject(u"for the stopped one"_s)), Delivery::pending);

        RunningApplication other = app(u"org.example.Other"_s);
        other.processIdentifier = 43;
        other.window = 0x60003;
        setTarget(other);
        m_target.fetches = true;
        m_target.requestor = other.window;
        QVERIFY(injected(u"for the other one"_s));
        QCOMPARE(m_target.pasted, QStringList{u"for the other one"_s});

        QTRY_COMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"for the stopped one"_s);
        QTest::qWait(restoreDelayMs + 20);
        QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"for the stopped one"_s);
        QCOMPARE(m_pasteboard.fetch(PasteboardSelection::clipboard, stopped.window), u"for the stopped one"_s);
        QTRY_COMPARE(m_pasteboard.contents, userClipboard);
    }

    // A terminal pastes the primary selection (most of them) or the clipboard (some): the paste
    // borrows both, and both come back, each only while it still holds the text. The log says
    // which came back.
    void aTerminalPasteBorrowsBothSelections_data()
    {
        QTest::addColumn<bool>("userSelectsMeanwhile");
        QTest::newRow("both come back") << false;
        QTest::newRow("a selection made meanwhile is kept") << true;
    }

    void aTerminalPasteBorrowsBothSelections()
    {
        QFETCH(bool, userSelectsMeanwhile);
        setTarget(app(u"debian-xterm"_s));
        QVERIFY(injected(u"ls -l"_s));
        QCOMPARE(m_keys.sent, (QList<FakeKeySynthesizer::Sent>{{SyntheticKey::terminalPaste, 1}}));
        QCOMPARE(m_target.pasted, QStringList{u"ls -l"_s});
        QCOMPARE(m_pasteboard.string(PasteboardSelection::clipboard), u"ls -l"_s);
        if (userSelectsMeanwhile)
            m_pasteboard.setString(PasteboardSelection::primary, u"selected now"_s);
        const qsizetype mark = FileLogger::shared().readLog().size();
        QTRY_COMPARE(m_pasteboard.contents, userClipboard);
        QTest::qWait(restoreDelayMs + 20);
        const QList<PasteboardItem> selectedNow{{u"text/plain"_s, "selected now"}};
        QCOMPARE(m_pasteboard.primary, userSelectsMeanwhile ? selectedNow : userPrimary);
        const QString log = FileLogger::shared().readLog().mid(mark);
        QVERIFY2(log.contains(u"[INFO] [TextInjector] Clipboard restored after injection"_s), qPrintable(log));
        QCOMPARE(log.contains(u"[INFO] [TextInjector] Primary selection restored after injection"_s),
                 !userSelectsMeanwhile);
        QCOMPARE(log.contains(u"[INFO] [TextInjector] Primary selection changed after the paste, keeping the new "
                              "contents"_s),
                 userSelectsMeanwhile);
    }

    // A selection whose owner does not hand its contents over in time (a busy terminal holding the
    // person's selection) is no reason to hold the paste back, nor to clear it afterwards: only
    // what could be read comes back, and the log says so. A password asks neither: it is typed.
    void aSelectionThatCouldNotBeReadIsNotCleared_data()
    {
        QTest::addColumn<bool>("clipboardHung");
        QTest::addColumn<bool>("primaryHung");
        QTest::addColumn<bool>("secret");
        QTest::newRow("the primary selection's owner does not answer") << false << true << false;
        QTest::newRow("the clipboard's owner does not answer") << true << false << false;
        QTest::newRow("neither answers") << true << true << false;
        QTest::newRow("neither answers, a password asks neither") << true << true << true;
    }

    void aSelectionThatCouldNotBeReadIsNotCleared()
    {
        QFETCH(bool, clipboardHung);
        QFETCH(bool, primaryHung);
        QFETCH(bool, secret);
        setTarget(app(u"debian-xterm"_s));
        m_pasteboard.clipboardOwnerHung = clipboardHung;
        m_pasteboard.primaryOwnerHung = primaryHung;
        const qsizetype mark = FileLogger::shared().readLog().size();

        QVERIFY(injected(u"ls -l"_s, secret));
        QCOMPARE(m_target.pasted, secret ? QStringList() : QStringList{u"ls -l"_s});
        QCOMPARE(m_pasteboard.readsWaiting, 0);
        QTest::qWait(restoreDelayMs + 20);
        const QList<PasteboardItem> left{{u"text/plain"_s, "ls -l"}};
        QCOMPARE(m_pasteboard.contents, clipboardHung && !secret ? left : userClipboard);
        QCOMPARE(m_pasteboard.primary, primaryHung && !secret ? left : userPrimary);
        const QString log = FileLogger::shared().readLog().mid(mark);
        QCOMPARE(
            log.contains(u"The owner of the primary selection did not answer; it is not put back after the paste"_s),
            primaryHung && !secret);
        QCOMPARE(log.contains(u"The owner of the clipboard did not answer; it is not put back after the paste"_s),
                 clipboardHung && !secret);
        QCOMPARE(log.contains(u"The primary selection is not restored: its owner did not hand over what it held"_s),
                 primaryHung && !secret);
        QCOMPARE(log.contains(u"The clipboard is not restored: its owner did not hand over what it held"_s),
                 clipboardHung && !secret);
        // Only what came back is said to have come back.
        QCOMPARE(log.contains(u"Clipboard restored after injection"_s), !clipboardHung && !secret);
        QCOMPARE(log.contains(u"Primary selection restored after injection"_s), !primaryHung && !secret);
    }

    // One rule says what a terminal is, and every read and write follows it: no key but the
    // paste, its screen never read as context or for spacing.
    void terminalsAreRecognisedOneWay_data()
    {
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<std::optional<QString>>("role"); // none: nothing accessible has the focus
        QTest::addColumn<bool>("holdsPseudoTerminal");
        QTest::addColumn<bool>("terminal");
        const std::optional<QString> nothing;
        const std::optional<QString> text = u"text"_s;
        const std::optional<QString> filler = u"filler"_s;
        QTest::newRow("a listed id") << u"debian-xterm"_s << text << false << true;
        QTest::newRow("a derived id of a listed terminal") << u"tilix"_s << text << false << true;
        QTest::newRow("the accessible role")
            << u"org.example.Vte"_s << std::optional<QString>(u"terminal"_s) << false << true;
        QTest::newRow("a pseudo-terminal, nothing accessible") << u"org.example.St"_s << nothing << true << true;
        QTest::newRow("a pseudo-terminal, a filler focused") << u"org.example.Qt"_s << filler << true << true;
        QTest::newRow("a pseudo-terminal, but a text field of its own focused")
            << u"org.example.Editor"_s << text << true << false;
        QTest::newRow("a pseudo-terminal, but a password field focused")
            << u"org.example.Editor"_s << std::optional<QString>(u"password text"_s) << true << false;
        QTest::newRow("no pseudo-terminal, a filler focused") << u"org.example.Viewer"_s << filler << false << false;
        QTest::newRow("no pseudo-terminal, nothing accessible") << u"org.example.Game"_s << nothing << false << false;
    }

    void terminalsAreRecognisedOneWay()
    {
        QFETCH(QString, bundleId);
        QFETCH(std::optional<QString>, role);
        QFETCH(bool, holdsPseudoTerminal);
        QFETCH(bool, terminal);
        setTarget(app(bundleId));
        if (holdsPseudoTerminal)
            m_terminals.holders.insert(42);
        if (role) {
            field().role = role;
            field().password = role == u"password text"_s;
            placeCaretAtEnd(u"echo keep"_s);
        } else {
            m_focused.field.reset();
        }

        QCOMPARE(TextInjector::isTerminal(TextInjector::targetApp(), TextInjector::targetElement().get()), terminal);
        const std::optional<QString> surrounding =
            TextInjector::readSurroundingText(TextInjector::targetElement().get());
        QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement()));
        const TextInjector::Insertion insertion = QCoro::waitFor(TextInjector::insertDictation(u"ls"_s));
        QCOMPARE(insertion.delivery, Delivery::inserted);
        if (!terminal)
            return;
        QCOMPARE(surrounding, std::nullopt);
        QCOMPARE(insertion.before, std::nullopt);
        QCOMPARE(insertion.after, std::nullopt);
        QCOMPARE(insertion.text, u"ls"_s);
        QCOMPARE(m_keys.sent, (QList<FakeKeySynthesizer::Sent>{{SyntheticKey::terminalPaste, 1}}));
    }

    // A terminal's selection tells what the edit is about, but no key may ask for it: its
    // accessibility interface says whether something is selected, the primary selection (which the
    // terminal set) what; a terminal that tells nothing has no selection to edit.
    void aTerminalsSelectionIsReadWithoutAKey_data()
    {
        QTest::addColumn<std::optional<QString>>("role"); // none: nothing accessible has the focus
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<bool>("primaryAnswers"); // false: its owner, the terminal, is busy
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> vte = u"terminal"_s;
        QTest::newRow("selected: the primary selection's text")
            << vte << true << true << u"ls -la /tmp"_s << true << std::optional<QString>(u"ls -la /tmp"_s);
        QTest::newRow("selected, the primary selection empty: the accessible text")
            << vte << true << true << QString() << true << std::optional<QString>(u"keep"_s);
        QTest::newRow("selected, the primary selection's owner busy: the accessible text")
            << vte << true << true << u"ls -la /tmp"_s << false << std::optional<QString>(u"keep"_s);
        QTest::newRow("nothing selected: an old primary selection is not an edit")
            << vte << true << false << u"ls -la /tmp"_s << true << std::optional<QString>();
        QTest::newRow("a terminal that tells no text") << std::optional<QString>(u"filler"_s) << false << true
                                                       << u"ls -la /tmp"_s << true << std::optional<QString>();
        QTest::newRow("nothing accessible")
            << std::optional<QString>() << false << false << u"ls -la /tmp"_s << true << std::optional<QString>();
    }

    void aTerminalsSelectionIsReadWithoutAKey()
    {
        QFETCH(std::optional<QString>, role);
        QFETCH(bool, readable);
        QFETCH(bool, selected);
        QFETCH(QString, primary);
        QFETCH(bool, primaryAnswers);
        QFETCH(std::optional<QString>, expected);
        setTarget(app(u"qterminal"_s));
        m_pasteboard.primaryOwnerHung = !primaryAnswers;
        if (role) {
            field().role = role;
            field().readable = readable;
            placeCaretAtEnd(u"echo keep"_s);
            if (selected)
                field().selectionStart = 5;
        } else {
            m_focused.field.reset();
        }
        if (primary.isEmpty())
            m_pasteboard.primary.clear();
        else
            m_pasteboard.setString(PasteboardSelection::primary, primary);
        int copyAsked = 0;
        const auto mayCopy = [&copyAsked]() -> QCoro::Task<bool> {
            ++copyAsked;
            co_return true;
        };
        QCOMPARE(QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement(), mayCopy)), expected);
        QVERIFY(m_keys.sent.isEmpty());
        QCOMPARE(copyAsked, 0);
        QCOMPARE(m_pasteboard.contents, userClipboard);
    }

    // A terminal has no selection to paste over: its last insertion is erased, then pasted again.
    void aTerminalsLastInsertionIsErasedBeforeThePaste()
    {
        setTarget(app(u"debian-xterm"_s));
        placeCaretAtEnd(u"echo one two"_s);
        QVERIFY(replaced(3, u"six"_s));
        QCOMPARE(field().text, u"echo one six"_s);
        const QList<FakeKeySynthesizer::Sent> keys{{SyntheticKey::backspace, 3}, {SyntheticKey::terminalPaste, 1}};
        QCOMPARE(m_keys.sent, keys);
    }

    void replaceLastInjection_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("oldCount");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("password");
        QTest::newRow("plain") << u"meet at 3"_s << 1 << u"4"_s << u"meet at 4"_s << false;
        QTest::newRow("emoji and marks count once")
            << u"ok 👍🏽 cafe\u0301"_s << 6 << u"中文"_s << u"ok 中文"_s << false;
        QTest::newRow("zero selects nothing") << u"abc"_s << 0 << u"d"_s << u"abcd"_s << false;
        QTest::newRow("a password field: typed over the selection")
            << u"hunter1"_s << 1 << u"2"_s << u"hunter2"_s << true;
    }

    void replaceLastInjection()
    {
        QFETCH(QString, before);
        QFETCH(int, oldCount);
        QFETCH(QString, newText);
        QFETCH(QString, after);
        QFETCH(bool, password);
        setTarget(app(u"org.example.Editor"_s));
        placeCaretAtEnd(before);
        if (password) {
            field().role = u"password text"_s;
            field().password = true;
        }
        QVERIFY(replaced(oldCount, newText));
        QCOMPARE(field().text, after);
        QList<FakeKeySynthesizer::Sent> expected;
        if (oldCount > 0)
            expected.append({SyntheticKey::selectLeft, oldCount});
        if (!password)
            expected.append({SyntheticKey::paste, 1});
        QCOMPARE(m_keys.sent, expected);
        QCOMPARE(m_keys.typed, password ? QStringList{newText} : QStringList());
        QCOMPARE(m_pasteboard.offered.isEmpty(), password);
        QTRY_COMPARE(m_pasteboard.contents, userClipboard);
    }

    void replaceWithoutKeysPastesNothing()
    {
        placeCaretAtEnd(u"abc"_s);
        m_keys.fail = true;
        QVERIFY(!replaced(2, u"x"_s));
        QCOMPARE(field().text, u"abc"_s);
        QCOMPARE(m_pasteboard.contents, userClipboard);
    }

    void deleteLastInjection_data()
    {
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<int>("writeError");
        QTest::addColumn<bool>("viaBackspace");
        QTest::newRow("text control: exact deletion") << std::optional<QString>(u"text"_s) << 0 << false;
        QTest::newRow("deletion refused: Backspace") << std::optional<QString>(u"text"_s) << 5 << true;
        QTest::newRow("terminal: Backspace") << std::optional<QString>(u"terminal"_s) << 0 << true;
        QTest::newRow("no role: Backspace") << std::optional<QString>() << 0 << true;
        QTest::newRow("clipboard app: Backspace") << std::optional<QString>(u"text"_s) << 0 << true;
    }

    void deleteLastInjection()
    {
        QFETCH(std::optional<QString>, role);
        QFETCH(int, writeError);
        QFETCH(bool, viaBackspace);
        const bool clipboardApp = QString::fromLatin1(QTest::currentDataTag()).startsWith(u"clipboard"_s);
        setTarget(app(clipboardApp ? u"code"_s : u"org.example.Editor"_s));
        placeCaretAtEnd(u"keep 👨‍👩‍👧 cafe\u0301 中"_s);
        field().role = role;
        field().writeError = writeError;
        QVERIFY(QCoro::waitFor(TextInjector::deleteLastInjection(8)));
        QCOMPARE(field().text, u"keep "_s);
        QCOMPARE(m_focused.lastProcessIdentifier, clipboardApp ? -1 : 42); // the target's own focused element
        if (viaBackspace)
            QCOMPARE(m_keys.sent, (QList<FakeKeySynthesizer::Sent>{{SyntheticKey::backspace, 8}}));
        else
            QVERIFY(m_keys.sent.isEmpty());
    }

    void deleteNothingOrWithoutKeys()
    {
        m_focused.field.reset();
        QVERIFY(QCoro::waitFor(TextInjector::deleteLastInjection(0)));
        QVERIFY(m_keys.sent.isEmpty());
        m_keys.fail = true;
        QVERIFY(!QCoro::waitFor(TextInjector::deleteLastInjection(2)));
    }

    void readSelectedText_data()
    {
        QTest::addColumn<std::optional<QString>>("bundleId");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("selectFrom"); // -1: nothing selected
        QTest::addColumn<bool>("clipboardHung");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::addColumn<QList<SyntheticKey>>("keys");
        const std::optional<QString> none;
        QTest::newRow("through accessibility")
            << none << true << 5 << false << std::optional<QString>(u"wörld 🌍"_s) << QList<SyntheticKey>{};
        QTest::newRow("a focused text that says nothing is selected is believed")
            << none << true << -1 << false << std::optional<QString>() << QList<SyntheticKey>{};
        QTest::newRow("unreadable: copy") << none << false << 5 << false << std::optional<QString>(u"wörld 🌍"_s)
                                          << QList<SyntheticKey>{SyntheticKey::copy};
        QTest::newRow("unreadable, nothing selected: copy finds nothing")
            << none << false << -1 << false << std::optional<QString>() << QList<SyntheticKey>{SyntheticKey::copy};
        // What it held could not come back after a copy: the clipboard is left alone.
        QTest::newRow("unreadable, the clipboard's owner does not answer: no copy")
            << none << false << 5 << true << std::optional<QString>() << QList<SyntheticKey>{};
    }

    void readSelectedText()
    {
        QFETCH(std::optional<QString>, bundleId);
        QFETCH(bool, readable);
        QFETCH(int, selectFrom);
        QFETCH(bool, clipboardHung);
        QFETCH(std::optional<QString>, expected);
        QFETCH(QList<SyntheticKey>, keys);
        setTarget(bundleId ? std::optional(app(*bundleId)) : std::nullopt);
        placeCaretAtEnd(u"hallo wörld 🌍"_s);
        field().readable = readable;
        if (selectFrom >= 0)
            field().selectionStart = selectFrom + 1;
        m_pasteboard.clipboardOwnerHung = clipboardHung;
        QCOMPARE(QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement())), expected);
        QList<SyntheticKey> sent;
        for (const auto &s : std::as_const(m_keys.sent))
            sent.append(s.key);
        QCOMPARE(sent, keys);
        QCOMPARE(m_pasteboard.contents, userClipboard); // put back at once, or never touched
        QCOMPARE(m_pasteboard.readsWaiting, 0);
    }

    void passwordFieldIsNeverRead()
    {
        placeCaretAtEnd(u"hunter2"_s);
        field().selectionStart = 0;
        field().role = u"password text"_s;
        field().password = true;
        QCOMPARE(QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement())), std::nullopt);
        QCOMPARE(TextInjector::readSurroundingText(TextInjector::targetElement().get()), std::nullopt);
        QCOMPARE(field().reads, 0);
        QVERIFY(m_keys.sent.isEmpty()); // no copy either: it would put the secret on the clipboard
    }

    void readSurroundingText_data()
    {
        QTest::addColumn<std::optional<QString>>("bundleId");
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<QString>>("expected");
        const QString emoji500 = QString(u"👍🏽"_s).repeated(500);
        QTest::newRow("short") << std::optional<QString>() << u"hello"_s << std::optional<QString>(u"hello"_s);
        QTest::newRow("501 keeps the last 500")
            << std::optional<QString>(u"code"_s) << u"X"_s + QString(u'a').repeated(500)
            << std::optional<QString>(QString(u'a').repeated(500));
        QTest::newRow("exactly 500") << std::optional<QString>() << QString(u'b').repeated(500)
                                     << std::optional<QString>(QString(u'b').repeated(500));
        QTest::newRow("emoji counted as characters")
            << std::optional<QString>() << u"中"_s + emoji500 << std::optional<QString>(emoji500);
        QTest::newRow("combining marks") << std::optional<QString>() << u"Z"_s + QString(u"e\u0301"_s).repeated(500)
                                         << std::optional<QString>(QString(u"e\u0301"_s).repeated(500));
        QTest::newRow("empty") << std::optional<QString>() << QString() << std::optional<QString>();
        QTest::newRow("terminal") << std::optional<QString>(u"com.apple.Terminal"_s) << u"ls"_s
                                  << std::optional<QString>();
    }

    void readSurroundingText()
    {
        QFETCH(std::optional<QString>, bundleId);
        QFETCH(QString, value);
        QFETCH(std::optional<QString>, expected);
        setTarget(bundleId ? std::optional(app(*bundleId)) : std::nullopt);
        field().text = value;
        QCOMPARE(TextInjector::readSurroundingText(TextInjector::targetElement().get()), expected);
        if (bundleId && TextInjector::terminalBundleIDs.contains(*bundleId))
            QCOMPARE(field().reads, 0);
    }

    void nothingToRead()
    {
        field().readable = false;
        QCOMPARE(TextInjector::readSurroundingText(TextInjector::targetElement().get()), std::nullopt);
        m_focused.field.reset();
        QCOMPARE(TextInjector::readSurroundingText(TextInjector::targetElement().get()), std::nullopt);
    }

    void logsNameTheTargetAndThePath()
    {
        setTarget(app(u"debian-xterm"_s, u"XTerm"_s));
        QVERIFY(injected(u"ls"_s));
        setTarget(std::nullopt);
        QTRY_VERIFY(FileLogger::shared().readLog().contains(u"[TextInjector] Saved target app: nil"_s));
        const QString log = FileLogger::shared().readLog();
        QVERIFY(log.contains(u"[INFO] [TextInjector] Saved target app: XTerm"_s));
        QVERIFY(log.contains(u"[INFO] [TextInjector] Re-activating: XTerm"_s));
        QVERIFY(log.contains(u"[INFO] [TextInjector] Target is a terminal (debian-xterm), using clipboard path"_s));
        QVERIFY(log.contains(u"[INFO] [TextInjector] Injected via clipboard + Shift+Insert"_s));
        QTRY_VERIFY(FileLogger::shared().readLog().contains(u"[TextInjector] Clipboard restored after injection"_s));
    }

    // A person reading the log learns what was sent or asked here: the XTest chord (the
    // shifted one for terminals) and AT-SPI, never another desktop's event or accessibility API.
    void logsNameTheKeysAndTheAccessibilityUsedHere_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<std::optional<QString>>("bundleId");
        QTest::addColumn<std::optional<QString>>("role");
        QTest::addColumn<bool>("keysFail");
        QTest::addColumn<QStringList>("lines");
        const std::optional<QString> none;
        const std::optional<QString> text = u"text"_s;
        const std::optional<QString> terminal = u"org.gnome.Terminal"_s;
        QTest::newRow("an insertion taken by a text field")
            << u"inject"_s << none << text << false
            << QStringList{u"[DEBUG] [TextInjector] AT-SPI: focused element role = text"_s,
                           u"[INFO] [TextInjector] Injected via AT-SPI (role: text)"_s};
        QTest::newRow("a web document gets a paste")
            << u"inject"_s << none << std::optional<QString>(u"document web"_s) << false
            << QStringList{u"[DEBUG] [TextInjector] AT-SPI: role 'document web' is not a known text control, "
                           "skipping AT-SPI path"_s,
                           u"[INFO] [TextInjector] AT-SPI injection failed, falling back to clipboard"_s,
                           u"[DEBUG] [TextInjector] Posted Ctrl+V via XTest"_s,
                           u"[INFO] [TextInjector] Injected via clipboard + Ctrl+V"_s};
        QTest::newRow("a terminal gets Shift+Insert")
            << u"inject"_s << terminal << text << false
            << QStringList{u"[DEBUG] [TextInjector] Posted Shift+Insert via XTest"_s,
                           u"[INFO] [TextInjector] Injected via clipboard + Shift+Insert"_s};
        QTest::newRow("a paste that cannot be sent")
            << u"inject"_s << none << none << true
            << QStringList{
                   u"[ERROR] [TextInjector] Failed to send XTest Ctrl+V for paste"_s,
                   u"[ERROR] [TextInjector] Clipboard injection failed: could not send XTest Ctrl+V for paste"_s};
        QTest::newRow("a selection read through AT-SPI")
            << u"read selection"_s << none << text << false
            << QStringList{u"[DEBUG] [TextInjector] readSelectedTextViaAtspi: got 3 chars"_s};
        QTest::newRow("a terminal that does not tell its selection gets no key")
            << u"read selection"_s << terminal << std::optional<QString>(u"terminal"_s) << false
            << QStringList{u"[DEBUG] [TextInjector] readSelectedText: the terminal does not tell its selection"_s};
        QTest::newRow("a copy that cannot be sent")
            << u"read selection"_s << none << none << true
            << QStringList{u"[ERROR] [TextInjector] Failed to send XTest Ctrl+C for copy"_s};
        QTest::newRow("a deletion taken by a text field")
            << u"delete"_s << none << text << false
            << QStringList{u"[INFO] [TextInjector] Deleted 3 chars via AT-SPI"_s};
        QTest::newRow("a deletion that cannot be sent")
            << u"delete"_s << none << none << true
            << QStringList{u"[ERROR] [TextInjector] Failed to send XTest BackSpace"_s};
        QTest::newRow("a replacement that cannot select")
            << u"replace"_s << none << none << true
            << QStringList{u"[ERROR] [TextInjector] Failed to send XTest Shift+Left"_s};
    }

    void logsNameTheKeysAndTheAccessibilityUsedHere()
    {
        QFETCH(QString, operation);
        QFETCH(std::optional<QString>, bundleId);
        QFETCH(std::optional<QString>, role);
        QFETCH(bool, keysFail);
        QFETCH(QStringList, lines);
        setTarget(bundleId ? std::optional(app(*bundleId)) : std::nullopt);
        field().role = role;
        field().readable = role.has_value() && role != u"terminal"_s;
        placeCaretAtEnd(u"one two"_s);
        field().selectionStart = 4;
        m_keys.fail = keysFail;
        const qsizetype mark = FileLogger::shared().readLog().size();

        if (operation == u"inject"_s)
            injected(u"new"_s);
        else if (operation == u"read selection"_s)
            QCoro::waitFor(TextInjector::readSelectedText(TextInjector::targetElement()));
        else if (operation == u"delete"_s)
            QCoro::waitFor(TextInjector::deleteLastInjection(3));
        else
            replaced(3, u"new"_s);

        const QString log = FileLogger::shared().readLog().mid(mark);
        for (const QString &line : lines)
            QVERIFY2(log.contains(line), qPrintable(u"missing: "_s + line + u"\nin:\n"_s + log));
        static const QRegularExpression foreign(u"\\bAX|CGEvent|cghid|Cmd\\+|AXUIElement|NSPasteboard"_s);
        QVERIFY2(!log.contains(foreign), qPrintable(log));
        if (bundleId == u"org.gnome.Terminal"_s) // never a control key for a terminal
            QVERIFY2(!log.contains(u"Ctrl+"_s), qPrintable(log));
    }
};

MQ_TEST_MAIN(TestTextInjector)
#include "tst_textinjector.moc"
