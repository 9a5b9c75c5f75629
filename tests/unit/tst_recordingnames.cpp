// The names the app gives its recordings: every name each recorder writes is the app's own to
// the code that finds recordings again, and nothing else is.
#include "AwaitTask.h"
#include "TestMain.h"

#include "dictation/AudioRecorder.h"
#include "foundation/RecordingNames.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingTranscriptStore.h"
#include "meeting/StreamingAudioRecorder.h"
#include "platform/Backends.h"
#include "platform/fake/FakeAudioCapture.h"
#include "platform/fake/FakeMeetingAudioCapture.h"
#include "platform/fake/FakeMonotonicClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = RecordingNames::Kind;

Q_DECLARE_METATYPE(RecordingNames::Kind)

namespace {

const QString uuid = u"0A1B2C3D-0000-4000-8000-0000000000EF"_s;

QString describe(const std::optional<RecordingNames::Recognised> &name)
{
    if (!name)
        return u"not ours"_s;
    const QString kind = name->kind == Kind::dictation        ? u"dictation"_s
                         : name->kind == Kind::meetingSegment ? u"meeting segment"_s
                                                              : u"earlier meeting audio"_s;
    return name->startTime ? kind + u" from "_s + QString::number(*name->startTime, 'g', 12) : kind;
}

} // namespace

class TestRecordingNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesAreRecognised_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("recognised");
        QTest::newRow("a dictation's") << RecordingNames::dictation() << u"dictation"_s;
        QTest::newRow("a meeting segment's, with its start")
            << RecordingNames::meetingSegment(0) << u"meeting segment from 0"_s;
        QTest::newRow("a later segment's, to the millisecond")
            << RecordingNames::meetingSegment(2705.0126) << u"meeting segment from 2705.013"_s;
        QTest::newRow("a segment's after a clock that went wrong")
            << RecordingNames::meetingSegment(-3) << u"meeting segment from 0"_s;
        QTest::newRow("an earlier version's segment")
            << u"meeting_segment_"_s + uuid + u".wav"_s << u"earlier meeting audio"_s;
        QTest::newRow("an earlier version's upload")
            << u"transcribe_"_s + uuid + u".wav"_s << u"earlier meeting audio"_s;
        QTest::newRow("another program's name without a UUID") << u"transcribe_interview.wav"_s << u"not ours"_s;
        QTest::newRow("a lower-case UUID, which the app never writes")
            << u"murmelquill_"_s + uuid.toLower() + u".wav"_s << u"not ours"_s;
        QTest::newRow("our prefix and UUID with more after it")
            << u"meeting_segment_000001000_"_s + uuid + u"_draft.wav"_s << u"not ours"_s;
        QTest::newRow("another kind of file") << u"murmelquill_"_s + uuid + u".txt"_s << u"not ours"_s;
    }

    void namesAreRecognised()
    {
        QFETCH(QString, name);
        QFETCH(QString, recognised);
        QCOMPARE(describe(RecordingNames::recognise(name)), recognised);
        // The wildcards a folder is listed with find it too.
        if (const std::optional<RecordingNames::Recognised> ours = RecordingNames::recognise(name))
            QVERIFY(QDir::match(RecordingNames::wildcards(ours->kind), name));
    }

    void theDictationsRecorderWritesItsOwnName()
    {
        AudioRecorder recorder(std::make_unique<FakeAudioCapture>());
        const QString path = recorder.startRecording();
        recorder.stopRecording();
        QCOMPARE(describe(RecordingNames::recognise(QFileInfo(path).fileName())), u"dictation"_s);
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        // Left by a run that did not end, it is found and removed at the next start.
        QCOMPARE(AudioRecorder::removeLeftoverRecordings(), 1);
        QVERIFY(!QFileInfo::exists(path));
    }

    void theMeetingRecordersSegmentsAreFoundWhereverItWrote_data()
    {
        QTest::addColumn<bool>("workFolder");
        QTest::newRow("in the meeting's work folder") << true;
        QTest::newRow("in the temporary folder, when no work folder could be made") << false;
    }

    // A meeting killed while it recorded: its segment files are found at the next start, with
    // their times, and kept in its folder with a gap entry each.
    void theMeetingRecordersSegmentsAreFoundWhereverItWrote()
    {
        QFETCH(bool, workFolder);
        QDir(MeetingTranscriptStore::meetingsRoot()).removeRecursively();
        const QDateTime began = QDateTime::currentDateTime().addSecs(-60);
        const QString meeting = MeetingTranscriptStore::createMeetingDirectory(began);
        const QString work = MeetingAudioFiles::workFolder(meeting);
        if (workFolder)
            QVERIFY(MeetingAudioFiles::createWorkFolder(work));

        auto capture = std::make_shared<FakeMeetingAudioCapture::Controls>();
        auto clock = std::make_shared<FakeMonotonicClock>();
        Backends::install({.clock = clock});
        const QString folder = workFolder ? work : QDir::tempPath();
        QString name;
        QByteArray killed;
        {
            StreamingAudioRecorder recorder(std::make_unique<FakeMeetingAudioCapture>(capture));
            recorder.setSegmentFolder(workFolder ? work : QString());
            QStringList handedOn;
            recorder.setOnSegmentReady([&handedOn](const StreamingAudioRecorder::FinishedSegment &segment) {
                handedOn << describe(RecordingNames::recognise(QFileInfo(segment.path).fileName()));
                QFile::remove(segment.path);
            });
            awaitTask(recorder.startRecording(AudioSource::microphone()));
            QVERIFY(capture->play(FakeMeetingAudioCapture::Controls::tone(10)));
            QCoreApplication::sendPostedEvents();
            clock->advance(12s);
            QVERIFY(capture->play(FakeMeetingAudioCapture::Controls::tone(4)));
            QCoreApplication::sendPostedEvents();
            QCOMPARE(handedOn, QStringList{u"meeting segment from 0"_s});
            // The segment being written when the app is killed, as the kill leaves it.
            const QStringList open =
                QDir(folder).entryList(RecordingNames::wildcards(Kind::meetingSegment), QDir::Files);
            QCOMPARE(open.size(), 1);
            name = open[0];
            QFile file(QDir(folder).filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            killed = file.readAll();
            recorder.stopRecording();
        }
        Backends::reset();
        const std::optional<RecordingNames::Recognised> recognised = RecordingNames::recognise(name);
        QVERIFY(recognised && recognised->kind == Kind::meetingSegment);
        QCOMPARE(recognised->startTime, std::optional(12.0));
        QFile left(QDir(folder).filePath(name));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write(killed);
        left.close();
        const double start = *recognised->startTime;

        QCOMPARE(MeetingAudioFiles::recoverLeftovers(), 1);
        const QList<TranscriptSegment> transcript = MeetingTranscriptStore::loadSegments(meeting);
        QCOMPARE(transcript.size(), 1);
        QVERIFY(transcript[0].gap);
        QCOMPARE(transcript[0].startTime, start);
        QVERIFY2(transcript[0].endTime > start, qPrintable(QString::number(transcript[0].endTime)));
        QVERIFY(QFileInfo::exists(meeting + u"/"_s + transcript[0].gap->audioFile.value_or(QString())));
        QCOMPARE(QDir(folder).entryList(RecordingNames::wildcards(Kind::meetingSegment), QDir::Files), QStringList());
    }
};

MQ_TEST_MAIN(TestRecordingNames)
#include "tst_recordingnames.moc"
