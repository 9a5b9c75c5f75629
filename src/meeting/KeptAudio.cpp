#include "meeting/KeptAudio.h"

#include "foundation/FileLogger.h"
#include "foundation/UserFacingError.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingTranscriptStore.h"
#include "meeting/TranscriptCoverage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

const QString tag = u"[MeetingSessionManager] "_s;

QString oneDecimal(double seconds)
{
    return QString::asprintf("%.1f", seconds);
}

/// `segments` with the gap `gapId` replaced by `transcribed`, each placed in time order.
QList<TranscriptSegment> replaceGap(QList<TranscriptSegment> segments, const QUuid &gapId,
                                    const QList<TranscriptSegment> &transcribed)
{
    segments.removeIf([&gapId](const TranscriptSegment &each) { return each.id == gapId; });
    for (const TranscriptSegment &segment : transcribed)
        TranscriptSegment::insertInTimeOrder(segments, segment);
    return segments;
}

} // namespace

KeptAudio::KeptAudio(BatchSegmentTranscriber &batch, QObject *parent) : QObject(parent), m_batch(batch) {}

QList<TranscriptSegment> KeptAudio::gaps(const QList<TranscriptSegment> &segments, const QString &directory)
{
    QList<TranscriptSegment> kept;
    std::copy_if(segments.cbegin(), segments.cend(), std::back_inserter(kept),
                 [&directory](const TranscriptSegment &each) {
                     return BatchSegmentTranscriber::keptAudio(each, directory).has_value();
                 });
    TranscriptSegment::sortByTime(kept);
    return kept;
}

QList<KeptAudio::Meeting> KeptAudio::find()
{
    QList<Meeting> meetings;
    const QDir root(MeetingTranscriptStore::meetingsRoot());
    // Names begin with the start time: the newest last.
    QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::reverse(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        const QString directory = root.filePath(name);
        // Only a folder with recordings in it needs its transcript read.
        if (QDir(directory + u"/audio"_s).isEmpty(QDir::Files))
            continue;
        QList<TranscriptSegment> segments;
        try {
            segments = MeetingTranscriptStore::loadSegments(directory);
        } catch (const std::exception &error) {
            Log::error(tag + u"Could not read the transcript of "_s + directory + u": "_s +
                       UserFacingError::describe(error));
            continue;
        }
        const qsizetype recordings = gaps(segments, directory).size();
        if (recordings == 0)
            continue;
        const std::optional<QDateTime> date = MeetingTranscriptStore::folderDate(directory);
        meetings.append({directory, int(recordings), date, date ? name.mid(18) : name});
    }
    return meetings;
}

KeptAudio::Opened KeptAudio::open(const QString &directory)
{
    Opened opened;
    opened.segments = MeetingTranscriptStore::loadSegments(directory);
    // An earlier version kept them in the order they came.
    TranscriptSegment::sortByTime(opened.segments);
    try {
        opened.summary = MeetingTranscriptStore::loadSummary(directory);
    } catch (const std::exception &error) {
        Log::error(tag + u"Could not read the minutes of "_s + directory + u": "_s + UserFacingError::describe(error));
    }
    opened.startDate = MeetingTranscriptStore::folderDate(directory);
    for (const TranscriptSegment &segment : std::as_const(opened.segments))
        opened.duration = std::max(opened.duration, segment.endTime);
    if (opened.summary)
        opened.duration = opened.summary->duration;
    return opened;
}

void KeptAudio::drop()
{
    ++m_run;
}

QCoro::Task<int> KeptAudio::transcribe(QList<TranscriptSegment> segments, QString directory, Save save)
{
    const QList<TranscriptSegment> kept = gaps(segments, directory);
    const quint64 run = m_run;
    const QPointer<KeptAudio> self(this);
    Log::info(tag + u"Transcribing again "_s + QString::number(kept.size()) + u" recording(s) of "_s + directory);
    int transcribed = 0;
    for (const TranscriptSegment &gap : kept) {
        const std::optional<QString> file = BatchSegmentTranscriber::keptAudio(gap, directory);
        if (!file)
            continue;
        const auto onRetry = [self, run, file = *file](const QString &message) {
            if (self && run == self->m_run)
                Q_EMIT self->retrying(file, message);
        };
        QCoro::Task<BatchSegmentTranscriber::Outcome> request = m_batch.transcribeAgain(gap, *file, directory, onRetry);
        const BatchSegmentTranscriber::Outcome outcome = co_await std::move(request);
        // After a reset the gap and its audio stay as they are on disk.
        if (!self || run != m_run)
            co_return transcribed;
        Q_EMIT finished(*file);
        if (outcome.gap) {
            TranscriptSegment again = *outcome.gap;
            again.id = gap.id;
            std::replace_if(
                segments.begin(), segments.end(), [&gap](const TranscriptSegment &each) { return each.id == gap.id; },
                again);
        } else {
            // What the transcript already holds (the live text beside the gap) is not written
            // twice, as on the first try.
            const QList<TranscriptSegment> lacking = TranscriptCoverage(segments).missing(outcome.segments);
            segments = replaceGap(std::move(segments), gap.id, lacking);
            ++transcribed;
        }
        Q_EMIT changed(segments);
        const bool saved = save(segments);
        if (!self || run != m_run)
            co_return transcribed;
        if (outcome.gap) {
            Q_EMIT notTranscribed(BatchSegmentTranscriber::notTranscribedMessage(*outcome.gap));
            // Nothing answers at all: the others would fare no better, and stay as they are.
            if (m_batch.networkGone() && &gap != &kept.last()) {
                Log::info(tag + u"The network is not answering; the other recordings stay kept"_s);
                break;
            }
        } else if (saved) {
            // Its text is in the file now; until then the gap there still points to the audio.
            QFile::remove(*file);
            MeetingAudioFiles::removeWorkFolderIfEmpty(QFileInfo(*file).absolutePath());
            Log::info(tag + u"Transcribed the audio from "_s + oneDecimal(gap.startTime) + u"s to "_s +
                      oneDecimal(gap.endTime) + u"s again and removed "_s + *file);
        } else {
            Log::error(tag + u"Kept "_s + *file + u": its text could not be saved in the transcript"_s);
        }
    }
    QDir().rmdir(directory + u"/audio"_s); // only when nothing is left in it
    co_return transcribed;
}
