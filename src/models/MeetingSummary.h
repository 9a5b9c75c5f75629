#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

/// The minutes of one meeting.
struct MeetingSummary
{
    QString title;
    QDateTime date;
    double duration = 0; ///< seconds of recorded time, pauses excluded
    QStringList keyPoints;
    QStringList decisions;
    QStringList actionItems;
    QString fullTranscript;

    /// All seven members under their field names; the date as ISO 8601 text in UTC
    /// ("2025-03-04T08:05:00Z"). Throws EncodingError for an invalid date or a duration that
    /// is not finite.
    QJsonObject toJson() const;
    /// Needs all seven members with their types (a missing or null one fails); other keys are
    /// ignored. Throws DecodingError.
    static MeetingSummary fromJson(const QJsonValue &value);
};
