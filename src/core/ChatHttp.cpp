#include "core/ChatHttp.h"

#include "core/LLMStructurer.h"
#include "core/NetworkAccess.h"
#include "core/DecodingError.h"
#include "core/NetworkError.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct DeleteLater
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply) {
            reply->abort();
            reply->deleteLater();
        }
    }
};

// Connection and proxy failures; higher codes describe an HTTP status that did arrive.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

} // namespace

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

QCoro::Task<Reply> post(QUrl url, QList<QPair<QByteArray, QByteArray>> headers, QByteArray body,
                        std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(NetworkAccess::manager().post(request, body));
    const bool finished = co_await qCoro(reply.get()).waitForFinished(timeout);
    if (!finished)
        throw NetworkError(QNetworkReply::TimeoutError, u"The request timed out."_s);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (isTransportError(error) || (!status.isValid() && error != QNetworkReply::NoError))
        throw NetworkError(error, reply->errorString());
    if (!status.isValid())
        throw LLMStructurer::LLMError::invalidResponse();
    co_return Reply{status.toInt(), reply->readAll()};
}

QString errorMessage(const QByteArray &body)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    if (decoder.hasError())
        return u"Unknown error"_s;
    return text;
}

} // namespace ChatHttp
