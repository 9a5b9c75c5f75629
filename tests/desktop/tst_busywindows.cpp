#include "DictationRig.h"
#include "TestMain.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <csignal>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using DictationRig::fileText;
using DictationRig::offerElsewhere;
using DictationRig::output;
using DictationRig::run;
using DictationRig::selectionText;

namespace {

const QString idleLine = u"[AppStateManager] → idle"_s;
const QString personClip = u"person clip Q7"_s;
const QString personPrimary = u"person primary P3"_s;

} // namespace

/// The real app dictating into windows that are not answering (stopped, as a program at full
/// CPU, a hung editor or a window on a slow link is): hold Control, speak, release, twice, and see
/// what the window has once it goes on.
class TestBusyWindows : public QObject
{
    Q_OBJECT
    MockHttpServer m_mock;
    QString m_transcript;
    DictationRig::Session m_session;
    qint64 m_stopAtTranscription = 0;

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
                return DictationRig::chatReply(m_transcript);
            return MockResponse::json(404, "{}");
        });
        m_session.start(m_mock, u"Alpha one."_s, {{u"llmEnabled"_s, false}});
    }

    void cleanupTestCase() { m_session.stop({u"[Murmelquill] App terminating"_s}); }

    void init() { m_stopAtTranscription = 0; }

    // Two dictations into a window stopped from the first one's key-up until after the second
    // ended: when it goes on, it has each text once, in the order spoken, spaced. It got no key but
    // the two pastes (no copy asked it for its selection), and the person's clipboard and selection
    // are theirs again. In a stock xterm (raw mode: any stray key shows), a GTK entry, a Qt field.
    void twoDictationsIntoAWindowNotAnsweringArriveOnceInOrder_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("xterm") << u"xterm"_s;
        QTest::newRow("a GTK entry") << u"gtk"_s;
        QTest::newRow("a Qt field") << u"qt"_s;
    }

    void twoDictationsIntoAWindowNotAnsweringArriveOnceInOrder()
    {
        QFETCH(QString, target);
        QProcess xterm;
        DictationRig::TargetFields gtk;
        const QString out = m_session.files.filePath(u"busy-"_s + target);
        QFile::remove(out);
        std::function<QString()> text;
        qint64 pid = 0;
        if (target == u"xterm"_s) {
            xterm.setProgram(u"xterm"_s);
            xterm.setArguments({u"-e"_s, u"sh"_s, u"-c"_s, u"stty raw -echo; exec cat > \"$0\""_s, out});
            xterm.start();
            QVERIFY(xterm.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 15000);
            QTRY_COMPARE_WITH_TIMEOUT(
                output(u"xdotool"_s, {u"getactivewindow"_s, u"getwindowpid"_s}).trimmed().toLongLong(),
                xterm.processId(), 10000);
            pid = xterm.processId();
            text = [&out] { return fileText(out); };
        } else if (target == u"gtk"_s) {
            // Debian's interpreter: the one that has the GTK bindings, whatever python3 is first on PATH.
            QVERIFY(gtk.start(u"/usr/bin/python3"_s, {QStringLiteral(MQ_SOURCE_DIR) + u"/tests/apps/gtkentry.py"_s}));
            gtk.set("line", QString());
            QVERIFY(gtk.focus("line"));
            pid = gtk.pid();
            text = [&gtk] { return gtk.text("line"); };
        } else {
            m_session.target.set("line", QString());
            QVERIFY(m_session.target.focus("line"));
            pid = m_session.target.pid();
            text = [this] { return m_session.target.text("line"); };
        }
        const auto cleanup = qScopeGuard([&] {
            ::kill(pid_t(pid), SIGCONT);
            if (xterm.state() != QProcess::NotRunning) {
                xterm.kill();
                xterm.waitForFinished();
            }
            gtk.stop();
        });
        QVERIFY(offerElsewhere(u"clipboard"_s, personClip));
        QVERIFY(offerElsewhere(u"primary"_s, personPrimary));
        const qsizetype begun = m_session.app->logMark();

        qsizetype mark = 0;
        m_transcript = u"Alpha one."_s;
        m_stopAtTranscription = pid;
        m_session.speak(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        m_stopAtTranscription = 0;
        m_transcript = u"Bravo two."_s;
        m_session.speak(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        const QString whileStopped = m_session.app->logSince(begun);
        QTest::qWait(1500);
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);

        const QString expected = u"Alpha one. Bravo two."_s;
        if (!QTest::qWaitFor([&] { return text() == expected; }, 15000))
            qWarning().noquote() << m_session.app->logSince(begun);
        QCOMPARE(text(), expected);
        QTRY_COMPARE_WITH_TIMEOUT(selectionText(u"clipboard"_s), personClip, 10000);
        QCOMPARE(selectionText(u"primary"_s), personPrimary);
        QTest::qWait(1000);
        QCOMPARE(text(), expected); // nothing twice
        QVERIFY2(whileStopped.count(u"[AppStateManager] Text injection failed: the text was left on the clipboard; "
                                    u"the window is not answering"_s) == 2,
                 qPrintable(whileStopped));
        const QString log = m_session.app->logSince(begun);
        QVERIFY2(!log.contains(u"Posted Ctrl+C"_s), qPrintable(log));
        QCOMPARE(log.count(u"[TextInjector] The target fetched the pasted text late"_s), 2);
        if (target == u"xterm"_s)
            QCOMPARE(xterm.state(), QProcess::Running);
    }
};

MQ_TEST_MAIN(TestBusyWindows)
#include "tst_busywindows.moc"
