#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

/// One transcribed utterance of a meeting. Times are seconds of recorded time since the
/// meeting's start, pauses excluded.
struct TranscriptSegment
{
    /// An empty segment with a new id.
    TranscriptSegment() = default;
    /// A segment with a new id.
    TranscriptSegment(double startTime, double endTime, QString text, std::optional<QString> translation,
                      QString language, std::optional<QString> speaker);
    TranscriptSegment(QUuid id, double startTime, double endTime, QString text, std::optional<QString> translation,
                      QString language, std::optional<QString> speaker);

    QUuid id = QUuid::createUuid();
    double startTime = 0;
    double endTime = 0;
    QString text;
    std::optional<QString> translation;
    QString language;
    std::optional<QString> speaker;

    /// Audio of this time range that was not transcribed: why, and where its audio is kept
    /// (relative to the meeting folder, or absolute; none when none was kept).
    struct Gap
    {
        QString reason;
        std::optional<QString> audioFile;

        bool operator==(const Gap &) const = default;
    };
    /// Set on a gap entry, whose text says the same for a person; the minutes note its stretch.
    std::optional<Gap> gap;

    /// Keys equal to the field names, "id" as upper-case UUID text; absent optionals are left
    /// out; a gap as "gap": {"reason", "audioFile"}. Throws EncodingError for a time that is not
    /// finite.
    QJsonObject toJson() const;
    /// Needs "id" (a UUID), "startTime", "endTime", "text" and "language" with their types;
    /// "translation", "speaker" and "gap" may be missing or null. Other keys are ignored. Throws
    /// DecodingError.
    static TranscriptSegment fromJson(const QJsonValue &value);

    /// A transcript is kept in time order: by start, those that begin together in the order they
    /// came. Puts `segment` into `segments` (in that order) after those that begin no later; where.
    static qsizetype insertInTimeOrder(QList<TranscriptSegment> &segments, const TranscriptSegment &segment);
    /// Puts `segments` into time order.
    static void sortByTime(QList<TranscriptSegment> &segments);

    bool operator==(const TranscriptSegment &) const = default;
};
