#include "ServiceDoubles.h"

#include "MultipartParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace ServiceDoubles {

namespace {

QByteArray pathOnly(const QByteArray &path)
{
    const qsizetype query = path.indexOf('?');
    return query < 0 ? path : path.left(query);
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject openAIModel(const QString &id, const QString &shutdownDate = {})
{
    QJsonObject model{
        {u"id"_s, id}, {u"object"_s, u"model"_s}, {u"created"_s, 1721172741}, {u"owned_by"_s, u"system"_s}};
    if (!shutdownDate.isEmpty())
        model.insert(u"shutdown_date"_s, shutdownDate);
    return model;
}

MockResponse openAIError(int status, const QString &message, const QString &param, const QString &code)
{
    return MockResponse::json(status, json({{u"error"_s, QJsonObject{{u"message"_s, message},
                                                                     {u"type"_s, u"invalid_request_error"_s},
                                                                     {u"param"_s, param},
                                                                     {u"code"_s, code}}}}));
}

// Seconds of audio in a WAV file: its data chunk over the byte rate of its fmt chunk.
double wavSeconds(const QByteArray &wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF"))
        return 0;
    quint32 byteRate = 0;
    qsizetype pos = 12;
    while (pos + 8 <= wav.size()) {
        const QByteArray id = wav.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + pos + 4);
        if (id == "fmt " && pos + 16 <= wav.size())
            byteRate = qFromLittleEndian<quint32>(wav.constData() + pos + 16);
        if (id == "data")
            return byteRate ? double(std::min<qsizetype>(size, wav.size() - pos - 8)) / byteRate : 0;
        pos += 8 + size + (size & 1);
    }
    return 0;
}

std::optional<MockResponse> modelList(const MockRequest &request)
{
    const QByteArray path = pathOnly(request.path);
    if (path.endsWith("/v1/models") && request.hasHeader("x-api-key")) {
        if (request.header("anthropic-version").isEmpty())
            return MockResponse::json(400, R"({"type":"error","error":{"type":"invalid_request_error",)"
                                           R"("message":"anthropic-version: header is required"}})");
        return MockResponse::json(200, claudeModelList());
    }
    const bool openAI = path.endsWith("/v1/models");
    if (!openAI && !path.endsWith("/models"))
        return std::nullopt;
    if (!request.header("Authorization").startsWith("Bearer ") || request.header("Authorization").size() <= 7)
        return openAIError(401, u"You didn't provide an API key."_s, {}, {});
    return MockResponse::json(200, openAI ? openAIModelList() : deepSeekModelList());
}

std::optional<MockResponse> chatRefusal(const MockRequest &request)
{
    const QByteArray path = pathOnly(request.path);
    const QString model = QJsonDocument::fromJson(request.body).object().value(u"model"_s).toString();
    if (path.endsWith("/v1/messages") && unknownClaudeModels.contains(model))
        return MockResponse::json(
            404,
            json({{u"type"_s, u"error"_s},
                  {u"error"_s, QJsonObject{{u"type"_s, u"not_found_error"_s}, {u"message"_s, u"model: "_s + model}}}}));
    if (path.endsWith("/v1/chat/completions") && shutDownOpenAIModels.contains(model))
        return openAIError(404, u"The model `"_s + model + u"` does not exist or you do not have access to it."_s, {},
                           u"model_not_found"_s);
    return std::nullopt;
}

std::optional<MockResponse> transcriptionRefusal(const MockRequest &request)
{
    if (!pathOnly(request.path).endsWith("/v1/audio/transcriptions"))
        return std::nullopt;
    const MultipartBody body = MultipartParser::parse(request.header("Content-Type"), request.body);
    QString model;
    bool prompt = false;
    bool chunking = false;
    for (const auto &[name, value] : body.fields()) {
        if (name == u"model"_s)
            model = value;
        prompt = prompt || name == u"prompt"_s;
        chunking = chunking || name == u"chunking_strategy"_s;
    }
    if (!model.contains(u"diarize"_s))
        return std::nullopt;
    if (prompt)
        return openAIError(400, u"Unsupported parameter: 'prompt' is not supported with this model."_s, u"prompt"_s,
                           u"unsupported_parameter"_s);
    double seconds = 0;
    for (const MultipartPart &part : body.parts)
        if (part.name == "file")
            seconds = wavSeconds(part.body);
    if (seconds > 30 && !chunking)
        return openAIError(
            400, u"chunking_strategy is required for diarization models when the input is longer than 30 seconds."_s,
            u"chunking_strategy"_s, u"invalid_value"_s);
    return std::nullopt;
}

} // namespace

