#include "TestMain.h"

#include "foundation/EncodingError.h"
#include "foundation/FileLogger.h"
#include "foundation/FileWriteError.h"
#include "meeting/MeetingTranscriptStore.h"
#include "models/Conventions.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <future>
#include <limits>
#include <signal.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// 09:05 on the test's local clock (UTC+05:30, set below).
const QDateTime meetingStart(QDate(2025, 3, 4), QTime(3, 35, 0), Qt::UTC);
const QString stampName = u"2025-03-04-090500"_s;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(file.errorString()));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList unreadableCopies(const QString &folder)
{
    return QDir(folder).entryList({u"transcript.json.unreadable*"_s}, QDir::AllEntries | QDir::System, QDir::Name);
}

TranscriptSegment segment(const QString &text, double start = 0, std::optional<QString> speaker = std::nullopt)
{
    return TranscriptSegment(start, start + 1, text, std::nullopt, u"en"_s, std::move(speaker));
}

// The keys of each object in the order the file lists them.
QList<QStringList> keyOrderInFile(const QByteArray &text)
{
    QList<QStringList> objects;
    static const QRegularExpression key(uR"re(^\s*"(\w+)":)re"_s, QRegularExpression::MultilineOption);
    for (const QString &object : QString::fromUtf8(text).split(u'}')) {
        QStringList keys;
        for (const QRegularExpressionMatch &match : key.globalMatch(object))
            keys << match.captured(1);
        if (!keys.isEmpty())
            objects << keys;
    }
    return objects;
}

// Another process writing to the same meeting folder (MQ_MEETING_DIR).
int childMain(const QString &mode)
{
    const QString folder = qEnvironmentVariable("MQ_MEETING_DIR");
    try {
        if (mode.startsWith(u"append-"_s)) {
            for (int i = 0; i < 30; ++i)
                MeetingTranscriptStore::appendSegment(segment(mode.mid(7) + u" "_s + QString::number(i), i), folder);
            return 0;
        }
        if (mode == u"crash"_s) {
            // Killed at a moment of its own choosing, most likely in the middle of a write.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(QRandomGenerator::global()->bounded(2, 60)));
                ::kill(::getpid(), SIGKILL);
            }).detach();
            for (int i = 0;; ++i)
                MeetingTranscriptStore::appendSegment(segment(u"crash "_s + QString::number(i), i), folder);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 3;
    }
    return 2;
}

} // namespace

