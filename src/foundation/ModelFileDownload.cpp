#include "foundation/ModelFileDownload.h"

#include "foundation/NetworkAccess.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <chrono>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace ModelFileDownload {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

QCoro::Task<void> fetch(QUrl url, QString target, QByteArray expectedSha1, ProgressHandler progress)
{
    const QString partPath = target + u".part"_s;
    const QString fileName = target.section(u'/', -1);
    auto part = std::make_unique<QFile>(partPath);
    if (!part->open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(u"Could not write %1: %2"_s.arg(partPath, part->errorString()));

    // A stalled transfer ends after a minute without data; a slow one may take as long as it needs.
    QNetworkRequest request = NetworkAccess::request(url, 60s);
    std::unique_ptr<QNetworkReply> reply(NetworkAccess::manager().get(request));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    qint64 received = 0;
    bool writeFailed = false;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        const QByteArray chunk = reply->readAll();
        if (writeFailed)
            return;
        // Redirect bodies and error pages are not the model.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200)
            return;
        if (part->write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        hash.addData(chunk);
        received += chunk.size();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 done, qint64 total) {
        if (progress && total > 0)
            progress(double(done) / double(total));
    });

    co_await reply.get();

    const auto discard = [&] {
        part->close();
        QFile::remove(partPath);
    };
    if (writeFailed) {
        const QString reason = part->errorString();
        discard();
        fail(u"Could not write %1: %2"_s.arg(partPath, reason));
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (statusAttribute.isValid() && statusAttribute.toInt() != 200) {
        discard();
        fail(u"Download of %1 failed: HTTP %2"_s.arg(fileName).arg(statusAttribute.toInt()));
    }
    if (reply->error() != QNetworkReply::NoError) {
        const QString reason = reply->errorString();
        discard();
        fail(u"Download of %1 failed: %2"_s.arg(fileName, reason));
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != received) {
        discard();
        fail(u"Download of %1 was incomplete (%2 of %3 bytes)"_s.arg(fileName).arg(received).arg(length.toLongLong()));
    }
    const QByteArray actual = hash.result().toHex();
    if (actual != expectedSha1.toLower()) {
        discard();
        fail(u"Download of %1 is damaged: its SHA-1 is %2, expected %3"_s.arg(fileName, QString::fromLatin1(actual),
                                                                              QString::fromLatin1(expectedSha1)));
    }
    if (!part->flush()) {
        const QString reason = part->errorString();
        discard();
        fail(u"Could not write %1: %2"_s.arg(partPath, reason));
    }
    part->close();
    QFile::remove(target);
    if (!QFile::rename(partPath, target)) {
        QFile::remove(partPath);
        fail(u"Could not move the downloaded model to %1"_s.arg(target));
    }
}

} // namespace ModelFileDownload
