#include "models/TranscriptSegment.h"

#include "foundation/DecodingError.h"
#include "models/Conventions.h"
#include "models/StrictJson.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TranscriptSegment::TranscriptSegment(double startTime, double endTime, QString text, std::optional<QString> translation,
                                     QString language, std::optional<QString> speaker)
    : TranscriptSegment(QUuid::createUuid(), startTime, endTime, std::move(text), std::move(translation),
                        std::move(language), std::move(speaker))
{
}

TranscriptSegment::TranscriptSegment(QUuid id, double startTime, double endTime, QString text,
                                     std::optional<QString> translation, QString language,
                                     std::optional<QString> speaker)
    : id(id), startTime(startTime), endTime(endTime), text(std::move(text)), translation(std::move(translation)),
      language(std::move(language)), speaker(std::move(speaker))
{
}

QJsonObject TranscriptSegment::toJson() const
{
    QJsonObject object{
        {u"id"_s, Conventions::uuidString(id)},
        {u"startTime"_s, StrictJson::finiteNumber(startTime, u"startTime"_s)},
        {u"endTime"_s, StrictJson::finiteNumber(endTime, u"endTime"_s)},
        {u"text"_s, text},
        {u"language"_s, language},
    };
    if (translation)
        object.insert(u"translation"_s, *translation);
    if (speaker)
        object.insert(u"speaker"_s, *speaker);
    if (gap) {
        QJsonObject gapObject{{u"reason"_s, gap->reason}};
        if (gap->audioFile)
            gapObject.insert(u"audioFile"_s, *gap->audioFile);
        object.insert(u"gap"_s, gapObject);
    }
    return object;
}

TranscriptSegment TranscriptSegment::fromJson(const QJsonValue &value)
{
    const QJsonObject object = StrictJson::object(value);
    const std::optional<QUuid> id = Conventions::readUuid(StrictJson::requiredString(object, u"id"_s));
    if (!id)
        throw DecodingError(u"\u201Cid\u201D is not a UUID"_s);
    TranscriptSegment segment(
        *id, StrictJson::requiredNumber(object, u"startTime"_s), StrictJson::requiredNumber(object, u"endTime"_s),
        StrictJson::requiredString(object, u"text"_s), StrictJson::optionalString(object, u"translation"_s),
        StrictJson::requiredString(object, u"language"_s), StrictJson::optionalString(object, u"speaker"_s));
    const QJsonValue gap = object.value(u"gap"_s);
    if (!gap.isUndefined() && !gap.isNull()) {
        const QJsonObject gapObject = StrictJson::object(gap);
        segment.gap = Gap{StrictJson::requiredString(gapObject, u"reason"_s),
                          StrictJson::optionalString(gapObject, u"audioFile"_s)};
    }
    return segment;
}

qsizetype TranscriptSegment::insertInTimeOrder(QList<TranscriptSegment> &segments, const TranscriptSegment &segment)
{
    const auto later =
        std::upper_bound(segments.cbegin(), segments.cend(), segment.startTime,
                         [](double startTime, const TranscriptSegment &each) { return startTime < each.startTime; });
    const qsizetype at = later - segments.cbegin();
    segments.insert(at, segment);
    return at;
}

void TranscriptSegment::sortByTime(QList<TranscriptSegment> &segments)
{
    std::stable_sort(segments.begin(), segments.end(),
                     [](const TranscriptSegment &a, const TranscriptSegment &b) { return a.startTime < b.startTime; });
}
