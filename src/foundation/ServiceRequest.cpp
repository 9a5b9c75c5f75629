#include "foundation/ServiceRequest.h"

#include "foundation/FileReadError.h"
#include "foundation/NetworkAccess.h"
#include "foundation/NetworkError.h"
#include "foundation/OneShotUploadDevice.h"
#include "foundation/RequestAbort.h"
#include "foundation/SecretMask.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct AbortAndDeleteLater
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply) {
            reply->abort();
            reply->deleteLater();
        }
    }
};

// Errors that come from the connection rather than from an HTTP status the server sent.
bool isTransportError(QNetworkReply::NetworkError code)
{
    return (code != QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied) ||
           code == QNetworkReply::ProtocolUnknownError || code == QNetworkReply::ProtocolFailure;
}

} // namespace

namespace ServiceRequest {

namespace {

// Awaits `reply` within `deadline` and sorts the outcome: transport failures throw, any HTTP
// reply is returned. `upload` is the request's body, when it has one.
QCoro::Task<Reply> finish(std::unique_ptr<QNetworkReply, AbortAndDeleteLater> reply, OneShotUploadDevice *upload,
                          std::chrono::milliseconds deadline, const RequestAbort *abort = nullptr)
{
    // Bounds the whole request, not only a silence on the connection.
    bool timedOut = false;
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    deadlineTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadlineTimer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    deadlineTimer.start(deadline);
    // The caller found that nothing answers any more: no use waiting out the deadline.
    bool aborted = false;
    if (abort)
        QObject::connect(abort, &RequestAbort::fired, reply.get(), [&aborted, r = reply.get()] {
            aborted = true;
            r->abort();
        });

    if (!reply->isFinished())
        co_await reply.get();
    deadlineTimer.stop();

    const QNetworkReply::NetworkError code = reply->error();
    // The body's file gave out part-way: the file's fault, not the connection's.
    if (const auto fileError = upload ? upload->fileError() : std::nullopt; fileError && code != QNetworkReply::NoError)
        throw FileReadError(fileError->path, fileError->reason);
    if (aborted)
        throw NetworkError::offline();
    // Nothing else holds the reply, so a cancellation can only be a time-out.
    if (timedOut || code == QNetworkReply::TimeoutError || code == QNetworkReply::OperationCanceledError)
        throw NetworkError::timedOut();
    // Qt wanted to send the body again, after a redirect or a dropped connection; it is
    // never sent twice, and the user is told which of the two it was.
    if (code == QNetworkReply::ContentReSendError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 307 || status == 308)
            throw NetworkError::redirected();
        throw NetworkError(QNetworkReply::RemoteHostClosedError, reply->errorString());
    }
    if (isTransportError(code))
        throw NetworkError(code, reply->errorString());

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    co_return Reply{status.isValid() ? std::optional(status.toInt()) : std::nullopt, reply->readAll()};
}

} // namespace

QCoro::Task<Reply> post(QNetworkRequest request, QByteArray body, std::chrono::milliseconds deadline,
                        const RequestAbort *abort)
{
    return post(std::move(request), std::make_unique<OneShotUploadDevice>(std::move(body)), deadline, abort);
}

QCoro::Task<Reply> post(QNetworkRequest request, std::unique_ptr<OneShotUploadDevice> body,
                        std::chrono::milliseconds deadline, const RequestAbort *abort)
{
    // Requests carry an API key: a redirect may not take it to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->totalSize());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    OneShotUploadDevice *upload = body.release();
    std::unique_ptr<QNetworkReply, AbortAndDeleteLater> reply(NetworkAccess::manager().post(request, upload));
    upload->setParent(reply.get());
    co_return co_await finish(std::move(reply), upload, deadline, abort);
}

QCoro::Task<Reply> get(QNetworkRequest request, std::chrono::milliseconds deadline)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    std::unique_ptr<QNetworkReply, AbortAndDeleteLater> reply(NetworkAccess::manager().get(request));
    co_return co_await finish(std::move(reply), nullptr, deadline);
}

QCoro::Task<bool> answers(QUrl url, std::chrono::milliseconds deadline)
{
    try {
        co_await get(QNetworkRequest(url), deadline);
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

QString errorMessage(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return u"Unknown error"_s;
    // The services' errors are {"error": {"message": ..., ...}}: the person reads the message.
    const QJsonValue message = QJsonDocument::fromJson(body).object().value(u"error"_s).toObject().value(u"message"_s);
    if (message.isString() && !message.toString().trimmed().isEmpty())
        return excerpt(message.toString());
    return excerpt(text);
}

QString excerpt(const QString &serviceText)
{
    return SecretMask::maskedExcerpt(serviceText, maxErrorTextLength);
}

} // namespace ServiceRequest
