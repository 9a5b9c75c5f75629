#pragma once

#include <QJsonObject>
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

    /// Keys equal to the field names, "id" as upper-case UUID text; absent optionals are left
    /// out. Throws EncodingError for a time that is not finite.
    QJsonObject toJson() const;
    /// Needs "id" (a UUID), "startTime", "endTime", "text" and "language" with their types;
    /// "translation" and "speaker" may be missing or null. Other keys are ignored. Throws
    /// DecodingError.
    static TranscriptSegment fromJson(const QJsonValue &value);

    bool operator==(const TranscriptSegment &) const = default;
};
