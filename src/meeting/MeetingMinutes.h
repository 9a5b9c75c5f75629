#pragma once

#include "meeting/ServiceReachability.h"
#include "models/MeetingSummary.h"
#include "models/TranscriptSegment.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

/// The minutes of a meeting that ended: made by the chat service from what was transcribed,
/// or a plain summary (title "Meeting", the transcript, no analysis) when there is no key or
/// that road failed; saved into the meeting's folder, which is then named after their title.
/// Both say, at their place, which stretches were not transcribed and whether their audio is
/// kept. Their date is the meeting's start, whenever they are made. Once the network was found
/// gone, the chat service is asked first whether it answers at all, so that the end of a meeting
/// does not wait out its time-out. What the meeting shows goes out as signals. Part of
/// MeetingSessionManager; main thread.
class MeetingMinutes : public QObject
{
    Q_OBJECT
public:
    struct Meeting
    {
        QList<TranscriptSegment> segments; ///< the transcript, in time order, gap entries included
        double duration = 0;               ///< seconds of recorded time
        std::optional<QDateTime> startDate;
        std::optional<QString> directory;
        /// Minutes made again: the folder's title is replaced, not added to.
        bool remade = false;
    };

    /// Asks `reachability`, which outlives it, whether the network is gone.
    explicit MeetingMinutes(ServiceReachability &reachability, QObject *parent = nullptr);

    /// Makes, saves and names the minutes. Never throws: failures are shown through failed().
    /// Returns once all is published, or once the chat service answered a dropped write.
    QCoro::Task<void> write(Meeting meeting);
    /// A write still waiting for the chat service publishes and saves nothing (a reset).
    void drop();

    /// The summary without the chat service: the texts, and a note for each gap entry.
    static MeetingSummary plainSummary(const QList<TranscriptSegment> &segments, double duration,
                                       const std::optional<QDateTime> &startDate);

Q_SIGNALS:
    /// The minutes to show; a plain summary may follow minutes that could not be saved.
    void summaryMade(const MeetingSummary &summary);
    void directoryRenamed(const QString &directory);
    void failed(const QString &message);

private:
    ServiceReachability &m_reachability;
    /// Moved on by drop().
    quint64 m_write = 0;
};
