// The real on-device engine (whisper.cpp) with generated model files: loading and its
// failures, the tokenizer, a full transcription, and downloads from a loopback model hub.
#include "AwaitTask.h"
#include "GgmlModelWriter.h"
#include "MockHttpServer.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "platform/whisper/WhisperCppEngineLayer.h"
#include "platform/whisper/WhisperPublishedDigests.h"
#include "speech/LocalTranscriptionProvider.h"
#include "speech/WhisperModelManager.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Text tokens at the first ids, and a word at a special-token id, so a prompt can encode to
// special ids alone.
GgmlModelSpec fixture(GgmlModelSpec::Weights weights)
{
    GgmlModelSpec spec = GgmlModelSpec::small(weights);
    spec.vocabulary = {{0, "Kuber"}, {1, "netes"}, {2, " Graf"}, {3, "ana"}, {4, " "}, {50300, "zyx"}};
    // A short text context: weights that never end a text decode until it is full, and then
    // again at each fallback temperature.
    spec.nTextCtx = 32;
    return spec;
}

void writeWav(const QString &path, double seconds)
{
    const int rate = 16000;
    const auto frames = qint32(rate * seconds);
    QByteArray data;
    for (qint32 i = 0; i < frames; ++i) {
        const auto sample = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        data.append(reinterpret_cast<const char *>(&sample), 2);
    }
    QByteArray header = "RIFF";
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    header += le32(36 + quint32(data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
              le32(rate * 2) + le16(2) + le16(16) + "data" + le32(quint32(data.size()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(header + data);
}

QString errorOf(QCoro::Task<std::shared_ptr<WhisperEngine>> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return u"<no error>"_s;
}

} // namespace

class TestWhisperEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
        Settings::sync();
        FileLogger::shared().clearLog();
        QDir(WhisperModelManager::modelsDirectory()).removeRecursively();
    }

    void loadFailures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing folder") << u"none"_s << u"does not exist"_s;
        QTest::newRow("folder without a model file") << u"empty"_s << u"There is no model file (ggml-*.bin) in"_s;
        QTest::newRow("not a model") << u"garbage"_s << u"could not be loaded"_s;
    }
    void loadFailures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"openai_whisper-tiny"_s);
        if (setup != u"none"_s)
            QVERIFY(QDir().mkpath(folder));
        QFile file(folder + u"/ggml-tiny.bin"_s);
        if (setup == u"garbage"_s) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        file.close();
        WhisperCppEngineLayer layer;
        const QString error = errorOf(layer.createEngine(folder));
        QVERIFY2(error.contains(expected), qPrintable(error));
        QVERIFY2(error.contains(folder), qPrintable(error));
    }

    void tokenizerAndTranscription()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"openai_whisper-tiny"_s);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(GgmlModelWriter::write(folder + u"/ggml-tiny.bin"_s, fixture(GgmlModelSpec::Weights::zeros)));
        WhisperCppEngineLayer layer;
        const std::shared_ptr<WhisperEngine> engine = awaitTask(layer.createEngine(folder));
        QVERIFY(engine);
        // whisper.cpp's own lines reach our log.
        QVERIFY(FileLogger::shared().readLog().contains(u"[whisper] "_s));

        const WhisperTokenizer *tokenizer = engine->tokenizer();
        QVERIFY(tokenizer);
        QCOMPARE(tokenizer->specialTokenBegin(), 50257);
        QCOMPARE(tokenizer->encode(u"Kubernetes Grafana"_s), (QList<int>{0, 1, 2, 3}));
        QCOMPARE(tokenizer->encode(u"zyx"_s), QList<int>{50300});

        const QString wav = dir.filePath(u"speech.wav"_s);
        writeWav(wav, 1.5);
        LocalTranscriptionProvider provider(engine);
        const auto transcribe = [&](const QString &prompt) {
            try {
                awaitTask(provider.transcribe(wav, u"auto"_s, prompt));
            } catch (const TranscriptionError &error) {
                // Zero weights may decode to nothing at all; anything else is a fault.
                QCOMPARE(error.kind(), TranscriptionError::Kind::invalidResponse);
            }
        };
        FileLogger::shared().clearLog();
        transcribe(u"zyx"_s);
        QVERIFY(!FileLogger::shared().readLog().contains(u"[LocalTranscription]"_s));
        transcribe(u"Kubernetes Grafana"_s);
        QVERIFY(FileLogger::shared().readLog().contains(
            u"[DEBUG] [LocalTranscription] Set 4 prompt tokens from dictionary"_s));

        // A file that is not audio is the caller's error, passed through.
        QFile text(dir.filePath(u"notes.wav"_s));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("hello");
        text.close();
        try {
            awaitTask(provider.transcribe(text.fileName(), u"en"_s, std::nullopt));
            QFAIL("expected a file error");
        } catch (const TranscriptionError &) {
            QFAIL("a file error is not a transcription error");
        } catch (const std::runtime_error &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(u"not a WAV file"_s), error.what());
        }
    }

    void downloadLoadReadyThroughTheHub()
    {
        const QByteArray model = GgmlModelWriter::bytes(fixture(GgmlModelSpec::Weights::none));
        MockHttpServer hub;
        MockResponse response;
        response.body = model;
        response.chunkSize = model.size() / 8 + 1;
        response.chunkIntervalMs = 5;
        hub.enqueue(response);
        Settings::setValue(u"whisperModelHubURL"_s, hub.url().toString() + u"/models/main"_s);
        auto layer = std::make_shared<WhisperCppEngineLayer>(
            QHash<QString, QByteArray>{{u"tiny"_s, QCryptographicHash::hash(model, QCryptographicHash::Sha1).toHex()}});
        WhisperModelManager manager(layer);
        QSignalSpy spy(&manager, &WhisperModelManager::downloadStateChanged);
        awaitTask(manager.downloadModel(WhisperModelSize::tiny));

        QCOMPARE(hub.requests().size(), 1);
        QCOMPARE(hub.requests().first().path, QByteArray("/models/main/ggml-tiny.bin"));
        QCOMPARE(manager.downloadState(), WhisperDownloadState::ready());
        QVERIFY(manager.whisperEngine());
        QVERIFY(manager.isDownloaded(WhisperModelSize::tiny));
        const QString folder = WhisperModelManager::modelsDirectory() + u"/openai_whisper-tiny"_s;
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{u"ggml-tiny.bin"_s});
        QFile stored(folder + u"/ggml-tiny.bin"_s);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), model);

        // Progress rose in steps from 0 to 1 before idle, loading and ready.
        QList<double> progress;
        QStringList after;
        for (const QList<QVariant> &arguments : spy) {
            const auto state = arguments.first().value<WhisperDownloadState>();
            if (state.kind() == WhisperDownloadState::Kind::downloading)
                progress.append(state.progress());
            else
                after.append(state.debugDescription());
        }
        QVERIFY2(progress.size() >= 3, qPrintable(QString::number(progress.size())));
        QCOMPARE(progress.first(), 0.0);
        QCOMPARE(progress.last(), 1.0);
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        QCOMPARE(after, (QStringList{u"idle"_s, u"loading"_s, u"ready"_s}));
    }

    void brokenDownloadsLeaveNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("truncateAfter");
        QTest::addColumn<bool>("wrongDigest");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not found") << 404 << qint64(-1) << false << u"HTTP 404"_s;
        QTest::newRow("server error") << 500 << qint64(-1) << false << u"HTTP 500"_s;
        QTest::newRow("cut off") << 200 << qint64(3000) << false << u"ggml-base.bin"_s;
        QTest::newRow("wrong digest") << 200 << qint64(-1) << true << u"SHA-1"_s;
    }
    void brokenDownloadsLeaveNothing()
    {
        QFETCH(int, status);
        QFETCH(qint64, truncateAfter);
        QFETCH(bool, wrongDigest);
        QFETCH(QString, expected);
        const QByteArray model = GgmlModelWriter::bytes(fixture(GgmlModelSpec::Weights::none));
        MockHttpServer hub;
        MockResponse response;
        response.status = status;
        response.body = status == 200 ? model : QByteArray("Entry not found");
        response.truncateAfter = truncateAfter;
        hub.enqueue(response);
        Settings::setValue(u"whisperModelHubURL"_s, hub.url().toString());
        QByteArray digest = QCryptographicHash::hash(model, QCryptographicHash::Sha1).toHex();
        if (wrongDigest)
            digest = QByteArray(40, '0');
        auto layer = std::make_shared<WhisperCppEngineLayer>(QHash<QString, QByteArray>{{u"base"_s, digest}});
        WhisperModelManager manager(layer);
        awaitTask(manager.downloadModel(WhisperModelSize::base));

        QCOMPARE(manager.downloadState().kind(), WhisperDownloadState::Kind::error);
        QVERIFY2(manager.downloadState().message().contains(expected), qPrintable(manager.downloadState().message()));
        QVERIFY(!manager.isDownloaded(WhisperModelSize::base));
        QVERIFY(!manager.whisperEngine());
        QVERIFY(!QFileInfo::exists(WhisperModelManager::modelsDirectory() + u"/openai_whisper-base"_s));
        QCOMPARE(Settings::stringArray(u"downloadedWhisperModels"_s), QStringList{});
        QVERIFY(FileLogger::shared().readLog().contains(u"[ERROR] [WhisperModelManager] Download failed: "_s));
    }

    void unvouchedModelIsNotDownloaded()
    {
        MockHttpServer hub;
        Settings::setValue(u"whisperModelHubURL"_s, hub.url().toString());
        auto layer = std::make_shared<WhisperCppEngineLayer>(QHash<QString, QByteArray>{});
        WhisperModelManager manager(layer);
        awaitTask(manager.downloadModel(WhisperModelSize::small));
        QCOMPARE(manager.downloadState().kind(), WhisperDownloadState::Kind::error);
        QCOMPARE(hub.requests().size(), 0);
        // The built-in table is the one whisper.cpp publishes, for every size.
        const QHash<QString, QByteArray> published = WhisperPublishedDigests::table();
        QCOMPARE(published.value(u"tiny"_s), QByteArray("bd577a113a864445d4c299885e0cb97d4ba92b5f"));
        for (WhisperModelSize size : WhisperModelSizes::allCases)
            QCOMPARE(published.value(WhisperModelSizes::rawValue(size)).size(), 40);
    }
};

MQ_TEST_MAIN(TestWhisperEngine)
#include "tst_whisperengine.moc"