QByteArray openAIModelList()
{
    const QJsonArray data{
        openAIModel(u"gpt-5.2"_s),
        openAIModel(u"gpt-4.1"_s, u"2027-01-14"_s),
        openAIModel(u"gpt-4.1-mini"_s, u"2027-01-14"_s),
        openAIModel(u"gpt-4o"_s, u"2027-01-14"_s),
        openAIModel(u"gpt-4o-mini"_s, u"2027-01-14"_s),
        openAIModel(u"o4-mini"_s),
        openAIModel(u"gpt-4o-transcribe"_s, u"2027-02-26"_s),
        openAIModel(u"gpt-4o-mini-transcribe"_s, u"2027-02-26"_s),
        openAIModel(u"gpt-4o-transcribe-diarize"_s, u"2027-02-26"_s),
        openAIModel(u"whisper-1"_s, u"2027-02-26"_s),
        openAIModel(u"gpt-transcribe"_s),
        openAIModel(u"gpt-live-transcribe"_s),
        openAIModel(u"gpt-realtime"_s),
        openAIModel(u"gpt-4o-mini-tts"_s),
        openAIModel(u"text-embedding-3-small"_s),
        openAIModel(u"dall-e-3"_s),
    };
    return json({{u"object"_s, u"list"_s}, {u"data"_s, data}});
}

QByteArray claudeModelList()
{
    QJsonArray data;
    for (const auto &[id, name] : {std::pair(u"claude-opus-4-6"_s, u"Claude Opus 4.6"_s),
                                   std::pair(u"claude-sonnet-4-6"_s, u"Claude Sonnet 4.6"_s),
                                   std::pair(u"claude-haiku-4-5-20251001"_s, u"Claude Haiku 4.5"_s)})
        data.append(QJsonObject{{u"type"_s, u"model"_s},
                                {u"id"_s, id},
                                {u"display_name"_s, name},
                                {u"created_at"_s, u"2026-02-05T00:00:00Z"_s}});
    return json({{u"data"_s, data},
                 {u"has_more"_s, false},
                 {u"first_id"_s, u"claude-opus-4-6"_s},
                 {u"last_id"_s, u"claude-haiku-4-5-20251001"_s}});
}

QByteArray deepSeekModelList()
{
    QJsonArray data;
    for (const QString &id : {u"deepseek-reasoner"_s, u"deepseek-chat"_s})
        data.append(QJsonObject{{u"id"_s, id}, {u"object"_s, u"model"_s}, {u"owned_by"_s, u"deepseek"_s}});
    return json({{u"object"_s, u"list"_s}, {u"data"_s, data}});
}

std::optional<MockResponse> answer(const MockRequest &request)
{
    if (request.method == "GET")
        return modelList(request);
    if (request.method != "POST")
        return std::nullopt;
    if (auto refusal = chatRefusal(request))
        return refusal;
    return transcriptionRefusal(request);
}

std::optional<MockHandshake> handshakeRefusal(const MockRequest &handshake)
{
    const qsizetype query = handshake.path.indexOf('?');
    if (!pathOnly(handshake.path).endsWith("/v3/ws"))
        return std::nullopt;
    const QUrlQuery parameters(QString::fromUtf8(query < 0 ? QByteArray() : handshake.path.mid(query + 1)));
    if (!parameters.queryItemValue(u"speech_model"_s).isEmpty())
        return std::nullopt;
    return MockHandshake::reject(400, R"({"error":"Missing required query parameter: speech_model"})");
}

QJsonObject betaShapeError()
{
    return {{u"type"_s, u"error"_s},
            {u"error"_s, QJsonObject{{u"type"_s, u"invalid_request_error"_s},
                                     {u"code"_s, betaShapeReason},
                                     {u"message"_s, u"The Realtime beta API shape has been disabled. Use the GA "
                                                    u"interface: no OpenAI-Beta header, and session.update."_s}}}};
}

bool refusesOnOpen(const MockRequest &handshake)
{
    return pathOnly(handshake.path).endsWith("/v1/realtime") && handshake.hasHeader("OpenAI-Beta");
}

bool refusesFrame(const MockRequest &handshake, const MockFrame &frame)
{
    return pathOnly(handshake.path).endsWith("/v1/realtime") &&
           frame.json().value(u"type"_s).toString() == u"transcription_session.update"_s;
}

} // namespace ServiceDoubles
