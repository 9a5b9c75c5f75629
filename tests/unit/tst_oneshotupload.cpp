#include "MockHttpServer.h"
#include "TestMain.h"

#include "foundation/FileReadError.h"
#include "foundation/OneShotUploadDevice.h"
#include "foundation/ServiceRequest.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Bytes whose place in the file can be told from their value.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

std::unique_ptr<QFile> openFile(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    return file;
}

// Reads the device to its end in pieces of `chunk` bytes, as Qt's upload does.
QByteArray drain(OneShotUploadDevice &device, qint64 chunk)
{
    QByteArray all;
    QByteArray piece(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(piece.data(), chunk);
        if (got <= 0)
            break;
        all.append(piece.constData(), got);
    }
    return all;
}

struct Outcome
{
    std::optional<int> status;
    std::optional<QString> fileError; ///< the FileReadError's description
    std::optional<QString> otherError;
};

QCoro::Task<Outcome> post(QUrl url, std::unique_ptr<OneShotUploadDevice> body)
{
    Outcome outcome;
    try {
        const ServiceRequest::Reply reply = co_await ServiceRequest::post(QNetworkRequest(url), std::move(body), 10s);
        outcome.status = reply.status;
    } catch (const FileReadError &e) {
        outcome.fileError = e.errorDescription();
    } catch (const std::exception &e) {
        outcome.otherError = QString::fromUtf8(e.what());
    }
    co_return outcome;
}

} // namespace

class TestOneShotUpload : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private Q_SLOTS:
    void bodyIsHeadFileTailInEveryChunking_data()
    {
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("chunk");
        const qint64 block = OneShotUploadDevice::blockSize;
        QTest::newRow("an empty file") << qint64(0) << qint64(16384);
        QTest::newRow("a file smaller than a block, read a byte at a time") << qint64(700) << qint64(1);
        QTest::newRow("a file of exactly one block") << block << qint64(16384);
        QTest::newRow("a file over several blocks, odd size, read as Qt does") << 3 * block + 17 << qint64(16384);
        QTest::newRow("reads larger than a block") << 2 * block + 1 << 3 * block;
        QTest::newRow("reads that straddle every boundary") << block + 5 << qint64(1000);
    }

    void bodyIsHeadFileTailInEveryChunking()
    {
        QFETCH(qint64, fileSize);
        QFETCH(qint64, chunk);
        const QByteArray content = pattern(fileSize);
        const QString path = writeFile(u"audio.bin"_s, content);
        QVERIFY(!path.isEmpty());
        const QByteArray head = "--B\r\nhead\r\n\r\n";
        const QByteArray tail = "\r\n--B--\r\n";

        OneShotUploadDevice device(head, openFile(path), fileSize, tail);
        QCOMPARE(device.totalSize(), head.size() + fileSize + tail.size());
        QCOMPARE(device.bytesAvailable(), device.totalSize());
        QCOMPARE(drain(device, chunk), head + content + tail);
        QVERIFY(device.atEnd());
        QCOMPARE(device.bytesAvailable(), 0);
        QVERIFY(!device.fileError());
    }

    void onlyTheDeclaredLengthOfAGrowingFileIsSent()
    {
        const QString path = writeFile(u"growing.bin"_s, pattern(1000));
        OneShotUploadDevice device("H", openFile(path), 600, "T");
        QCOMPARE(drain(device, 16384), "H" + pattern(600) + "T");
    }

    void cannotBeRewound()
    {
        OneShotUploadDevice device("0123456789");
        char buffer[4];
        QCOMPARE(device.read(buffer, 4), 4);
        QVERIFY(!device.reset());
        QVERIFY(!device.seek(0));
        QCOMPARE(device.readAll(), QByteArray("456789"));
    }

    void aFileThatEndsEarlyIsAFileError()
    {
        const QString path = writeFile(u"short.bin"_s, pattern(5000));
        OneShotUploadDevice device("H", openFile(path), 8000, "T");
        const QByteArray sent = drain(device, 1000);
        QCOMPARE(sent, "H" + pattern(5000)); // never the tail: the body would look whole
        QVERIFY(device.fileError());
        QCOMPARE(device.fileError()->path, path);
        QCOMPARE(device.bytesAvailable(), 0);
    }

    void uploadsWholeAndReportsAShortFile()
    {
        MockHttpServer server;
        server.setDefaultResponse(MockResponse::json(200, "{}"));

        // Several blocks arrive byte for byte, with a length that matches.
        const qint64 size = 3 * OneShotUploadDevice::blockSize + 123;
        const QString path = writeFile(u"long.bin"_s, pattern(size));
        Outcome outcome =
            QCoro::waitFor(post(server.url(), std::make_unique<OneShotUploadDevice>("H", openFile(path), size, "T")));
        QVERIFY(!outcome.fileError && !outcome.otherError);
        QCOMPARE(outcome.status, std::optional(200));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().constFirst().header("Content-Length"), QByteArray::number(size + 2));
        QVERIFY(server.requests().constFirst().body == "H" + pattern(size) + "T");

        // A file that turns out shorter than announced fails as the file's error, and the
        // server never sees a complete request.
        server.clearRequests();
        const QString shortPath = writeFile(u"short.bin"_s, pattern(1000));
        outcome = QCoro::waitFor(
            post(server.url(), std::make_unique<OneShotUploadDevice>("H", openFile(shortPath), 500000, "T")));
        QVERIFY2(outcome.fileError, qPrintable(outcome.otherError.value_or(QString())));
        QVERIFY2(outcome.fileError->contains(u"short.bin"_s), qPrintable(outcome.fileError.value_or(QString())));
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
    }
};

MQ_TEST_MAIN(TestOneShotUpload)
#include "tst_oneshotupload.moc"
