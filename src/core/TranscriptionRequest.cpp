#include "core/TranscriptionRequest.h"

#include "core/FileReadError.h"
#include "core/Graphemes.h"
#include "core/NetworkAccess.h"
#include "core/NetworkError.h"
#include "core/OneShotUploadDevice.h"
#include "core/TranscriptionProvider.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QFile>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace TranscriptionRequest {

namespace {

std::atomic<double> timeoutScale{1.0};

struct LoadedBody
{
    QByteArray body;
    std::optional<QString> error; ///< the file system's reason when the file could not be read
};

LoadedBody loadBody(const QString &filePath, const QString &boundary, const QList<Field> &fields)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    const QByteArray audio = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    return {multipartBody(boundary, fields, audio), std::nullopt};
}

// Errors that come from the connection rather than from an HTTP status the server sent.
bool isTransportError(QNetworkReply::NetworkError code)
{
    return (code != QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied) ||
           code == QNetworkReply::ProtocolUnknownError || code == QNetworkReply::ProtocolFailure;
}

QString bodyText(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return u"Unknown error"_s;
    return text;
}

} // namespace

void appendMultipart(QByteArray &data, const QString &boundary, const QString &name, const QString &value)
{
    data += "--" + boundary.toUtf8() + "\r\n";
    data += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
    data += value.toUtf8() + "\r\n";
}

QByteArray multipartBody(const QString &boundary, const QList<Field> &fields, const QByteArray &audio)
{
    const QByteArray b = boundary.toUtf8();
    QByteArray data;
    data.reserve(audio.size() + 512 + fields.size() * 128);
    for (const Field &field : fields)
        appendMultipart(data, boundary, field.name, field.value);
    data += "--" + b + "\r\n";
    data += "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n";
    data += "Content-Type: audio/wav\r\n\r\n";
    data += audio;
    data += "\r\n";
    data += "--" + b + "--\r\n";
    return data;
}

QString newBoundary()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString whisperLanguage(const QString &language)
{
    return Graphemes::left(language, 2);
}

void setTimeoutScaleForTesting(double scale)
{
    timeoutScale = scale;
}

QCoro::Task<QByteArray> send(QString filePath, QString apiKey, QList<Field> fields, std::chrono::milliseconds timeout)
{
    const auto deadline =
        std::chrono::milliseconds(qMax<qint64>(1, qint64(double(timeout.count()) * timeoutScale.load())));
    const QString boundary = newBoundary();

    QNetworkRequest request = NetworkAccess::request(
        NetworkAccess::join(NetworkAccess::serviceBaseUrl(u"openaiBaseURL"_s), u"/v1/audio/transcriptions"_s),
        deadline);
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());

    // The file is read (and the body built) on a pool thread so a long recording does not
    // stall the main thread; a file that cannot be read stops the call before anything is sent.
    auto promise = std::make_shared<QPromise<LoadedBody>>();
    QFuture<LoadedBody> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, filePath, boundary, fields] {
        promise->addResult(loadBody(filePath, boundary, fields));
        promise->finish();
    });
    LoadedBody loaded = co_await future;
    if (loaded.error)
        throw FileReadError(filePath, *loaded.error);

    request.setHeader(QNetworkRequest::ContentLengthHeader, loaded.body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *upload = new OneShotUploadDevice(std::move(loaded.body));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(NetworkAccess::manager().post(request, upload),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    upload->setParent(reply.get());

    // Qt's transfer time-out only notices silence; the deadline bounds the whole request.
    bool timedOut = false;
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    deadlineTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadlineTimer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    deadlineTimer.start(deadline);

    if (!reply->isFinished())
        co_await reply.get();
    deadlineTimer.stop();

    const QNetworkReply::NetworkError code = reply->error();
    // Nothing else holds the reply, so a cancellation can only be one of the two time-outs.
    if (timedOut || code == QNetworkReply::TimeoutError || code == QNetworkReply::OperationCanceledError)
        throw NetworkError::timedOut();
    // Qt wanted to resend after the connection dropped; the body is not sent twice.
    if (code == QNetworkReply::ContentReSendError)
        throw NetworkError(QNetworkReply::RemoteHostClosedError, reply->errorString());
    if (isTransportError(code))
        throw NetworkError(code, reply->errorString());

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw TranscriptionError::invalidResponse();
    const QByteArray body = reply->readAll();
    if (status.toInt() != 200)
        throw TranscriptionError::apiError(status.toLongLong(), bodyText(body));
    co_return body;
}

} // namespace TranscriptionRequest
