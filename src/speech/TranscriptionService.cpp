#include "speech/TranscriptionService.h"

#include "foundation/DecodingError.h"
#include "speech/SpeechModels.h"
#include "speech/TranscriptionRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace TranscriptionService {

namespace {

QJsonObject parseObject(const QByteArray &json, const QString &what)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(u"the reply is not valid JSON ("_s + error.errorString() + u")."_s);
    if (!document.isObject())
        throw DecodingError(what + u" is not a JSON object."_s);
    return document.object();
}

QJsonValue required(const QJsonObject &object, const QString &key, const QString &what)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError(u"the key \""_s + key + u"\" is missing from "_s + what + u"."_s);
    if (it->isNull())
        throw DecodingError(u"the key \""_s + key + u"\" of "_s + what + u" is null."_s);
    return *it;
}

QString requiredString(const QJsonObject &object, const QString &key, const QString &what)
{
    const QJsonValue value = required(object, key, what);
    if (!value.isString())
        throw DecodingError(u"the key \""_s + key + u"\" of "_s + what + u" is not a string."_s);
    return value.toString();
}

double requiredNumber(const QJsonObject &object, const QString &key, const QString &what)
{
    const QJsonValue value = required(object, key, what);
    if (!value.isDouble())
        throw DecodingError(u"the key \""_s + key + u"\" of "_s + what + u" is not a number."_s);
    return value.toDouble();
}

} // namespace

WhisperResponse WhisperResponse::decode(const QByteArray &json)
{
    const QString what = u"the reply"_s;
    return {requiredString(parseObject(json, what), u"text"_s, what)};
}

QJsonObject DiarizedSegment::toJson() const
{
    return {{u"speaker"_s, speaker}, {u"text"_s, text}, {u"start"_s, start}, {u"end"_s, end}};
}

DiarizedSegment DiarizedSegment::fromJson(const QJsonValue &value)
{
    const QString what = u"a segment"_s;
    if (!value.isObject())
        throw DecodingError(what + u" is not a JSON object."_s);
    const QJsonObject object = value.toObject();
    DiarizedSegment segment;
    segment.speaker = requiredString(object, u"speaker"_s, what);
    segment.text = requiredString(object, u"text"_s, what);
    segment.start = requiredNumber(object, u"start"_s, what);
    segment.end = requiredNumber(object, u"end"_s, what);
    return segment;
}

QJsonObject DiarizedResponse::toJson() const
{
    QJsonArray array;
    for (const DiarizedSegment &segment : segments)
        array.append(segment.toJson());
    return {{u"text"_s, text}, {u"segments"_s, array}};
}

DiarizedResponse DiarizedResponse::decode(const QByteArray &json)
{
    const QString what = u"the reply"_s;
    const QJsonObject object = parseObject(json, what);
    DiarizedResponse response;
    response.text = requiredString(object, u"text"_s, what);
    const QJsonValue segments = required(object, u"segments"_s, what);
    if (!segments.isArray())
        throw DecodingError(u"the key \"segments\" of the reply is not an array."_s);
    for (const QJsonValue &segment : segments.toArray())
        response.segments.append(DiarizedSegment::fromJson(segment));
    return response;
}

QCoro::Task<QString> transcribe(QString filePath, QString apiKey, QString language)
{
    QList<TranscriptionRequest::Field> fields{{u"model"_s, SpeechModels::transcription()},
                                              {u"response_format"_s, u"json"_s}};
    if (language != u"auto"_s)
        fields.append({u"language"_s, TranscriptionRequest::whisperLanguage(language)});
    const QByteArray body = co_await TranscriptionRequest::send(filePath, apiKey, fields, 60s);
    co_return WhisperResponse::decode(body).text;
}

QCoro::Task<QList<DiarizedSegment>> transcribeWithDiarization(QString filePath, QString apiKey)
{
    // The speaker-labelling model refuses "prompt"; the meeting's name hints go to the minutes.
    const QList<TranscriptionRequest::Field> fields{{u"model"_s, SpeechModels::diarization()},
                                                    {u"response_format"_s, u"diarized_json"_s},
                                                    {u"language"_s, u"en"_s},
                                                    {u"chunking_strategy"_s, u"auto"_s}};
    const QByteArray body = co_await TranscriptionRequest::send(filePath, apiKey, fields, 120s);
    co_return DiarizedResponse::decode(body).segments;
}

} // namespace TranscriptionService
