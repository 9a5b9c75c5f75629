#include "polish/ChatHttp.h"

#include "foundation/FileLogger.h"
#include "foundation/ModelRefusal.h"
#include "foundation/ServiceRequest.h"
#include "polish/LLMError.h"
#include "polish/QuickAnswer.h"

#include <QJsonDocument>

#include <QNetworkRequest>

using namespace Qt::StringLiterals;

namespace ChatHttp {

std::optional<QUrl> parseUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return std::nullopt;
    return url;
}

QCoro::Task<QString> post(QUrl url, QList<QPair<QByteArray, QByteArray>> headers, QJsonObject request,
                          ProviderType service, std::chrono::milliseconds timeout, QString model, Decoder decode)
{
    QNetworkRequest networkRequest(url);
    for (const auto &[name, value] : headers)
        networkRequest.setRawHeader(name, value);

    // Each refusal takes one member away for good, so this ends.
    for (;;) {
        QJsonObject body = request;
        const QJsonObject quick = QuickAnswer::parameters(service, model);
        for (auto member = quick.begin(); member != quick.end(); ++member)
            body.insert(member.key(), member.value());

        const ServiceRequest::Reply reply =
            co_await ServiceRequest::post(networkRequest, QJsonDocument(body).toJson(QJsonDocument::Compact), timeout);
        if (!reply.status)
            throw LLMError::invalidResponse();
        if (*reply.status == 200)
            co_return decode(reply.body);
        const std::optional<QString> refused = ModelRefusal::refusedParameter(*reply.status, reply.body, quick.keys());
        if (!refused)
            throw LLMError::fromReply(model, *reply.status, reply.body);
        QuickAnswer::rememberRefusal(service, model, *refused);
        Log::info(u"[ChatService] The model \""_s + model + u"\" does not take \""_s + *refused +
                  u"\"; asking again without it"_s);
    }
}

} // namespace ChatHttp
