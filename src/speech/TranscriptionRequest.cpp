#include "speech/TranscriptionRequest.h"

#include "foundation/FileReadError.h"
#include "foundation/Graphemes.h"
#include "foundation/NetworkAccess.h"
#include "foundation/ServiceRequest.h"
#include "speech/TranscriptionProvider.h"

#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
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

    QNetworkRequest request(
        NetworkAccess::join(NetworkAccess::serviceBaseUrl(u"openaiBaseURL"_s), u"/v1/audio/transcriptions"_s));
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

    const ServiceRequest::Reply reply = co_await ServiceRequest::post(request, std::move(loaded.body), deadline);
    if (!reply.status)
        throw TranscriptionError::invalidResponse();
    if (*reply.status != 200)
        throw TranscriptionError::apiError(*reply.status, ServiceRequest::errorMessage(reply.body));
    co_return reply.body;
}

} // namespace TranscriptionRequest
