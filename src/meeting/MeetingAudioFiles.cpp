#include "meeting/MeetingAudioFiles.h"

#include "foundation/AppFolders.h"
#include "foundation/FileLogger.h"
#include "foundation/FileWriteError.h"
#include "foundation/RecordingNames.h"
#include "foundation/WavFileWriter.h"
#include "meeting/MeetingTranscriptStore.h"
#include "models/AudioBuffer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString tag = u"[MeetingSessionManager] "_s;
constexpr QFile::Permissions userOnly = QFile::ReadOwner | QFile::WriteOwner;

/// $XDG_STATE_HOME/Murmelquill/meeting-audio, beside the log.
QString workRoot()
{
    return AppFolders::state() + u"/meeting-audio"_s;
}

qint64 wholeSeconds(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? qint64(std::min(seconds, 1e9)) : 0;
}

/// "00h02m15s": sorts by time in a file list.
QString fileTime(double seconds)
{
    const qint64 total = wholeSeconds(seconds);
    return QString::asprintf("%02lldh%02lldm%02llds", total / 3600, total / 60 % 60, total % 60);
}

bool ownedByUser(const QFileInfo &info)
{
    return info.ownerId() == ::getuid();
}

/// The meeting folder a work folder belongs to: by its name, or renamed after its minutes; a new
/// one of that name when it is gone.
QString meetingFolderFor(const QString &name)
{
    const QDir root(MeetingTranscriptStore::meetingsRoot());
    if (root.exists(name))
        return root.filePath(name);
    const QStringList renamed = root.entryList({name + u" *"_s}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (!renamed.isEmpty())
        return root.filePath(renamed.first());
    QDir().mkpath(root.filePath(name));
    return root.filePath(name);
}

/// Moves one recording the app left, beginning at `start`, into `meeting` with a gap entry.
/// Repairs what a kill cut short; removes one that holds no sound. Whether it was moved.
enum class Recovered { moved, empty, failed };
Recovered recoverRecording(const QFileInfo &file, const QString &meeting, std::optional<double> start)
{
    const std::optional<double> length = MeetingAudioFiles::repairHeader(file.absoluteFilePath());
    if (!length) {
        Log::error(tag + u"Left "_s + file.absoluteFilePath() + u" where it is: it is no recording of ours"_s);
        return Recovered::failed;
    }
    if (*length <= 0) {
        // A segment file the recorder had just opened: a header and no sound.
        QFile::remove(file.absoluteFilePath());
        return Recovered::empty;
    }
    try {
        // Without a start in its name, it follows what the meeting's transcript holds.
        double from = 0;
        if (start) {
            from = *start;
        } else {
            for (const TranscriptSegment &segment : MeetingTranscriptStore::loadSegments(meeting))
                from = std::max(from, segment.endTime);
        }
        const QString kept = MeetingAudioFiles::keep(file.absoluteFilePath(), meeting, from, from + *length);
        MeetingTranscriptStore::appendSegment(
            MeetingAudioFiles::gapEntry(from, from + *length, u"the app stopped before this audio was transcribed"_s,
                                        kept),
            meeting);
        return Recovered::moved;
    } catch (const std::exception &error) {
        Log::error(tag + u"Could not move "_s + file.absoluteFilePath() + u" into "_s + meeting + u": "_s +
                   QString::fromUtf8(error.what()));
        return Recovered::failed;
    }
}

void logRecovered(int moved, int empty, const QString &meeting)
{
    if (moved > 0)
        Log::info(
            tag +
            u"Moved %1 recording(s) that a meeting which did not end had not transcribed into %2"_s.arg(moved).arg(
                meeting));
    if (empty > 0)
        Log::info(tag + u"Removed %1 segment file(s) without sound that a meeting which did not end left"_s.arg(empty));
}

/// Moves what one work folder holds into the meeting folder; the count moved.
int recoverFolder(const QFileInfo &work)
{
    const QString meeting = meetingFolderFor(work.fileName());
    QDir folder(work.absoluteFilePath());
    int moved = 0;
    int empty = 0;
    for (const QFileInfo &file : folder.entryInfoList(RecordingNames::wildcards(RecordingNames::Kind::meetingSegment),
                                                      QDir::Files, QDir::Name)) {
        const std::optional<RecordingNames::Recognised> name = RecordingNames::recognise(file.fileName());
        if (!name || name->kind != RecordingNames::Kind::meetingSegment) {
            Log::error(tag + u"Left "_s + file.absoluteFilePath() + u" where it is: it is no recording of ours"_s);
            continue;
        }
        switch (recoverRecording(file, meeting, name->startTime)) {
        case Recovered::moved:
            ++moved;
            break;
        case Recovered::empty:
            ++empty;
            break;
        case Recovered::failed:
            break;
        }
    }
    logRecovered(moved, empty, meeting);
    MeetingAudioFiles::removeWorkFolderIfEmpty(work.absoluteFilePath());
    return moved;
}

/// A meeting recording the app left in the temporary folder, which other programs share: its
/// name is one the app gives (RecordingNames), the file is the user's, and it begins with the
/// recorder's header. Anything else there is someone else's.
std::optional<RecordingNames::Recognised> recordingOfOurs(const QFileInfo &file)
{
    const std::optional<RecordingNames::Recognised> name = RecordingNames::recognise(file.fileName());
    if (!name || name->kind == RecordingNames::Kind::dictation || !ownedByUser(file))
        return std::nullopt;
    QFile recording(file.absoluteFilePath());
    if (!recording.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The sizes in the header vary; the format (32-bit float, mono, 16 kHz) does not.
    const QByteArray head = recording.read(WavFileWriter::headerSize);
    const QByteArray ours = WavFileWriter::header(AudioBuffer::sampleRate, 0);
    if (head.size() != ours.size() || !head.startsWith("RIFF") || head.mid(8, 32) != ours.mid(8, 32))
        return std::nullopt;
    return name;
}

/// Meeting recordings in the temporary folder (where the recorder writes when a meeting's work
/// folder cannot be made, and where earlier versions wrote): they name no meeting, so they go
/// to the latest meeting that had begun when they were last written.
int recoverFromTemporaryFolder()
{
    const QDir temporary(QDir::tempPath());
    const QFileInfoList files =
        temporary.entryInfoList(RecordingNames::wildcards(RecordingNames::Kind::earlierMeetingAudio),
                                QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    const QDir root(MeetingTranscriptStore::meetingsRoot());
    int moved = 0;
    for (const QFileInfo &file : files) {
        const std::optional<RecordingNames::Recognised> name = recordingOfOurs(file);
        if (!name)
            continue;
        const QString stamp = MeetingTranscriptStore::folderName(file.lastModified());
        QString meeting;
        for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (folder.left(17) <= stamp)
                meeting = root.filePath(folder);
        }
        if (meeting.isEmpty()) {
            meeting = root.filePath(stamp);
            QDir().mkpath(meeting);
        }
        const Recovered recovered = recoverRecording(file, meeting, name->startTime);
        if (recovered == Recovered::moved)
            ++moved;
        logRecovered(recovered == Recovered::moved ? 1 : 0, recovered == Recovered::empty ? 1 : 0, meeting);
    }
    return moved;
}

} // namespace

namespace MeetingAudioFiles {

QString clockText(double seconds)
{
    const qint64 total = wholeSeconds(seconds);
    return QString::asprintf("%02lld:%02lld", total / 60, total % 60);
}

QString workFolder(const QString &meetingDirectory)
{
    return workRoot() + u"/"_s + QFileInfo(QDir::cleanPath(meetingDirectory)).fileName();
}

bool createWorkFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // The recording is the meeting's sound: nobody else's to read.
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void removeWorkFolderIfEmpty(const QString &folder)
{
    // Only a work folder: a recording that fell back to the temporary folder leaves that alone.
    if (!folder.isEmpty() && QFileInfo(folder).absolutePath() == workRoot())
        QDir().rmdir(folder); // fails, as it should, while anything is in it
}

std::optional<double> repairHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return std::nullopt;
    const QByteArray head = file.read(WavFileWriter::headerSize);
    if (head.size() < WavFileWriter::headerSize || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE" ||
        head.mid(36, 4) != "data")
        return std::nullopt;
    // Whole float samples only: a write cut short leaves part of the last one.
    const qint64 available = std::min<qint64>(file.size() - WavFileWriter::headerSize, 0xFFFFFFF0LL) & ~qint64(3);
    const auto dataBytes = quint32(std::max<qint64>(available, 0));
    if (file.size() != WavFileWriter::headerSize + dataBytes ||
        qFromLittleEndian<quint32>(head.constData() + 40) != dataBytes) {
        if (!file.resize(WavFileWriter::headerSize + dataBytes) || !file.seek(0) ||
            file.write(WavFileWriter::header(AudioBuffer::sampleRate, dataBytes)) != WavFileWriter::headerSize)
            return std::nullopt;
    }
    return double(dataBytes / sizeof(float)) / AudioBuffer::sampleRate;
}

QString keep(const QString &file, const QString &meetingDirectory, double startTime, double endTime)
{
    const QString folder = meetingDirectory + u"/audio"_s;
    // Audio kept before (and transcribed again in vain) stays under its name.
    const QFileInfo kept(file);
    if (kept.exists() && kept.absolutePath() == QFileInfo(folder).absoluteFilePath())
        return u"audio/"_s + kept.fileName();
    if (!QDir().mkpath(folder))
        throw FileWriteError(FileWriteError::Operation::createFolder, folder, u"the folder cannot be made"_s);
    const QString base = fileTime(startTime) + u"-"_s + fileTime(endTime);
    for (int n = 1; n <= 100; ++n) {
        const QString name = (n == 1 ? base : base + u"-"_s + QString::number(n)) + u".wav"_s;
        const QString target = folder + u"/"_s + name;
        if (QFileInfo::exists(target))
            continue;
        QFile source(file);
        if (!source.rename(target))
            throw FileWriteError(FileWriteError::Operation::move, file, source.errorString());
        QFile::setPermissions(target, userOnly);
        return u"audio/"_s + name;
    }
    throw FileWriteError(FileWriteError::Operation::move, file, u"too many recordings of that time"_s);
}

TranscriptSegment gapEntry(double startTime, double endTime, const QString &reason,
                           const std::optional<QString> &audioFile)
{
    QString text = u"Not transcribed (%1–%2): %3"_s.arg(clockText(startTime), clockText(endTime), reason);
    text += audioFile ? u" — the audio is kept in "_s + *audioFile : u" — no audio was kept"_s;
    TranscriptSegment entry(startTime, endTime, text, std::nullopt, u"en"_s, std::nullopt);
    entry.gap = TranscriptSegment::Gap{reason, audioFile};
    return entry;
}

int recoverLeftovers()
{
    int moved = recoverFromTemporaryFolder();
    const QDir root(workRoot());
    for (const QFileInfo &work : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (ownedByUser(work))
            moved += recoverFolder(work);
    }
    return moved;
}

} // namespace MeetingAudioFiles
