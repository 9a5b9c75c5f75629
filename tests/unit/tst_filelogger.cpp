#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/SecretMask.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString chatKey = u"sk-ant-api03-EXAMPLEEXAMPLEEXAMPLE-wxyz"_s;

// Logs a line with a key in it; the parent reads what reached standard output.
int childMain(const QString &mode)
{
    if (mode != u"key"_s)
        return 2;
    SecretMask::setSecret(u"api-key"_s, chatKey);
    Log::error(u"[Test] 401: {\"error\":\"invalid x-api-key: "_s + chatKey + u"\"}"_s);
    FileLogger::shared().readLog(); // the file is written too before the child leaves
    return 0;
}

} // namespace

class TestFileLogger : public QObject
{
    Q_OBJECT
    QString m_path;

private Q_SLOTS:
    void initTestCase()
    {
        m_path = FileLogger::shared().logFilePath();
        QCOMPARE(m_path, qEnvironmentVariable("XDG_STATE_HOME") + u"/Murmelquill/murmelquill.log"_s);
        QVERIFY(QFileInfo::exists(m_path));
        QCOMPARE(QFileInfo(m_path).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(QFileInfo(m_path).absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
    }

    void init()
    {
        writeFile(m_path, {});
        SecretMask::clear();
    }

    void lineFormat()
    {
        Log::info(u"[Test] hello — 你好"_s);
        Log::debug(u"two\nlines"_s);
        Log::error(u"bad"_s);
        const QString text = FileLogger::shared().readLog(); // waits for the queued appends
        const QRegularExpression line(uR"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[(INFO|DEBUG|ERROR)\] )"_s);
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.size(), 5); // four lines and the empty rest after the last line feed
        QVERIFY(line.match(lines[0]).hasMatch());
        QVERIFY(lines[0].endsWith(u"] [INFO] [Test] hello — 你好"_s));
        QVERIFY(lines[1].endsWith(u"] [DEBUG] two"_s));
        QCOMPARE(lines[2], u"lines"_s);
        QVERIFY(lines[3].endsWith(u"] [ERROR] bad"_s));
    }

    void clearThenRead()
    {
        Log::info(u"something"_s);
        FileLogger::shared().clearLog();
        QCOMPARE(FileLogger::shared().readLog(), QString());
    }

    void missingFileReadsEmptyAndIsNotRecreatedByLogging()
    {
        QFile::remove(m_path);
        QCOMPARE(FileLogger::shared().readLog(), QString());
        Log::info(u"dropped"_s);
        QCOMPARE(FileLogger::shared().readLog(), QString());
        QVERIFY(!QFileInfo::exists(m_path));
        FileLogger::shared().clearLog(); // recreates it
        Log::info(u"kept"_s);
        QVERIFY(FileLogger::shared().readLog().contains(u"kept"_s));
    }

    void trimming_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray exact(FileLogger::maxFileSize, 'a');
        QTest::newRow("exactly the cap is kept") << exact << exact;

        // 1,000,010 characters; character 500,005 lies inside a line, so the kept text
        // starts at the beginning of the next line.
        QByteArray lines = QByteArray(500'000, 'x') + '\n' + QByteArray(10, 'y') + '\n' + QByteArray(499'998, 'z');
        QCOMPARE(lines.size(), 1'000'010);
        QTest::newRow("cut after the line feed past the middle") << lines << QByteArray(499'998, 'z');

        QByteArray noFeed = QByteArray(10, 'q') + '\n' + QByteArray(1'000'000, 'r');
        QTest::newRow("no line feed after the middle keeps from the middle") << noFeed << QByteArray(500'006, 'r');

        // Characters, not bytes: 400,001 three-byte characters are 1,200,003 bytes.
        // The middle character is number 200,000 of 400,001: the line feed itself.
        QByteArray head, tail;
        for (int i = 0; i < 200'000; ++i) {
            head += "你";
            tail += "好";
        }
        QTest::newRow("middle counted in characters") << head + '\n' + tail << tail;

        // An invalid byte must not stop trimming.
        QByteArray bad = QByteArray(600'000, 'b') + "\xff\xfe" + '\n' + QByteArray(500'000, 'c');
        QTest::newRow("invalid UTF-8 still trims") << bad << QByteArray(500'000, 'c');

        // A file from before lines were bounded: a 2 MB line before a short last one.
        // Cutting at the line feed past the middle would leave only the last line.
        QByteArray longLine =
            QByteArray(200'000, 'o') + '\n' + QByteArray(2'000'000, 'L') + '\n' + QByteArray(458, 't');
        QTest::newRow("a line longer than half the cap still leaves the newest half")
            << longLine << longLine.mid(longLine.size() / 2);
    }

    void trimming()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        writeFile(m_path, content);
        FileLogger::trimIfNeeded(m_path);
        const QByteArray result = readFile(m_path);
        QCOMPARE(result.size(), expected.size());
        QCOMPARE(result, expected);
    }

    // A 2 MB chat reply or an 8 MB error body logged whole used to push every other line
    // out of the file at the next trim.
    void longMessagesAreBoundedAndKeepTheLog_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("2 MB reply") << 2'000'000;
        QTest::newRow("8 MB error body") << 8'000'000;
    }

    void longMessagesAreBoundedAndKeepTheLog()
    {
        QFETCH(int, size);
        QByteArray earlier;
        for (int i = 0; earlier.size() < 600'000; ++i)
            earlier += "[2025-01-01 00:00:00] [INFO] earlier line " + QByteArray::number(i) + '\n';
        writeFile(m_path, earlier);
        Log::info(u"[AppStateManager] Structured: "_s + QString(size, u'r'));
        Log::info(u"[Test] after"_s);
        const QString text = FileLogger::shared().readLog();
        const QStringList lines = text.split(u'\n');
        const auto longest = std::max_element(lines.cbegin(), lines.cend(),
                                              [](const QString &a, const QString &b) { return a.size() < b.size(); });
        QVERIFY(longest->size() <= FileLogger::maxMessageLength + 100);
        QVERIFY(longest->endsWith(u"r…"_s));
        QVERIFY(text.startsWith(QString::fromLatin1(earlier))); // nothing needed trimming
        QVERIFY(text.endsWith(u"] [INFO] [Test] after\n"_s));
    }

    void boundedMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const int max = int(FileLogger::maxMessageLength);
        QTest::newRow("a message of the maximum length is whole") << QString(max, u'a') << QString(max, u'a');
        QTest::newRow("one more character is cut with an ellipsis")
            << QString(max + 1, u'a') << QString(max, u'a') + u"…"_s;
        // Counted in user-perceived characters: a flag is two code points, four UTF-16 units.
        QString flags;
        for (int i = 0; i <= max; ++i)
            flags += u"🇩🇪"_s;
        QTest::newRow("the cut never splits a character") << flags << flags.left(4 * max) + u"…"_s;
        const QString maxFlags = flags.left(4 * max);
        QTest::newRow("the maximum in characters is whole, however many units it takes") << maxFlags << maxFlags;
    }

    void boundedMessages()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(FileLogger::boundedMessage(message), expected);
    }

    void storedKeysAreMasked_data()
    {
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QString open = u"sk-proj-0123456789abcdefghijKLMN"_s;
        QTest::newRow("a 401 body echoing the key")
            << QStringList{open} << u"[LLM] 401: Incorrect API key provided: "_s + open + u"."_s
            << u"[LLM] 401: Incorrect API key provided: ••••KLMN."_s;
        QTest::newRow("every occurrence") << QStringList{open} << open + u" "_s + open << u"••••KLMN ••••KLMN"_s;
        QTest::newRow("a key that contains another is masked whole")
            << QStringList{u"abcdefgh"_s, u"abcdefgh-0123456789-tail"_s} << u"Bearer abcdefgh-0123456789-tail"_s
            << u"Bearer ••••tail"_s;
        QTest::newRow("a short key shows nothing of itself")
            << QStringList{u"short-key"_s} << u"k=short-key"_s << u"k=••••"_s;
        QTest::newRow("values too short to be keys are left alone")
            << QStringList{u"abc"_s} << u"abc abc"_s << u"abc abc"_s;
        QTest::newRow("no key, no change") << QStringList{} << u"plain"_s << u"plain"_s;
    }

    void storedKeysAreMasked()
    {
        QFETCH(QStringList, secrets);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        for (qsizetype i = 0; i < secrets.size(); ++i)
            SecretMask::setSecret(u"account"_s + QString::number(i), secrets[i]);
        Log::info(message);
        QVERIFY(FileLogger::shared().readLog().endsWith(u"] [INFO] "_s + expected + u"\n"_s));
    }

    void aKeyNeverReachesStandardOutputOrTheFile()
    {
        QByteArray output;
        QCOMPARE(runTestChild(u"key"_s, &output), 0);
        QVERIFY(output.contains("invalid x-api-key: ••••wxyz"));
        QVERIFY(!output.contains(chatKey.toUtf8()));
        QVERIFY(!output.contains("EXAMPLE"));
        const QString text = FileLogger::shared().readLog();
        QVERIFY(text.contains(u"invalid x-api-key: ••••wxyz"_s));
        QVERIFY(!text.contains(u"EXAMPLE"_s));
    }

    void appendTriggersTrim()
    {
        writeFile(m_path, QByteArray(999'990, 'a') + '\n');
        Log::info(u"over the cap"_s);
        const QString text = FileLogger::shared().readLog();
        QVERIFY(text.size() < 600'000);
        QVERIFY(text.endsWith(u"] [INFO] over the cap\n"_s));
    }
};

MQ_TEST_MAIN_WITH_CHILD(TestFileLogger, childMain)
#include "tst_filelogger.moc"
