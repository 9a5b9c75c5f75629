#pragma once

#include "meeting/BatchSegmentTranscriber.h"
#include "models/MeetingSummary.h"
#include "models/TranscriptSegment.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

/// Audio of meetings that was not transcribed and is kept in their folders, each recording named
/// by a gap entry of the transcript: where it is, in the meeting just ended or in any meeting
/// folder (after a restart, a crash or a new meeting), and sending it again, as its segment was
/// sent, so that what comes back takes the gap's place. A recording is removed only once the
/// transcript file holds its text. Part of MeetingSessionManager; main thread.
class KeptAudio : public QObject
{
    Q_OBJECT
public:
    /// A meeting folder that holds kept audio.
    struct Meeting
    {
        QString directory;
        /// Recordings whose audio is kept.
        int recordings = 0;
        /// When it began (by its folder's name), and its title when the minutes gave it one.
        std::optional<QDateTime> date;
        QString title;
    };

    /// What a meeting folder holds, to send its kept audio again.
    struct Opened
    {
        QList<TranscriptSegment> segments;
        std::optional<MeetingSummary> summary;
        std::optional<QDateTime> startDate;
        /// Seconds of recorded time: the minutes', else the end of the transcript.
        double duration = 0;
    };

    /// Writes the transcript whole; whether the file holds it.
    using Save = std::function<bool(const QList<TranscriptSegment> &segments)>;

    /// Sends through the meeting's batch transcriber, which outlives it.
    explicit KeptAudio(BatchSegmentTranscriber &batch, QObject *parent = nullptr);

    /// The meeting folders under the meetings root that hold kept audio, the newest first.
    static QList<Meeting> find();
    /// Reads the meeting in `directory`, its transcript in time order; minutes that cannot be read
    /// are left out (they are made again). Throws when its transcript cannot be read.
    static Opened open(const QString &directory);
    /// The gap entries of `segments` whose audio is kept (in `directory`), in time order.
    static QList<TranscriptSegment> gaps(const QList<TranscriptSegment> &segments, const QString &directory);

    /// Sends the audio of each kept gap of `segments` (a transcript in time order, as open() and
    /// the meeting keep it) again, in time order. After each, the transcript with the text in the
    /// gap's place, in time order (or the gap with its new reason), goes out as changed() and to
    /// `save`; the audio goes once `save` says the text is on disk.
    /// Returns how many were transcribed; nothing more happens once drop() was called.
    QCoro::Task<int> transcribe(QList<TranscriptSegment> segments, QString directory, Save save);
    /// A transcription still running changes nothing more (a reset); the gaps and their audio stay
    /// on disk as they are.
    void drop();

Q_SIGNALS:
    /// The transcript after one recording was sent again.
    void changed(const QList<TranscriptSegment> &segments);
    /// The recording in `file` failed and is tried again after a wait.
    void retrying(const QString &file, const QString &message);
    /// The recording in `file` is through.
    void finished(const QString &file);
    /// A recording was not transcribed again; what a person may read about it.
    void notTranscribed(const QString &message);

private:
    BatchSegmentTranscriber &m_batch;
    /// Moved on by drop().
    quint64 m_run = 0;
};
