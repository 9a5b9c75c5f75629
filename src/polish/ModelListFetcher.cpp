#include "polish/ModelListFetcher.h"

#include "foundation/DecodingError.h"
#include "foundation/ServiceRequest.h"
#include "foundation/UserFacingError.h"
#include "models/StrictJson.h"
#include "polish/ChatHttp.h"
#include "polish/LLMError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QJsonObject parseObject(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodingError(u"The model list is not valid JSON: "_s + parseError.errorString());
    if (!document.isObject())
        throw DecodingError(u"The model list is not a JSON object"_s);
    return document.object();
}

std::optional<QString> shutdownDate(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // Seconds beyond some 30 000 years are no date (and would not convert to an integer).
    if (value.isDouble() && std::abs(value.toDouble()) < 1e12)
        return QDateTime::fromSecsSinceEpoch(qint64(value.toDouble()), Qt::UTC).date().toString(Qt::ISODate);
    if (value.isString()) {
        const QString text = value.toString();
        if (const QDate date = QDate::fromString(text.left(10), Qt::ISODate); date.isValid())
            return date.toString(Qt::ISODate);
    }
    // Announced, in a form that is not a date.
    return QString();
}

bool isChatModel(const QString &id)
{
    const bool family = id.startsWith(u"gpt-"_s) || id.startsWith(u"chatgpt-"_s) ||
                        (id.size() > 1 && id.at(0) == u'o' && id.at(1).isDigit());
    if (!family)
        return false;
    // Models of these kinds do not answer chat completions with text.
    static const QStringList otherKinds{u"transcribe"_s, u"tts"_s,       u"realtime"_s, u"audio"_s,
                                        u"image"_s,      u"embedding"_s, u"instruct"_s};
    return std::none_of(otherKinds.cbegin(), otherKinds.cend(),
                        [&id](const QString &kind) { return id.contains(kind); });
}

bool isTranscriptionModel(const QString &id)
{
    return (id.contains(u"transcribe"_s) && !id.contains(u"diarize"_s)) || id.startsWith(u"whisper-"_s);
}

} // namespace

QCoro::Task<QList<OfferedModel>> ModelListFetcher::serviceModels(ProviderType provider, QString apiKey,
                                                                 std::chrono::milliseconds timeout)
{
    const std::optional<QUrl> url = ProviderTypes::modelListUrl(provider);
    // The key goes to a web address only.
    if (!url || !ChatHttp::parseUrl(url->toString()))
        throw LLMError::invalidResponse();
    QNetworkRequest request(*url);
    const ChatFormat format = ProviderTypes::format(provider);
    if (format == ChatFormat::claude) {
        request.setRawHeader("x-api-key", apiKey.toUtf8());
        request.setRawHeader("anthropic-version", "2023-06-01");
    } else {
        request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    }

    const ServiceRequest::Reply reply = co_await ServiceRequest::get(request, timeout);
    if (!reply.status)
        throw LLMError::invalidResponse();
    if (*reply.status != 200)
        throw LLMError::apiError(*reply.status, ServiceRequest::errorMessage(reply.body));
    QList<OfferedModel> models = decodeModelList(reply.body);
    // Claude lists its newest first; the others in no useful order.
    if (format != ChatFormat::claude)
        std::sort(models.begin(), models.end(),
                  [](const OfferedModel &a, const OfferedModel &b) { return a.id < b.id; });
    co_return models;
}

QCoro::Task<QStringList> ModelListFetcher::ollamaModels(QUrl tagsUrl, std::chrono::milliseconds timeout)
{
    const ServiceRequest::Reply reply = co_await ServiceRequest::get(QNetworkRequest(tagsUrl), timeout);
    co_return decodeOllamaTags(reply.body);
}

QCoro::Task<ModelListFetcher::OllamaListing> ModelListFetcher::listOllamaModels(QString endpoint,
                                                                                std::chrono::milliseconds timeout)
{
    OllamaListing listing;
    const std::optional<QUrl> url = ollamaTagsUrl(endpoint);
    if (!url)
        co_return listing;
    listing.asked = true;
    try {
        listing.models = co_await ollamaModels(*url, timeout);
    } catch (const DecodingError &) {
        listing.failure = u"The server's reply is not a model list."_s;
    } catch (const std::exception &error) {
        listing.failure = UserFacingError::describe(error);
    }
    co_return listing;
}

std::optional<QUrl> ModelListFetcher::ollamaTagsUrl(const QString &endpoint)
{
    const QUrl url(endpoint.trimmed() + u"/api/tags"_s, QUrl::StrictMode);
    // Only a web address can be an Ollama server; anything else (a file, a bare word) ends here.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s))
        return std::nullopt;
    return url;
}

QList<OfferedModel> ModelListFetcher::suitedTo(ModelPurpose purpose, ProviderType provider,
                                               const QList<OfferedModel> &models)
{
    if (provider != ProviderType::openai)
        return purpose == ModelPurpose::chat ? models : QList<OfferedModel>();
    QList<OfferedModel> suited;
    for (const OfferedModel &model : models) {
        bool fits = false;
        switch (purpose) {
        case ModelPurpose::chat:
            fits = isChatModel(model.id);
            break;
        case ModelPurpose::transcription:
        case ModelPurpose::liveTranscription:
            fits = isTranscriptionModel(model.id);
            break;
        case ModelPurpose::diarization:
            fits = model.id.contains(u"diarize"_s);
            break;
        }
        if (fits)
            suited.append(model);
    }
    return suited;
}

QList<OfferedModel> ModelListFetcher::decodeModelList(const QByteArray &body)
{
    QList<OfferedModel> models;
    for (const QJsonValue &entry : StrictJson::requiredArray(parseObject(body), u"data"_s)) {
        const QJsonObject object = StrictJson::object(entry);
        models.append({StrictJson::requiredString(object, u"id"_s), shutdownDate(object.value(u"shutdown_date"_s))});
    }
    return models;
}

QStringList ModelListFetcher::decodeOllamaTags(const QByteArray &body)
{
    QStringList names;
    for (const QJsonValue &model : StrictJson::requiredArray(parseObject(body), u"models"_s))
        names.append(StrictJson::requiredString(StrictJson::object(model), u"name"_s));
    return names;
}
