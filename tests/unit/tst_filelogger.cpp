#include "TestMain.h"

#include "foundation/FileLogger.h"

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

    void init() { writeFile(m_path, {}); }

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

    void appendTriggersTrim()
    {
        writeFile(m_path, QByteArray(999'990, 'a') + '\n');
        Log::info(u"over the cap"_s);
        const QString text = FileLogger::shared().readLog();
        QVERIFY(text.size() < 600'000);
        QVERIFY(text.endsWith(u"] [INFO] over the cap\n"_s));
    }
};

MQ_TEST_MAIN(TestFileLogger)
#include "tst_filelogger.moc"
