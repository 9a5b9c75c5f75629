#include "DictationRig.h"
#include "TestMain.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <csignal>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using DictationRig::fileText;
using DictationRig::offerElsewhere;
using DictationRig::output;
using DictationRig::run;
using DictationRig::selectionText;

namespace {

const QString idleLine = u"[AppStateManager] → idle"_s;

} // namespace

/// The real app dictating into terminal emulators as Debian ships them, each started with nothing
/// but its "run this" option: hold Control, speak, release, and see what the terminal delivered.
class TestTerminals : public QObject
{
    Q_OBJECT
    MockHttpServer m_mock;
    QString m_transcript;
    QString m_polished;
    DictationRig::Session m_session;
    std::vector<std::unique_ptr<QProcess>> m_terminals;

    void speak(qsizetype *mark, const QString &endLine)
    {
        m_mock.clearRequests();
        m_session.speak(mark, endLine);
    }

    // Starts a terminal that runs `script` (a shell script given `out` as $0) and waits until its
    // window is in front and the script has begun. `commandAsOneWord`: the terminal takes the
    // command as one string.
    QProcess *startTerminal(QStringList command, bool commandAsOneWord, const QString &script, const QString &out)
    {
        QProcess &terminal = *m_terminals.emplace_back(std::make_unique<QProcess>());
        const QString program = command.takeFirst();
        if (commandAsOneWord)
            command << u"sh -c '"_s + QString(script).replace(u'\'', u"'\\''"_s) + u"' "_s + out;
        else
            command << u"sh"_s << u"-c"_s << script << out;
        terminal.setProgram(program);
        terminal.setArguments(command);
        terminal.setStandardOutputFile(QProcess::nullDevice());
        terminal.setStandardErrorFile(QProcess::nullDevice());
        terminal.start();
        const auto waited = [&] {
            QVERIFY(terminal.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 15000);
            QTRY_COMPARE_WITH_TIMEOUT(
                output(u"xdotool"_s, {u"getactivewindow"_s, u"getwindowpid"_s}).trimmed().toLongLong(),
                terminal.processId(), 10000);
        };
        waited();
        return &terminal;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_mock.setHandler([this](const MockRequest &request) {
            if (request.path == "/v1/audio/transcriptions")
                return DictationRig::transcriptionReply(m_transcript);
            if (request.path == "/v1/chat/completions")
                return DictationRig::chatReply(m_polished);
            return MockResponse::json(404, "{}");
        });
        // A second of speech: enough for a dictation, short enough for many of them.
        m_session.start(m_mock, u"Hello there."_s, {});
    }

    void cleanupTestCase() { m_session.stop({u"[Murmelquill] App terminating"_s}); }

    void cleanup()
    {
        for (const std::unique_ptr<QProcess> &terminal : m_terminals) {
            terminal->kill();
            terminal->waitForFinished();
        }
        m_terminals.clear();
    }

    // Stock terminals, started with nothing but their "run this" option: a line typed before the
    // dictation and the program running in it survive (no interrupt, no literal-next, no other
    // stray key), the text arrives exactly, dictations in a row are spaced, "undo" takes a
    // dictation back out, and the person's clipboard and selection come back. The terminal's line
    // discipline takes the keys; its screen is never read. Alacritty fetches the paste from a
    // second connection of its own.
    void stockTerminalsKeepTheTypedLineAndGetTheText_data()
    {
        QTest::addColumn<QStringList>("command"); // the terminal up to its "run this" option
        QTest::addColumn<bool>("commandAsOneWord");
        QTest::addColumn<QString>("id");
        QTest::newRow("xterm") << QStringList{u"xterm"_s, u"-e"_s} << false << u"debian-xterm"_s;
        QTest::newRow("urxvt") << QStringList{u"urxvt"_s, u"-e"_s} << false << u"rxvt-unicode"_s;
        QTest::newRow("st") << QStringList{u"st"_s, u"-e"_s} << false << u"st-256color"_s;
        QTest::newRow("qterminal") << QStringList{u"qterminal"_s, u"-e"_s} << true << u"qterminal"_s;
        QTest::newRow("sakura, a VTE terminal") << QStringList{u"sakura"_s, u"-e"_s} << true << u"sakura"_s;
        QTest::newRow("Alacritty") << QStringList{u"alacritty"_s, u"-e"_s} << false << u"Alacritty"_s;
        QTest::newRow("a terminal known by nothing but its pseudo-terminal")
            << QStringList{u"xterm"_s, u"-name"_s, u"console"_s, u"-class"_s, u"Console"_s, u"-e"_s} << false
            << u"console"_s;
    }

