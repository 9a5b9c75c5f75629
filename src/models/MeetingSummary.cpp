#include "models/MeetingSummary.h"

#include "foundation/DecodingError.h"
#include "foundation/EncodingError.h"
#include "models/StrictJson.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

QJsonObject MeetingSummary::toJson() const
{
    if (!date.isValid())
        throw EncodingError(u"\u201Cdate\u201D is not a valid date"_s);
    return QJsonObject{
        {u"title"_s, title},
        // Whole seconds: the stored form carries no fraction.
        {u"date"_s, date.toUTC().toString(Qt::ISODate)},
        {u"duration"_s, StrictJson::finiteNumber(duration, u"duration"_s)},
        {u"keyPoints"_s, QJsonArray::fromStringList(keyPoints)},
        {u"decisions"_s, QJsonArray::fromStringList(decisions)},
        {u"actionItems"_s, QJsonArray::fromStringList(actionItems)},
        {u"fullTranscript"_s, fullTranscript},
    };
}

MeetingSummary MeetingSummary::fromJson(const QJsonValue &value)
{
    const QJsonObject object = StrictJson::object(value);
    MeetingSummary summary;
    summary.title = StrictJson::requiredString(object, u"title"_s);
    summary.date = QDateTime::fromString(StrictJson::requiredString(object, u"date"_s), Qt::ISODate);
    if (!summary.date.isValid())
        throw DecodingError(u"\u201Cdate\u201D is not an ISO 8601 date"_s);
    summary.duration = StrictJson::requiredNumber(object, u"duration"_s);
    summary.keyPoints = StrictJson::requiredStringList(object, u"keyPoints"_s);
    summary.decisions = StrictJson::requiredStringList(object, u"decisions"_s);
    summary.actionItems = StrictJson::requiredStringList(object, u"actionItems"_s);
    summary.fullTranscript = StrictJson::requiredString(object, u"fullTranscript"_s);
    return summary;
}