class TestMeetingTranscriptStore : public QObject
{
    Q_OBJECT
    QString m_root;
    QString m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "IST-5:30");
        tzset();
        m_root = QDir::homePath() + u"/Documents/Murmelquill/Meetings"_s;
    }

    void init()
    {
        QDir(m_root).removeRecursively();
        FileLogger::shared().clearLog();
        QCOMPARE(FileLogger::shared().readLog(), QString());
        m_folder = MeetingTranscriptStore::createMeetingDirectory(meetingStart);
    }

    void folderIsNamedByLocalStartTimeAndReused()
    {
        QCOMPARE(MeetingTranscriptStore::meetingsRoot(), m_root);
        QCOMPARE(m_folder, m_root + u"/"_s + stampName);
        QVERIFY(QFileInfo(m_folder).isDir());
        QVERIFY(FileLogger::shared().readLog().contains(u"[INFO] Created meeting directory: "_s + m_folder + u"\n"_s));

        writeFile(m_folder + u"/transcript.json"_s, "[]");
        QCOMPARE(MeetingTranscriptStore::createMeetingDirectory(meetingStart.addMSecs(999)), m_folder);
        QCOMPARE(readFile(m_folder + u"/transcript.json"_s), QByteArray("[]"));
    }

    void folderThatCannotBeCreatedFails()
    {
        QDir(m_root).removeRecursively();
        QDir().rmdir(QFileInfo(m_root).absolutePath());
        writeFile(QFileInfo(m_root).absolutePath(), "a file where the folder belongs");
        try {
            MeetingTranscriptStore::createMeetingDirectory(meetingStart);
            QFAIL("created a folder below a file");
        } catch (const FileWriteError &error) {
            QVERIFY2(error.errorDescription().contains(stampName), qPrintable(error.errorDescription()));
        }
        QFile::remove(QFileInfo(m_root).absolutePath());
    }

    void appendsKeepTheirOrderAndWriteOnlyPresentKeys()
    {
        TranscriptSegment translated = segment(u"Bonjour"_s, 2);
        translated.translation = u"Hello"_s;
        const QList<TranscriptSegment> appended{segment(u"Hello 你好"_s, 0), segment(u"Budget first"_s, 1, u"A"_s),
                                                translated};
        for (const TranscriptSegment &each : appended)
            MeetingTranscriptStore::appendSegment(each, m_folder);

        QCOMPARE(MeetingTranscriptStore::loadSegments(m_folder), appended);
        const QString path = m_folder + u"/transcript.json"_s;
        const QByteArray text = readFile(path);
        QCOMPARE(
            keyOrderInFile(text),
            (QList<QStringList>{{u"endTime"_s, u"id"_s, u"language"_s, u"startTime"_s, u"text"_s},
                                {u"endTime"_s, u"id"_s, u"language"_s, u"speaker"_s, u"startTime"_s, u"text"_s},
                                {u"endTime"_s, u"id"_s, u"language"_s, u"startTime"_s, u"text"_s, u"translation"_s}}));
        QVERIFY2(text.contains("\n    {\n"), text.constData()); // pretty-printed
        const QString log = FileLogger::shared().readLog();
        for (const TranscriptSegment &each : appended)
            QVERIFY2(log.contains(u"[INFO] Appended segment "_s + Conventions::uuidString(each.id) + u" to "_s + path),
                     qPrintable(log));
        QVERIFY(unreadableCopies(m_folder).isEmpty());
    }

    // The file holds the transcript in time order, whatever order the texts come in; those that
    // begin together stay in the order they came. A file that an earlier version kept in the
    // order its texts came is put in time order by the next write.
    void theTranscriptIsKeptInTimeOrder()
    {
        const TranscriptSegment first = segment(u"first"_s, 1);
        const TranscriptSegment early = segment(u"early"_s, 9);
        const TranscriptSegment alsoEarly = segment(u"also early"_s, 9);
        const TranscriptSegment late = segment(u"late"_s, 41);
        writeFile(m_folder + u"/transcript.json"_s, QJsonDocument(QJsonArray{late.toJson(), early.toJson()}).toJson());
        MeetingTranscriptStore::appendSegment(alsoEarly, m_folder);
        MeetingTranscriptStore::appendSegment(first, m_folder);
        QCOMPARE(MeetingTranscriptStore::loadSegments(m_folder),
                 (QList<TranscriptSegment>{first, early, alsoEarly, late}));

        MeetingTranscriptStore::saveTranscript({late, alsoEarly, first, early}, m_folder);
        QCOMPARE(MeetingTranscriptStore::loadSegments(m_folder),
                 (QList<TranscriptSegment>{first, alsoEarly, early, late}));
    }

    void loadingReadsNullOptionalsAsAbsent()
    {
        QCOMPARE(MeetingTranscriptStore::loadSegments(m_folder), QList<TranscriptSegment>());
        writeFile(m_folder + u"/transcript.json"_s,
                  R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","startTime":1,"endTime":2.5,"text":"Hi",)"
                  R"("language":"en","translation":null,"speaker":null}])");
        const QList<TranscriptSegment> segments = MeetingTranscriptStore::loadSegments(m_folder);
        QCOMPARE(segments.size(), 1);
        QCOMPARE(segments[0].translation, std::nullopt);
        QCOMPARE(segments[0].speaker, std::nullopt);
        QCOMPARE(segments[0].endTime, 2.5);
    }

    void unreadableTranscriptIsMovedAsideNotOverwritten_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty with isFolder: a folder of that name
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("text that is not JSON") << QByteArray("[{\"id\": \"cut off by a full disk") << false;
        QTest::newRow("an empty file") << QByteArray() << false;
        QTest::newRow("an object instead of a list") << QByteArray("{\"segments\": []}") << false;
        QTest::newRow("a segment without its text")
            << QByteArray(R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","startTime":1,"endTime":2,)"
                          R"("language":"en"}])")
            << false;
        QTest::newRow("bytes that are not text") << QByteArray("\xff\xfe\x00\x01", 4) << false;
        QTest::newRow("a folder in its place") << QByteArray() << true;
    }

    void unreadableTranscriptIsMovedAsideNotOverwritten()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, isFolder);
        const QString path = m_folder + u"/transcript.json"_s;
        if (isFolder) {
            QVERIFY(QDir().mkpath(path));
            writeFile(path + u"/inside"_s, "kept");
        } else {
            writeFile(path, content);
        }

        const TranscriptSegment next = segment(u"After the damage"_s);
        MeetingTranscriptStore::appendSegment(next, m_folder); // not reported as a failure
        QCOMPARE(MeetingTranscriptStore::loadSegments(m_folder), QList<TranscriptSegment>{next});

        const QStringList copies = unreadableCopies(m_folder);
        QCOMPARE(copies.size(), 1);
        QVERIFY2(QRegularExpression(uR"(^transcript\.json\.unreadable-\d{4}-\d\d-\d\d-\d{6}$)"_s)
                     .match(copies[0])
                     .hasMatch(),
                 qPrintable(copies[0]));
        const QString kept = m_folder + u"/"_s + copies[0];
        if (isFolder)
            QCOMPARE(readFile(kept + u"/inside"_s), QByteArray("kept"));
        else
            QCOMPARE(readFile(kept), content);
        const QString log = FileLogger::shared().readLog();
        QVERIFY2(log.contains(u"[ERROR] Could not read "_s + path) && log.contains(u"moved it to "_s + kept),
                 qPrintable(log));
    }

    void earlierUnreadableCopiesAreNeverReplaced()
    {
        const QString path = m_folder + u"/transcript.json"_s;
        writeFile(path, "first damage");
        MeetingTranscriptStore::appendSegment(segment(u"one"_s), m_folder);
        writeFile(path, "second damage"); // most likely within the same second
        const TranscriptSegment two = segment(u"two"_s);
        MeetingTranscriptStore::appendSegment(two, m_folder);

        QCOMPARE(MeetingTranscriptStore::loadSegments(m_folder), QList<TranscriptSegment>{two});
        QList<QByteArray> contents;
        for (const QString &copy : unreadableCopies(m_folder))
            contents << readFile(m_folder + u"/"_s + copy);
        std::sort(contents.begin(), contents.end());
        QCOMPARE(contents, (QList<QByteArray>{"first damage", "second damage"}));
    }

    void failedAppendsLeaveTheDiskAsItWas()
    {
        const QString path = m_folder + u"/transcript.json"_s;
        MeetingTranscriptStore::appendSegment(segment(u"kept"_s), m_folder);
        const QByteArray before = readFile(path);

        TranscriptSegment broken = segment(u"broken clock"_s);
        broken.endTime = std::numeric_limits<double>::infinity();
        QVERIFY_THROWS_EXCEPTION(EncodingError, MeetingTranscriptStore::appendSegment(broken, m_folder));
        QCOMPARE(readFile(path), before);

        // The folder removed during the meeting: the append fails and nothing re-creates it.
        QVERIFY(QDir(m_folder).removeRecursively());
        QVERIFY_THROWS_EXCEPTION(FileWriteError, MeetingTranscriptStore::appendSegment(segment(u"lost"_s), m_folder));
        QVERIFY(!QFileInfo::exists(m_folder));
    }

    void summaryIsSavedAsJsonAndMarkdown()
    {
        MeetingSummary summary{u"Weekly"_s, meetingStart,      754.8,          {u"Ship it"_s},
                               {},          {u"Mike: plan"_s}, u"[00:00] Hi"_s};
        writeFile(m_folder + u"/summary.md"_s, "an older text that is replaced");
        MeetingTranscriptStore::saveSummary(summary, m_folder);

        const QString jsonPath = m_folder + u"/summary.json"_s;
        const QByteArray json = readFile(jsonPath);
        QCOMPARE(keyOrderInFile(json), (QList<QStringList>{{u"actionItems"_s, u"date"_s, u"decisions"_s, u"duration"_s,
                                                            u"fullTranscript"_s, u"keyPoints"_s, u"title"_s}}));
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        QCOMPARE(object.value(u"date"_s).toString(), u"2025-03-04T03:35:00Z"_s); // the same instant in UTC
        const MeetingSummary read = MeetingSummary::fromJson(object);
        QCOMPARE(read.date, summary.date);
        QCOMPARE(read.actionItems, summary.actionItems);
        QCOMPARE(QString::fromUtf8(readFile(m_folder + u"/summary.md"_s)),
                 MeetingTranscriptStore::generateMarkdown(summary));
        const QString log = FileLogger::shared().readLog();
        QVERIFY(log.contains(u"[INFO] Saved summary JSON to "_s + jsonPath + u"\n"_s));
        QVERIFY(log.contains(u"[INFO] Saved summary Markdown to "_s + m_folder + u"/summary.md\n"_s));
    }

    void summaryStopsAtTheFirstFailure()
    {
        const MeetingSummary summary{u"T"_s, meetingStart, 1, {}, {}, {}, u""_s};
        QVERIFY(QDir().mkpath(m_folder + u"/summary.md"_s)); // the Markdown file cannot take its place
        QVERIFY_THROWS_EXCEPTION(FileWriteError, MeetingTranscriptStore::saveSummary(summary, m_folder));
        QVERIFY(QFileInfo(m_folder + u"/summary.json"_s).isFile());

        QVERIFY(QDir(m_folder).removeRecursively());
        QVERIFY_THROWS_EXCEPTION(FileWriteError, MeetingTranscriptStore::saveSummary(summary, m_folder));
        QVERIFY(!QFileInfo::exists(m_folder));
    }

    void markdownOfTheMinutes()
    {
        const MeetingSummary summary{
            u"Q3 *Review*"_s, meetingStart, 754.8, {u"Ship it"_s}, {}, {u"Mike: plan"_s}, u"[00:00] Hi\n[00:04] Bye"_s};
        QCOMPARE(MeetingTranscriptStore::generateMarkdown(summary),
                 u"# Q3 *Review*\n\n2025-03-04 09:05 | 12m 34s\n\n## Key Points\n\n- Ship it\n\n## Decisions\n\n\n"
                 "## Action Items\n\n- [ ] Mike: plan\n\n## Full Transcript\n\n[00:00] Hi\n[00:04] Bye\n"_s);
        const MeetingSummary empty{u"Meeting"_s, meetingStart, 0, {}, {}, {}, QString()};
        QCOMPARE(MeetingTranscriptStore::generateMarkdown(empty),
                 u"# Meeting\n\n2025-03-04 09:05 | 0m 0s\n\n## Key Points\n\n\n## Decisions\n\n\n## Action Items\n\n\n"
                 "## Full Transcript\n\n\n"_s);
    }

    void markdownDuration_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("expected");
        QTest::newRow("under a second is 0s") << 0.4 << u"0m 0s"_s;
        QTest::newRow("seconds are truncated") << 59.9 << u"0m 59s"_s;
        QTest::newRow("one minute and a second") << 61.0 << u"1m 1s"_s;
        QTest::newRow("hours stay minutes") << 3725.0 << u"62m 5s"_s;
        QTest::newRow("a value that is no number") << std::numeric_limits<double>::quiet_NaN() << u"0m 0s"_s;
    }

    void markdownDuration()
    {
        QFETCH(double, duration);
        QFETCH(QString, expected);
        const MeetingSummary summary{u"T"_s, meetingStart, duration, {}, {}, {}, QString()};
        QCOMPARE(MeetingTranscriptStore::generateMarkdown(summary).split(u'\n').value(2),
                 u"2025-03-04 09:05 | "_s + expected);
    }

    void renameAddsTheCleanedTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");                        // after the stamp and one blank
        const QString family = u"👨‍👩‍👧‍👦"_s;        // one character of 25 bytes
        const QString accented = u"e"_s + QString(10, QChar(0x0301)); // one character of 21 bytes
        QTest::newRow("colons and slashes become dashes") << u"Q3 Review: Budget/Plan"_s << u"Q3 Review- Budget-Plan"_s;
        QTest::newRow("an empty title leaves the blank") << QString() << QString();
        QTest::newRow("blanks stay as they are") << u"   "_s << u"   "_s;
        QTest::newRow("80 characters keep their first 50")
            << u"0123456789"_s.repeated(8) << u"0123456789"_s.repeated(5);
        QTest::newRow("50 emoji stay whole") << u"😀"_s.repeated(50) << u"😀"_s.repeated(50);
        QTest::newRow("60 emoji keep 50") << u"😀"_s.repeated(60) << u"😀"_s.repeated(50);
        QTest::newRow("control characters and NUL become dashes")
            << u"a"_s + QChar(0) + u"b\nc\td\u007Fe\u0085f\u001Bg"_s << u"a-b-c-d-e-f-g"_s;
        QTest::newRow("parent references cannot leave the folder") << u"../../etc/passwd"_s << u"..-..-etc-passwd"_s;
        QTest::newRow("a name past 255 bytes ends before the character that does not fit")
            << family.repeated(50) << family.repeated(9);
        QTest::newRow("combining marks stay with their letter") << accented.repeated(50) << accented.repeated(11);
    }

    void renameAddsTheCleanedTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        MeetingTranscriptStore::appendSegment(segment(u"moves along"_s), m_folder);

        const QString renamed = MeetingTranscriptStore::renameMeetingDirectory(m_folder, title);
        QCOMPARE(renamed, m_root + u"/"_s + stampName + u" "_s + expected);
        QVERIFY(QFile::encodeName(QFileInfo(renamed).fileName()).size() <= 255);
        QVERIFY(!QFileInfo::exists(m_folder));
        QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(renamed).fileName()});
        QCOMPARE(MeetingTranscriptStore::loadSegments(renamed).size(), 1);
        QVERIFY(
            FileLogger::shared().readLog().contains(u"[INFO] Renamed meeting directory to: "_s + renamed + u"\n"_s));
    }

    void renameNeverReplacesWhatIsThere_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a folder with files") << u"folder"_s;
        QTest::newRow("an empty folder") << u"empty"_s;
        QTest::newRow("a file") << u"file"_s;
        QTest::newRow("a link to nowhere") << u"link"_s;
    }

    void renameNeverReplacesWhatIsThere()
    {
        QFETCH(QString, what);
        MeetingTranscriptStore::appendSegment(segment(u"stays"_s), m_folder);
        const QString target = m_folder + u" Weekly"_s;
        if (what == u"folder"_s) {
            QVERIFY(QDir().mkpath(target));
            writeFile(target + u"/transcript.json"_s, "[]");
        } else if (what == u"empty"_s) {
            QVERIFY(QDir().mkpath(target));
        } else if (what == u"file"_s) {
            writeFile(target, "someone's notes");
        } else {
            QVERIFY(QFile::link(m_root + u"/nowhere"_s, target));
        }

        try {
            MeetingTranscriptStore::renameMeetingDirectory(m_folder, u"Weekly"_s);
            QFAIL("renamed onto something that exists");
        } catch (const FileWriteError &error) {
            QVERIFY2(error.errorDescription().contains(u"already exists"_s), qPrintable(error.errorDescription()));
        }
        QCOMPARE(MeetingTranscriptStore::loadSegments(m_folder).size(), 1);
        const QFileInfo blocker(target);
        if (what == u"folder"_s)
            QCOMPARE(readFile(target + u"/transcript.json"_s), QByteArray("[]"));
        else if (what == u"empty"_s)
            QVERIFY(blocker.isDir() && QDir(target).isEmpty());
        else if (what == u"file"_s)
            QCOMPARE(readFile(target), QByteArray("someone's notes"));
        else
            QCOMPARE(blocker.symLinkTarget(), m_root + u"/nowhere"_s);
        QVERIFY(!FileLogger::shared().readLog().contains(u"Renamed meeting directory"_s));
    }

    void renameOfAMissingFolderFails()
    {
        QVERIFY(QDir(m_folder).removeRecursively());
        QVERIFY_THROWS_EXCEPTION(FileWriteError, MeetingTranscriptStore::renameMeetingDirectory(m_folder, u"T"_s));
        QVERIFY(QDir(m_root).isEmpty());
    }

    void twoProcessesAppendingLoseNothing()
    {
        qputenv("MQ_MEETING_DIR", QFile::encodeName(m_folder));
        auto first = std::async(std::launch::async, [] { return runTestChild(u"append-A"_s); });
        auto second = std::async(std::launch::async, [] { return runTestChild(u"append-B"_s); });
        QCOMPARE(first.get(), 0);
        QCOMPARE(second.get(), 0);

        QStringList a;
        QStringList b;
        for (const TranscriptSegment &each : MeetingTranscriptStore::loadSegments(m_folder))
            (each.text.startsWith(u'A') ? a : b) << each.text;
        QStringList expectedA;
        QStringList expectedB;
        for (int i = 0; i < 30; ++i) {
            expectedA << u"A "_s + QString::number(i);
            expectedB << u"B "_s + QString::number(i);
        }
        QCOMPARE(a, expectedA);
        QCOMPARE(b, expectedB);
        QVERIFY(unreadableCopies(m_folder).isEmpty());
    }

    void aCrashAtAnyMomentLeavesAReadableTranscript()
    {
        qputenv("MQ_MEETING_DIR", QFile::encodeName(m_folder));
        qsizetype count = 0;
        for (int run = 0; run < 5; ++run) {
            QCOMPARE(runTestChild(u"crash"_s), -1);
            const QList<TranscriptSegment> segments = MeetingTranscriptStore::loadSegments(m_folder);
            QVERIFY(segments.size() >= count);
            MeetingTranscriptStore::appendSegment(segment(u"after the crash"_s), m_folder);
            count = segments.size() + 1;
        }
        QCOMPARE(MeetingTranscriptStore::loadSegments(m_folder).size(), count);
        QVERIFY(unreadableCopies(m_folder).isEmpty());
    }
};

MQ_TEST_MAIN_WITH_CHILD(TestMeetingTranscriptStore, childMain)
#include "tst_meetingtranscriptstore.moc"
