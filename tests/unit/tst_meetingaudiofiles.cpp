// Where a meeting's audio waits for its transcription, how audio that was not transcribed is
// kept, and what the next start-up does with what a killed meeting left.
#include "RecordedWav.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/RecordingNames.h"
#include "foundation/WavFileWriter.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingTranscriptStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <utime.h>

using namespace Qt::StringLiterals;

namespace {

const QString stamp = u"2025-03-04-090512"_s;

QStringList logLines(const QString &containing)
{
    return FileLogger::shared().readLog().split(u'\n', Qt::SkipEmptyParts).filter(containing);
}

/// A segment file as the recorder writes it: `seconds` of samples, and a header that says so
/// (or, when the recording was killed, what it said when the file was opened).
void writeSegment(const QString &path, double seconds, bool headerCompleted = true, int strayBytes = 0)
{
    WavFileWriter writer(16000);
    QVERIFY(writer.open(path));
    const std::vector<float> samples(size_t(seconds * 16000), 0.25f);
    QVERIFY(writer.write(samples.data(), qsizetype(samples.size())));
    if (headerCompleted) {
        QVERIFY(writer.finish());
    } else {
        // A kill: the header of the opened file, the samples, maybe part of one more.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(0);
        file.write(WavFileWriter::header(16000, 0));
        file.seek(file.size());
        file.write(QByteArray(strayBytes, '\x01'));
    }
}

QString workFolderOf(const QString &name)
{
    return MeetingAudioFiles::workFolder(MeetingTranscriptStore::meetingsRoot() + u"/"_s + name);
}

} // namespace

class TestMeetingAudioFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        FileLogger::shared().clearLog();
        QDir(MeetingTranscriptStore::meetingsRoot()).removeRecursively();
        QDir(QFileInfo(workFolderOf(stamp)).absolutePath()).removeRecursively();
        QDir().mkpath(MeetingTranscriptStore::meetingsRoot());
    }

    void keptAudioNeverReplacesAnother()
    {
        const QString meeting = MeetingTranscriptStore::meetingsRoot() + u"/"_s + stamp;
        QVERIFY(QDir().mkpath(meeting));
        QStringList kept;
        for (int i = 0; i < 2; ++i) {
            const QString file = QDir::temp().filePath(u"segment-%1.wav"_s.arg(i));
            writeSegment(file, 0.5);
            kept << MeetingAudioFiles::keep(file, meeting, 3725.2, 3770.9);
            QVERIFY(!QFileInfo::exists(file));
        }
        QCOMPARE(kept, (QStringList{u"audio/01h02m05s-01h02m50s.wav"_s, u"audio/01h02m05s-01h02m50s-2.wav"_s}));
        QCOMPARE(QFile::permissions(meeting + u"/"_s + kept[1]) & 0x0077, QFile::Permissions());

        // A meeting folder that cannot be written: the file stays where it was.
        const QString file = QDir::temp().filePath(u"segment-3.wav"_s);
        writeSegment(file, 0.5);
        QFile blocker(meeting + u"/blocked"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY_THROWS_EXCEPTION(std::exception, MeetingAudioFiles::keep(file, meeting + u"/blocked"_s, 0, 1));
        QVERIFY(QFileInfo::exists(file));
        QFile::remove(file);
    }

    void whatAKilledMeetingLeftGoesIntoItsFolder()
    {
        // The meeting got its minutes' title before it was killed with audio still waiting.
        const QString meeting = MeetingTranscriptStore::meetingsRoot() + u"/"_s + stamp + u" Budget review"_s;
        QVERIFY(QDir().mkpath(meeting));
        const QString work = workFolderOf(stamp);
        QVERIFY(MeetingAudioFiles::createWorkFolder(work));
        writeSegment(work + u"/"_s + RecordingNames::meetingSegment(45), 2);
        // The segment being written when the kill came: its header still says nothing is in it.
        writeSegment(work + u"/"_s + RecordingNames::meetingSegment(90), 1.5, false, 3);
        // Opened right after the one before finished: no sound in it.
        writeSegment(work + u"/"_s + RecordingNames::meetingSegment(91.5), 0, false);
        // Named like a segment, but no recording.
        const QString strange = work + u"/"_s + RecordingNames::meetingSegment(1);
        QFile notes(strange);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("notes");
        notes.close();
        // A meeting whose folder is gone: one of its name is made again.
        const QString orphan = u"2025-03-05-101010"_s;
        QVERIFY(MeetingAudioFiles::createWorkFolder(workFolderOf(orphan)));
        writeSegment(workFolderOf(orphan) + u"/"_s + RecordingNames::meetingSegment(0), 1);

        QCOMPARE(MeetingAudioFiles::recoverLeftovers(), 3);

        QCOMPARE(QDir(meeting + u"/audio"_s).entryList(QDir::Files),
                 (QStringList{u"00h00m45s-00h00m47s.wav"_s, u"00h01m30s-00h01m31s.wav"_s}));
        const RecordedWav whole = RecordedWav::read(meeting + u"/audio/00h00m45s-00h00m47s.wav"_s);
        QVERIFY2(whole.valid, qPrintable(whole.problem));
        QCOMPARE(whole.seconds(), 2.0);
        // The header of the killed one says what it holds now; the stray bytes are gone.
        const RecordedWav repaired = RecordedWav::read(meeting + u"/audio/00h01m30s-00h01m31s.wav"_s);
        QVERIFY2(repaired.valid, qPrintable(repaired.problem));
        QCOMPARE(repaired.seconds(), 1.5);

        // The transcript says what is missing and where it is.
        const QList<TranscriptSegment> transcript = MeetingTranscriptStore::loadSegments(meeting);
        QCOMPARE(transcript.size(), 2);
        QCOMPARE(transcript[0].text, u"Not transcribed (00:45–00:47): the app stopped before this audio was "
                                     u"transcribed — the audio is kept in audio/00h00m45s-00h00m47s.wav"_s);
        QCOMPARE(transcript[1].gap->audioFile, u"audio/00h01m30s-00h01m31s.wav"_s);
        QCOMPARE((QList<double>{transcript[1].startTime, transcript[1].endTime}), (QList<double>{90, 91.5}));

        // What is not ours stays, and so does its folder; nothing else is left.
        QCOMPARE(QDir(work).entryList(QDir::Files), QStringList{QFileInfo(strange).fileName()});
        QVERIFY(!QFileInfo::exists(workFolderOf(orphan)));
        QVERIFY(QFileInfo::exists(MeetingTranscriptStore::meetingsRoot() + u"/"_s + orphan +
                                  u"/audio/00h00m00s-00h00m01s.wav"_s));
        QCOMPARE(logLines(u"[INFO] [MeetingSessionManager] Moved 2 recording(s) that a meeting which did not end had "
                          u"not transcribed into "_s +
                          meeting)
                     .size(),
                 1);
        QCOMPARE(logLines(u"[INFO] [MeetingSessionManager] Removed 1 segment file(s) without sound"_s).size(), 1);
        QCOMPARE(logLines(u"[ERROR] [MeetingSessionManager] Left "_s + strange + u" where it is"_s).size(), 1);

        // Nothing left to do the next time.
        QCOMPARE(MeetingAudioFiles::recoverLeftovers(), 0);
        QFile::remove(strange);
    }

    void meetingRecordingsInTheTemporaryFolderGoToTheirMeeting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept"); // in the meeting folder
        QTest::addColumn<double>("start");
        // The recorder writes there when a meeting's work folder cannot be made.
        QTest::newRow("a segment of the recorder, with its start")
            << RecordingNames::meetingSegment(90) << u"audio/00h01m30s-00h01m31s.wav"_s << 90.0;
        // Without a start in the name, it follows what the transcript holds.
        QTest::newRow("an earlier version's upload")
            << u"transcribe_0A1B2C3D-0000-4000-8000-000000000001.wav"_s << u"audio/00h00m12s-00h00m13s.wav"_s << 12.0;
    }

    void meetingRecordingsInTheTemporaryFolderGoToTheirMeeting()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        QFETCH(double, start);
        const QString earlier = MeetingTranscriptStore::meetingsRoot() + u"/2025-03-04-080000"_s;
        const QString later = MeetingTranscriptStore::meetingsRoot() + u"/2025-03-04-100000 Standup"_s;
        QVERIFY(QDir().mkpath(earlier));
        QVERIFY(QDir().mkpath(later));
        MeetingTranscriptStore::appendSegment(TranscriptSegment(3, 12, u"Words."_s, std::nullopt, u"en"_s, u"A"_s),
                                              earlier);
        const QString file = QDir::temp().filePath(name);
        writeSegment(file, 1, false);
        // Last written during the earlier meeting.
        const QDateTime written = QDateTime(QDate(2025, 3, 4), QTime(9, 30));
        utimbuf times{written.toSecsSinceEpoch(), written.toSecsSinceEpoch()};
        QCOMPARE(::utime(QFile::encodeName(file).constData(), &times), 0);

        QCOMPARE(MeetingAudioFiles::recoverLeftovers(), 1);
        QVERIFY(!QFileInfo::exists(file));
        const RecordedWav repaired = RecordedWav::read(earlier + u"/"_s + kept);
        QVERIFY2(repaired.valid, qPrintable(repaired.problem));
        QCOMPARE(repaired.seconds(), 1.0);
        const QList<TranscriptSegment> transcript = MeetingTranscriptStore::loadSegments(earlier);
        QCOMPARE(transcript.size(), 2);
        QCOMPARE(transcript[1].gap->audioFile, kept);
        QCOMPARE((QList<double>{transcript[1].startTime, transcript[1].endTime}), (QList<double>{start, start + 1}));
        QCOMPARE(
            logLines(u"Moved 1 recording(s) that a meeting which did not end had not transcribed into "_s + earlier)
                .size(),
            1);
        QCOMPARE(MeetingAudioFiles::recoverLeftovers(), 0);
    }

    // The temporary folder is everyone's: of what is there only the recordings the app itself
    // named (its prefix, the upper-case UUID it writes) and wrote are taken, and only the user's.
    void onlyTheAppsOwnFilesAreTakenFromTheTemporaryFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content"); // "recording", "stereo WAV" or "text"
        QTest::addColumn<bool>("taken");
        const QString uuid = u"0A1B2C3D-0000-4000-8000-000000000002"_s;
        QTest::newRow("a segment of ours") << u"meeting_segment_"_s + uuid + u".wav"_s << u"recording"_s << true;
        QTest::newRow("an upload of ours") << u"transcribe_"_s + uuid + u".wav"_s << u"recording"_s << true;
        QTest::newRow("another program's name without a UUID")
            << u"transcribe_interview.wav"_s << u"recording"_s << false;
        QTest::newRow("a lower-case UUID, which the app never writes")
            << u"transcribe_"_s + uuid.toLower() + u".wav"_s << u"recording"_s << false;
        QTest::newRow("our prefix and UUID with more after it")
            << u"transcribe_"_s + uuid + u"_draft.wav"_s << u"recording"_s << false;
        QTest::newRow("our name on another program's WAV (stereo, 44.1 kHz)")
            << u"transcribe_"_s + uuid + u".wav"_s << u"stereo WAV"_s << false;
        QTest::newRow("our name on a file that is no WAV")
            << u"meeting_segment_"_s + uuid + u".wav"_s << u"text"_s << false;
    }

    void onlyTheAppsOwnFilesAreTakenFromTheTemporaryFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(bool, taken);
        const QString meeting = MeetingTranscriptStore::meetingsRoot() + u"/2025-03-04-080000"_s;
        QVERIFY(QDir().mkpath(meeting));
        const QString file = QDir::temp().filePath(name);
        const auto remove = qScopeGuard([file] { QFile::remove(file); });
        if (content == u"recording"_s) {
            writeSegment(file, 0.5);
        } else {
            QFile other(file);
            QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
            if (content == u"stereo WAV"_s) {
                QByteArray header = WavFileWriter::header(44100, 8);
                header[22] = 2; // channels
                other.write(header + QByteArray(8, '\0'));
            } else {
                other.write(QByteArray("RIFF notes of another program, long enough to fill a header"));
            }
        }
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        QCOMPARE(MeetingAudioFiles::recoverLeftovers(), taken ? 1 : 0);

        QCOMPARE(QFileInfo::exists(file), !taken);
        const QList<TranscriptSegment> gaps = MeetingTranscriptStore::loadSegments(meeting);
        QCOMPARE(gaps.size(), taken ? 1 : 0);
        QFile after(taken ? meeting + u"/"_s + gaps[0].gap->audioFile.value_or(QString()) : file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
        if (!taken)
            QVERIFY(logLines(name).isEmpty());
    }
};

MQ_TEST_MAIN(TestMeetingAudioFiles)
#include "tst_meetingaudiofiles.moc"
