#include "speech/TranscriptionRequest.h"

#include "foundation/FileReadError.h"
#include "foundation/Graphemes.h"
#include "foundation/ModelRefusal.h"
#include "foundation/NetworkAccess.h"
#include "foundation/OneShotUploadDevice.h"
#include "foundation/ServiceRequest.h"
#include "models/Conventions.h"
#include "models/ProviderType.h"
#include "speech/TranscriptionProvider.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace TranscriptionRequest {

namespace {

std::atomic<double> timeoutScale{1.0};

} // namespace

void appendMultipart(QByteArray &data, const QString &boundary, const QString &name, const QString &value)
{
    data += "--" + boundary.toUtf8() + "\r\n";
    data += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
    data += value.toUtf8() + "\r\n";
}

QByteArray multipartHead(const QString &boundary, const QList<Field> &fields)
{
    QByteArray data;
    for (const Field &field : fields)
        appendMultipart(data, boundary, field.name, field.value);
    data += "--" + boundary.toUtf8() + "\r\n";
    data += "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n";
    data += "Content-Type: audio/wav\r\n\r\n";
    return data;
}

QByteArray multipartTail(const QString &boundary)
{
    return "\r\n--" + boundary.toUtf8() + "--\r\n";
}

QString newBoundary()
{
    return Conventions::newUuidString();
}

QString whisperLanguage(const QString &language)
{
    return Graphemes::left(language, 2);
}

void setTimeoutScaleForTesting(double scale)
{
    timeoutScale = scale;
}

QCoro::Task<QByteArray> send(QString filePath, QString apiKey, QList<Field> fields, std::chrono::milliseconds timeout,
                             const RequestAbort *abort)
{
    const auto deadline =
        std::chrono::milliseconds(qMax<qint64>(1, qint64(double(timeout.count()) * timeoutScale.load())));
    const QString boundary = newBoundary();

    QNetworkRequest request(
        NetworkAccess::join(ProviderTypes::baseUrl(ProviderType::openai), u"/v1/audio/transcriptions"_s));
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());

    // Opened before anything is sent, so a file that cannot be read stops the call; the
    // audio itself is streamed from the file during the upload, never held in memory whole.
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileReadError(filePath, file->errorString());
    const qint64 fileSize = file->size();
    auto body = std::make_unique<OneShotUploadDevice>(multipartHead(boundary, fields), std::move(file), fileSize,
                                                      multipartTail(boundary));

    const ServiceRequest::Reply reply = co_await ServiceRequest::post(request, std::move(body), deadline, abort);
    if (!reply.status)
        throw TranscriptionError::invalidResponse();
    if (*reply.status != 200) {
        const QString message = ServiceRequest::errorMessage(reply.body);
        const auto model =
            std::find_if(fields.cbegin(), fields.cend(), [](const Field &field) { return field.name == u"model"_s; });
        if (model != fields.cend() && ModelRefusal::isModelRefusal(*reply.status, reply.body))
            throw TranscriptionError::modelNotFound(model->value, *reply.status, message);
        throw TranscriptionError::apiError(*reply.status, message);
    }
    co_return reply.body;
}

} // namespace TranscriptionRequest
