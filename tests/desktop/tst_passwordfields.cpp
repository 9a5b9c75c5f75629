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

using namespace Qt::StringLiterals;
using DictationRig::run;

namespace {

const QString idleLine = u"[AppStateManager] → idle"_s;
const QString personClip = u"person clip Q7"_s;
const QString personPrimary = u"person primary Q7"_s;

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Another program owns the clipboard with this text, as after a copy elsewhere.
bool copyElsewhere(const QString &text)
{
    return run(u"sh"_s, {u"-c"_s, u"printf %s \"$0\" | xclip -selection clipboard -i >/dev/null 2>&1"_s, text}) == 0;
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
        QVERIFY(copyElsewhere(marker));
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
