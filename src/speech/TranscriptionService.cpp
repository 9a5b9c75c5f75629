#include "speech/TranscriptionService.h"

#include "models/StrictJson.h"
#include "speech/SpeechModels.h"
#include "speech/TranscriptionRequest.h"

#include <QJsonArray>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace TranscriptionService {

namespace {

const QString theReply = u"the reply"_s;
const QString aSegment = u"a segment"_s;

} // namespace

WhisperResponse WhisperResponse::decode(const QByteArray &json)
{
    return {StrictJson::requiredString(StrictJson::parseObject(json, theReply), u"text"_s, theReply)};
}

QJsonObject DiarizedSegment::toJson() const
{
    return {{u"speaker"_s, speaker}, {u"text"_s, text}, {u"start"_s, start}, {u"end"_s, end}};
}

DiarizedSegment DiarizedSegment::fromJson(const QJsonValue &value)
{
    const QJsonObject object = StrictJson::object(value, aSegment);
    DiarizedSegment segment;
    segment.speaker = StrictJson::requiredString(object, u"speaker"_s, aSegment);
    segment.text = StrictJson::requiredString(object, u"text"_s, aSegment);
    segment.start = StrictJson::requiredNumber(object, u"start"_s, aSegment);
    segment.end = StrictJson::requiredNumber(object, u"end"_s, aSegment);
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
    const QJsonObject object = StrictJson::parseObject(json, theReply);
    DiarizedResponse response;
    response.text = StrictJson::requiredString(object, u"text"_s, theReply);
    for (const QJsonValue &segment : StrictJson::requiredArray(object, u"segments"_s, theReply))
        response.segments.append(DiarizedSegment::fromJson(segment));
    return response;
}

QCoro::Task<QString> transcribe(QString filePath, QString apiKey, QString language, std::optional<QString> prompt,
                                const RequestAbort *abort)
{
    const QString model = SpeechModels::transcription();
    QList<TranscriptionRequest::Field> fields{{u"model"_s, model}, {u"response_format"_s, u"json"_s}};
    // A model that takes a list ignores a single "language".
    if (language != u"auto"_s)
        fields.append({SpeechModels::traits(model).languageList ? u"languages[]"_s : u"language"_s,
                       TranscriptionRequest::whisperLanguage(language)});
    if (prompt && !prompt->isEmpty())
        fields.append({u"prompt"_s, *prompt});
    const QByteArray body = co_await TranscriptionRequest::send(filePath, apiKey, fields, 60s, abort);
    co_return WhisperResponse::decode(body).text;
}

QCoro::Task<QList<DiarizedSegment>> transcribeWithDiarization(QString filePath, QString apiKey,
                                                              const RequestAbort *abort)
{
    // The speaker-labelling model refuses "prompt"; the meeting's name hints go to the minutes.
    const QList<TranscriptionRequest::Field> fields{{u"model"_s, SpeechModels::diarization()},
                                                    {u"response_format"_s, u"diarized_json"_s},
                                                    {u"language"_s, u"en"_s},
                                                    {u"chunking_strategy"_s, u"auto"_s}};
    const QByteArray body = co_await TranscriptionRequest::send(filePath, apiKey, fields, 120s, abort);
    co_return DiarizedResponse::decode(body).segments;
}

} // namespace TranscriptionService
