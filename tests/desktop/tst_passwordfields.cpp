#include "DictationRig.h"
#include "TestMain.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>

#include <csignal>

// X11 after Qt: its macros break Qt headers.
#include <X11/Xlib.h>

using namespace Qt::StringLiterals;
using DictationRig::fileText;
using DictationRig::keymap;
using DictationRig::offerElsewhere;
using DictationRig::run;

namespace {

const QString idleLine = u"[AppStateManager] → idle"_s;
const QString personClip = u"person clip Q7"_s;
const QString personPrimary = u"person primary Q7"_s;

// Gives a key without symbols one, as another program may lend it (xdotool does); 0 keys: the key
// is emptied again. The key's code.
int lendElsewhere(unsigned long symbol, int code = 0)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    int first = 0, last = 0, perKey = 0;
    XDisplayKeycodes(display, &first, &last);
    if (code == 0) {
        KeySym *map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perKey);
        for (int candidate = last; map && candidate >= first && code == 0; --candidate) {
            const KeySym *syms = map + qsizetype(candidate - first) * perKey;
            if (std::all_of(syms, syms + perKey, [](KeySym sym) { return sym == NoSymbol; }))
                code = candidate;
        }
        if (map)
            XFree(map);
    }
    if (code != 0) {
        KeySym both[2] = {symbol, symbol};
        XChangeKeyboardMapping(display, code, 2, both, 1);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return code;
}

} // namespace

/// The real app dictating into a password field, a masked GTK entry, with a clipboard manager
/// running (parcellite, which keeps everything copied in a file of its own) and this process
/// watching both selections for every text offered there. What is said into a password field
/// is typed key by key and reaches no selection.
class TestPasswordFields : public QObject
{
    Q_OBJECT
    MockHttpServer m_mock;
    QString m_transcript;
    DictationRig::Session m_session;
    DictationRig::TargetFields m_entry; // the masked GTK entry
    QProcess m_clipboardManager;
    QString m_history;  // the clipboard manager's file
    QStringList m_seen; // every text that appeared on either selection
    qint64 m_stopAtTranscription = 0;

    // Waits until the clipboard manager and this process saw a copy made now: whatever was on
    // the selections before has been seen by then.
    void allSeen()
    {
        const QString marker = u"marker "_s + QString::number(m_seen.size());
        QVERIFY(offerElsewhere(u"clipboard"_s, marker));
        QTRY_VERIFY_WITH_TIMEOUT(fileText(m_history).contains(marker), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_seen.contains(marker), 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_mock.setHandler([this](const MockRequest &request) {
            if (request.path == "/v1/audio/transcriptions") {
                // The key-up has just come: a program stopped now takes the insertion late.
                if (m_stopAtTranscription > 0)
                    ::kill(pid_t(m_stopAtTranscription), SIGSTOP);
                return DictationRig::transcriptionReply(m_transcript);
            }
            if (request.path == "/v1/chat/completions")
                return DictationRig::chatReply(u"never asked for a password"_s);
            return MockResponse::json(404, "{}");
        });

        // What this process sees on the selections: it asks each new owner for its text.
        QClipboard *clipboard = QGuiApplication::clipboard();
        connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode mode) {
            if (const QMimeData *data = clipboard->mimeData(mode))
                m_seen << data->text();
        });

        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/parcellite"_s;
        QVERIFY(QDir().mkpath(config));
        QFile rc(config + u"/parcelliterc"_s);
        QVERIFY(rc.open(QIODevice::WriteOnly));
        rc.write("[rc]\nuse_copy=true\nuse_primary=true\nsave_history=true\n");
        rc.close();
        m_history = qEnvironmentVariable("XDG_DATA_HOME") + u"/parcellite/history"_s;
        m_clipboardManager.setProgram(u"parcellite"_s);
        m_clipboardManager.setArguments({u"-n"_s});
        m_clipboardManager.setStandardOutputFile(QProcess::nullDevice());
        m_clipboardManager.setStandardErrorFile(QProcess::nullDevice());
        m_clipboardManager.start();
        QVERIFY(m_clipboardManager.waitForStarted());