    void stockTerminalsKeepTheTypedLineAndGetTheText()
    {
        QFETCH(QStringList, command);
        QFETCH(bool, commandAsOneWord);
        QFETCH(QString, id);
        const QString out = m_session.files.filePath(
            u"terminal-"_s + QString::fromLatin1(QTest::currentDataTag()).section(u',', 0, 0).replace(u' ', u'-'));
        QFile::remove(out);
        const QProcess *terminal = startTerminal(command, commandAsOneWord, u"stty -echo; exec cat > \"$0\""_s, out);
        if (QTest::currentTestFailed())
            return;
        const qsizetype begun = m_session.app->logMark();
        QVERIFY(offerElsewhere(u"clipboard"_s, u"copied before"_s));
        QVERIFY(offerElsewhere(u"primary"_s, u"selected before"_s));
        QCOMPARE(run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, u"echo keep "_s}), 0);

        const QStringList steps{u"First sentence."_s, u"Second sentence."_s, u"undo"_s, u"Third sentence."_s};
        for (const QString &step : steps) {
            m_transcript = step;
            m_polished = step;
            qsizetype mark = 0;
            speak(&mark, step == u"undo"_s ? u"[AppStateManager] Undo: deleted "_s : idleLine);
            if (QTest::currentTestFailed())
                return;
            // The clipboard comes back before the next paste.
            if (step != u"undo"_s)
                QVERIFY2(m_session.app->waitForLog(u"[TextInjector] Clipboard restored after injection"_s, mark, 10000),
                         qPrintable(m_session.app->logSince(mark)));
        }
        QCOMPARE(run(u"xdotool"_s, {u"key"_s, u"Return"_s}), 0);
        const QString expected = u"echo keep First sentence. Third sentence.\n"_s;
        const auto typed = [&out] { return fileText(out); };
        const QString log = m_session.app->logSince(begun);
        if (!QTest::qWaitFor([&] { return typed() == expected; }, 10000))
            qWarning().noquote() << log << m_session.app->output();
        QCOMPARE(typed(), expected);
        QCOMPARE(terminal->state(), QProcess::Running);
        QTRY_COMPARE_WITH_TIMEOUT(selectionText(u"clipboard"_s), u"copied before"_s, 5000);
        QCOMPARE(selectionText(u"primary"_s), u"selected before"_s);
        QVERIFY2(log.contains(u"[TextInjector] Target is a terminal ("_s + id + u"), using clipboard path"_s),
                 qPrintable(log));
        QVERIFY2(log.contains(u"[TextInjector] Injected via clipboard + Shift+Insert"_s), qPrintable(log));
        for (const QString &never : {u"Posted Ctrl+"_s, u"Screen awareness"_s, u"readSurroundingText: got"_s})
            QVERIFY2(!log.contains(never), qPrintable(log));
    }

    // A busy terminal takes what is sent to it in order, whenever it comes to it. A dictation it did
    // not take in time is said to be on the clipboard; an "undo" while it still has not taken it is
    // refused, as its Backspaces would reach the terminal after the late text and erase that
    // instead of the dictation before it; the late text then arrives whole, and the person's
    // clipboard and selection come back once the terminal took it. The terminal's program gets
    // every byte as it comes (raw mode): any stray key shows.
    void aStoppedTerminalGetsItsLateTextWhole()
    {
        const QString out = m_session.files.filePath(u"terminal-stopped"_s);
        QFile::remove(out);
        const QProcess *terminal =
            startTerminal({u"xterm"_s, u"-e"_s}, false, u"stty raw -echo; exec cat > \"$0\""_s, out);
        if (QTest::currentTestFailed())
            return;
        const pid_t pid = pid_t(terminal->processId());
        const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        QVERIFY(offerElsewhere(u"clipboard"_s, u"copied before"_s));
        QVERIFY(offerElsewhere(u"primary"_s, u"selected before"_s));
        QCOMPARE(run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"20"_s, u"echo keep "_s}), 0);
        const auto typed = [&out] { return fileText(out); };
        const qsizetype begun = m_session.app->logMark();
        qsizetype mark = 0;
        m_transcript = m_polished = u"First sentence."_s;
        speak(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(typed(), u"echo keep First sentence."_s, 10000);

        QCOMPARE(::kill(pid, SIGSTOP), 0);
        m_transcript = m_polished = u"Second sentence."_s;
        speak(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(m_session.app->logSince(mark).contains(
                     u"[AppStateManager] Text injection failed: the text was left on the clipboard"_s),
                 qPrintable(m_session.app->logSince(mark)));
        m_transcript = m_polished = u"undo"_s;
        speak(&mark, u"[AppStateManager] Voice command detected: undo"_s);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QString log = m_session.app->logSince(mark);
                return log.contains(u"[AppStateManager] Undo refused"_s) || log.contains(u"Undo: deleted"_s);
            },
            30000));

        QCOMPARE(::kill(pid, SIGCONT), 0);
        const QString expected = u"echo keep First sentence. Second sentence."_s;
        if (!QTest::qWaitFor([&] { return typed() == expected; }, 15000))
            qWarning().noquote() << m_session.app->logSince(begun);
        QCOMPARE(typed(), expected);
        QVERIFY2(m_session.app->waitForLog(u"[TextInjector] The target fetched the pasted text late"_s, mark, 15000),
                 qPrintable(m_session.app->logSince(mark)));
        QTRY_COMPARE_WITH_TIMEOUT(selectionText(u"clipboard"_s), u"copied before"_s, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(selectionText(u"primary"_s), u"selected before"_s, 10000);
        QCOMPARE(typed(), expected); // nothing came after
        const QString log = m_session.app->logSince(begun);
        QVERIFY2(!log.contains(u"Undo: deleted"_s) && !log.contains(u"Posted Ctrl+"_s), qPrintable(log));
        QVERIFY2(log.contains(u"[TextInjector] Primary selection restored after injection"_s), qPrintable(log));
    }

    // A terminal that tells its selection over the accessibility interface is edited by voice: no
    // key asks for the selection, and the edited text goes in at its prompt.
    void aSelectionInATerminalIsEditedByVoice_data()
    {
        QTest::addColumn<QString>("terminal");
        QTest::newRow("sakura, a VTE terminal") << u"sakura"_s;
        QTest::newRow("Konsole") << u"konsole"_s;
    }

    void aSelectionInATerminalIsEditedByVoice()
    {
        QFETCH(QString, terminal);
        const QString out = m_session.files.filePath(u"terminal-edit-"_s + terminal);
        // Every row but the last begins with the word, whatever bars the terminal has above them;
        // nothing scrolls (a VTE terminal's accessible offsets are off after scrolling).
        startTerminal({terminal, u"-e"_s}, terminal == u"sakura"_s,
                      u"rows=$(stty size | cut -d' ' -f1); while [ \"$rows\" -gt 2 ]; do echo 'hello world'; "
                      u"rows=$((rows - 1)); done; stty -echo; exec cat > \"$0\""_s,
                      out);
        if (QTest::currentTestFailed())
            return;
        // A double click on the first word of a row halfway down selects it.
        const QString window = output(u"xdotool"_s, {u"getactivewindow"_s}).trimmed();
        const QString geometry = output(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, window});
        const qsizetype height = geometry.indexOf(u"HEIGHT="_s);
        QVERIFY2(height >= 0, qPrintable(geometry));
        const int middle = geometry.mid(height + 7).section(u'\n', 0, 0).toInt() / 2;
        QCOMPARE(run(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, window, u"20"_s, QString::number(middle), u"click"_s,
                                    u"--repeat"_s, u"2"_s, u"--delay"_s, u"80"_s, u"1"_s}),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(output(u"xclip"_s, {u"-selection"_s, u"primary"_s, u"-o"_s}), u"hello"_s, 5000);
        m_transcript = u"make it upper case"_s;
        m_polished = u"HELLO"_s;
        qsizetype mark = 0;
        speak(&mark, idleLine);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(run(u"xdotool"_s, {u"key"_s, u"Return"_s}), 0);
        const QString log = m_session.app->logSince(mark);
        QVERIFY2(log.contains(u"[AppStateManager] Edit mode: 5 chars selected"_s), qPrintable(log));
        QVERIFY2(!log.contains(u"Posted Ctrl+"_s), qPrintable(log));
        const QList<MockRequest> chat = m_mock.requests();
        QCOMPARE(chat.size(), 2); // the transcription, then the edit
        QVERIFY(QString::fromUtf8(chat.constLast().body).contains(u"hello"_s));
        QTRY_COMPARE_WITH_TIMEOUT(fileText(out), u"HELLO\n"_s, 10000);
    }
};

MQ_TEST_MAIN(TestTerminals)
#include "tst_terminals.moc"
