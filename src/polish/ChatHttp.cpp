#include "polish/ChatHttp.h"

#include "foundation/ServiceRequest.h"
#include "polish/LLMError.h"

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

QCoro::Task<QString> post(QUrl url, QList<QPair<QByteArray, QByteArray>> headers, QByteArray body,
                          std::chrono::milliseconds timeout, QString model, Decoder decode)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    const ServiceRequest::Reply reply = co_await ServiceRequest::post(request, std::move(body), timeout);
    if (!reply.status)
        throw LLMError::invalidResponse();
    if (*reply.status != 200)
        throw LLMError::fromReply(model, *reply.status, reply.body);
    co_return decode(reply.body);
}

} // namespace ChatHttp