        m_session.start(m_mock, u"My password is correct horse."_s, {});
        if (QTest::currentTestFailed())
            return;
        // Debian's interpreter: the one that has the GTK bindings, whatever python3 is first on PATH.
        QVERIFY(m_entry.start(u"/usr/bin/python3"_s,
                              {QStringLiteral(MQ_SOURCE_DIR) + u"/tests/apps/gtkentry.py"_s, u"--password"_s}));
        // The clipboard manager is at work.
        allSeen();
    }

    void cleanupTestCase()
    {
        m_entry.stop();
        m_session.stop({u"[Murmelquill] App terminating"_s});
        m_clipboardManager.terminate();
        m_clipboardManager.waitForFinished();
    }

    void init()
    {
        QGuiApplication::clipboard()->setText(personClip);
        QGuiApplication::clipboard()->setText(personPrimary, QClipboard::Selection);
        m_entry.set("line", QString());
        m_stopAtTranscription = 0;
    }

    // Every character as it was heard, also those the keyboard's layout lacks, and not a trace of
    // it on either selection, in the clipboard manager's file or in the log.
    void aPasswordIsTypedAndReachesNoSelection()
    {
        m_transcript = u"Correct horse: château 7 🐴"_s;
        QVERIFY(m_entry.focus("line"));
        qsizetype mark = 0;
        m_session.speak(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;

        QTRY_COMPARE_WITH_TIMEOUT(m_entry.text("line"), m_transcript, 10000);
        // Neither selection was ever taken from this process.
        const bool untouched =
            QGuiApplication::clipboard()->ownsClipboard() && QGuiApplication::clipboard()->ownsSelection();
        allSeen();
        const QString history = fileText(m_history);
        QVERIFY2(!history.contains(u"horse"_s), qPrintable(history));
        QVERIFY2(!m_seen.join(u'\n').contains(u"horse"_s), qPrintable(m_seen.join(u'\n')));
        QVERIFY(untouched);
        const QString log = m_session.app->logSince(mark);
        QVERIFY2(log.contains(u"[TextInjector] Typed 26 chars into a password field via XTest"_s), qPrintable(log));
        QVERIFY2(!log.contains(u"horse"_s) && !log.contains(u"Posted Ctrl+"_s), qPrintable(log));
    }

    // A line break or a tab said into a password field would act as its key (submit the form, move
    // the focus): nothing is typed, nothing reaches a selection, and the panel says why.
    void aControlCharacterInAPasswordIsNotTyped_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::newRow("a line break") << u"correct\nhorse"_s;
        QTest::newRow("a tab") << u"correct\thorse"_s;
    }

    void aControlCharacterInAPasswordIsNotTyped()
    {
        QFETCH(QString, transcript);
        m_transcript = transcript;
        QVERIFY(m_entry.focus("line"));
        qsizetype mark = 0;
        m_session.speak(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(500);
        QCOMPARE(m_entry.text("line"), QString());
        const QString log = m_session.app->logSince(mark);
        QVERIFY2(log.contains(u"[AppStateManager] Text injection failed: the password could not be typed (a control "
                              u"character)"_s),
                 qPrintable(log));
        QVERIFY2(!log.contains(u"horse"_s) && !log.contains(u"Posted Ctrl+"_s), qPrintable(log));
        allSeen();
        QVERIFY(!m_seen.join(u'\n').contains(u"horse"_s));
    }

    // A key lent to a character the layout lacks never outlives the app: a window stopped while it
    // has not taken the keys keeps them lent, yet a quit (SIGTERM) gives them back before the app
    // ends. An app killed meanwhile (SIGKILL, as a crash) leaves them lent; its next start gives
    // back those, and only those: a key another program lent stays.
    void lentKeysNeverOutliveTheApp()
    {
        const QList<unsigned long> before = keymap();
        const qint64 pid = m_entry.pid();
        const auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
        for (const bool killed : {false, true}) {
            m_transcript = u"Zürich€"_s;
            m_entry.set("line", QString());
            QVERIFY(m_entry.focus("line"));
            m_stopAtTranscription = pid;
            qsizetype mark = 0;
            m_session.speak(&mark, idleLine);
            if (QTest::currentTestFailed())
                return;
            m_stopAtTranscription = 0;
            QVERIFY(m_session.app->logSince(mark).contains(u"[TextInjector] Typed 7 chars into a password field"_s));
            QVERIFY(keymap() != before); // lent while the window has not taken the keys

            if (!killed) {
                const qsizetype quitMark = m_session.app->logMark();
                QVERIFY(m_session.app->stop());
                QCOMPARE(keymap(), before);
                QVERIFY2(m_session.app->logSince(quitMark).contains(
                             u"[X11KeySynthesizer] 2 keys lent to typed characters are given back at quit"_s),
                         qPrintable(m_session.app->logSince(quitMark)));
            } else {
                m_session.app->kill();
                QVERIFY(keymap() != before);
            }
            QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!m_entry.text("line").isEmpty(), 10000);
            // Another program's key, lent meanwhile.
            const int othersKey = killed ? lendElsewhere(0x1000263) : 0; // ɣ
            const qsizetype startMark = m_session.app->logMark();
            QVERIFY(m_session.app->start());
            const QString started = m_session.app->logSince(startMark);
            if (!killed) {
                QCOMPARE(keymap(), before);
                QVERIFY2(!started.contains(u"earlier run"_s), qPrintable(started));
                continue;
            }
            QVERIFY(othersKey != 0);
            QVERIFY2(started.contains(
                         u"[X11KeySynthesizer] Gave back 2 keys that an earlier run left lent to typed characters"_s),
                     qPrintable(started));
            QList<unsigned long> expected = before;
            QVERIFY(keymap() != before);
            lendElsewhere(0, othersKey);
            QCOMPARE(keymap(), expected);
        }
    }

    // A password field whose program is stopped at the key-up takes its keys when it goes on: it
    // gets the dictated text, never the person's clipboard.
    void aStoppedPasswordFieldGetsTheDictationNeverThePersonsClipboard()
    {
        m_transcript = u"Battery staple 42"_s;
        QVERIFY(m_entry.focus("line"));
        const qint64 pid = m_entry.pid();
        m_stopAtTranscription = pid;
        const auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
        qsizetype mark = 0;
        m_session.speak(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        m_stopAtTranscription = 0;
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);

        if (!QTest::qWaitFor([&] { return m_entry.text("line") == m_transcript; }, 15000))
            qWarning().noquote() << m_session.app->logSince(mark);
        allSeen();
        QVERIFY(!fileText(m_history).contains(u"staple"_s));
        QVERIFY2(!m_seen.join(u'\n').contains(u"staple"_s), qPrintable(m_seen.join(u'\n')));
        QCOMPARE(m_entry.text("line"), m_transcript);
    }
};

MQ_TEST_MAIN(TestPasswordFields)
#include "tst_passwordfields.moc"
