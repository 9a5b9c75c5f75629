// The model store over a scripted engine layer: the scan at creation, loading, downloading,
// deleting, the start-up load, their states, settings and log lines.
#include "AwaitTask.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "platform/Backends.h"
#include "platform/fake/FakeWhisperEngineLayer.h"
#include "speech/TranscriptionProvider.h"
#include "speech/WhisperModelManager.h"

#include <QCoroTask>
#include <QDir>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

using Kind = WhisperDownloadState::Kind;

QString folderOf(const QString &variant)
{
    return WhisperModelManager::modelsDirectory() + u'/' + variant;
}

void makeFolder(const QString &variant)
{
    QVERIFY(QDir().mkpath(folderOf(variant)));
}

QSet<QString> storedSet()
{
    const QStringList stored = Settings::stringArray(u"downloadedWhisperModels"_s).value_or(QStringList{u"<none>"_s});
    return QSet<QString>(stored.cbegin(), stored.cend());
}

QList<WhisperDownloadState> statesOf(const QSignalSpy &spy)
{
    QList<WhisperDownloadState> states;
    for (const QList<QVariant> &arguments : spy)
        states.append(arguments.first().value<WhisperDownloadState>());
    return states;
}

QString describe(const QList<WhisperDownloadState> &states)
{
    QStringList parts;
    for (const WhisperDownloadState &state : states)
        parts.append(state.debugDescription());
    return parts.join(u", "_s);
}

} // namespace

class TestWhisperModelManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
        Settings::sync();
        QDir(WhisperModelManager::modelsDirectory()).removeRecursively();
        FileLogger::shared().clearLog();
        m_layer = std::make_shared<FakeWhisperEngineLayer>();
    }

    void sizesAndStates()
    {
        QCOMPARE(WhisperModelSizes::rawValue(WhisperModelSize::large), u"large-v3"_s);
        QCOMPARE(WhisperModelSizes::modelVariant(WhisperModelSize::large), u"openai_whisper-large-v3"_s);
        QCOMPARE(WhisperModelSizes::displayName(WhisperModelSize::medium), u"Medium (~1.5 GB)"_s);
        QCOMPARE(WhisperModelSizes::fromRawValue(u"large"_s), std::nullopt);
        QCOMPARE(WhisperModelSizes::fromRawValue(u"base"_s), WhisperModelSize::base);
        QVERIFY(WhisperDownloadState::downloading(0.5) == WhisperDownloadState::downloading(0.5));
        QVERIFY(!(WhisperDownloadState::downloading(0.5) == WhisperDownloadState::downloading(0)));
        QVERIFY(!(WhisperDownloadState::error(u"a"_s) == WhisperDownloadState::error(u"b"_s)));
        QVERIFY(WhisperDownloadState() == WhisperDownloadState::idle());
    }

    void scanAtCreation_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QSet<QString>>("expected");
        QTest::newRow("missing folder dropped") << QVariant(QStringList{u"tiny"_s, u"base"_s})
                                                << QStringList{u"openai_whisper-base"_s} << QSet<QString>{u"base"_s};
        QTest::newRow("a number spoils the list")
            << QVariant(QVariantList{u"base"_s, 3}) << QStringList{u"openai_whisper-base"_s} << QSet<QString>{};
        QTest::newRow("absent") << QVariant() << QStringList{u"openai_whisper-base"_s} << QSet<QString>{};
        QTest::newRow("not a list") << QVariant(u"base"_s) << QStringList{u"openai_whisper-base"_s} << QSet<QString>{};
        QTest::newRow("large-v3 by its variant")
            << QVariant(QStringList{u"large-v3"_s}) << QStringList{u"openai_whisper-large-v3"_s}
            << QSet<QString>{u"large-v3"_s};
        QTest::newRow("unknown name by its own folder")
            << QVariant(QStringList{u"custom"_s, u"other"_s}) << QStringList{u"custom"_s} << QSet<QString>{u"custom"_s};
    }
    void scanAtCreation()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, folders);
        QFETCH(QSet<QString>, expected);
        if (stored.isValid())
            Settings::setValue(u"downloadedWhisperModels"_s, stored);
        for (const QString &folder : folders)
            makeFolder(folder);
        WhisperModelManager manager(m_layer);
        QCOMPARE(manager.downloadedModels(), expected);
        QCOMPARE(storedSet(), expected); // rewritten, an empty array too
        QCOMPARE(manager.downloadState(), WhisperDownloadState::idle());
        QCOMPARE(manager.isDownloaded(WhisperModelSize::base), expected.contains(u"base"_s));
    }

    void loadModelHoldsTheEngine()
    {
        makeFolder(u"openai_whisper-small"_s);
        WhisperModelManager manager(m_layer);
        QSignalSpy spy(&manager, &WhisperModelManager::downloadStateChanged);
        awaitTask(manager.loadModel(WhisperModelSize::small));
        QCOMPARE(statesOf(spy), (QList{WhisperDownloadState::loading(), WhisperDownloadState::ready()}));
        QCOMPARE(m_layer->createdFrom, QStringList{folderOf(u"openai_whisper-small"_s)});
        QVERIFY(manager.whisperEngine());
        QCOMPARE(manager.whisperEngine(), std::shared_ptr<WhisperEngine>(m_layer->lastEngine));
        QCOMPARE(Settings::stringValue(u"whisperModelSize"_s), u"small"_s);
        const QString log = FileLogger::shared().readLog();
        QVERIFY(log.contains(u"[INFO] [WhisperModelManager] Loading model: Small (~460 MB)"_s));
        QVERIFY(log.contains(u"[INFO] [WhisperModelManager] Model loaded and ready"_s));
    }

    void failedLoadKeepsTheEarlierEngine()
    {
        makeFolder(u"openai_whisper-base"_s);
        WhisperModelManager manager(m_layer);
        awaitTask(manager.loadModel(WhisperModelSize::base));
        const std::shared_ptr<WhisperEngine> earlier = manager.whisperEngine();
        m_layer->createFailure = u"bad magic"_s;
        try {
            awaitTask(manager.loadModel(WhisperModelSize::tiny));
            QFAIL("expected the load to fail");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), u"bad magic"_s);
        }
        QCOMPARE(manager.downloadState(), WhisperDownloadState::error(u"Failed to load model: bad magic"_s));
        QCOMPARE(manager.whisperEngine(), earlier);
        QCOMPARE(Settings::stringValue(u"whisperModelSize"_s), u"base"_s);
        QVERIFY(FileLogger::shared().readLog().contains(
            u"[ERROR] [WhisperModelManager] Failed to load model: bad magic"_s));
    }

    void downloadThenLoad()
    {
        WhisperModelManager manager(m_layer);
        m_layer->progressSteps = {0.25, 0.5, 1.0};
        QSignalSpy spy(&manager, &WhisperModelManager::downloadStateChanged);
        awaitTask(manager.downloadModel(WhisperModelSize::tiny));
        QCOMPARE(describe(statesOf(spy)),
                 u"downloading(0), downloading(0.25), downloading(0.5), downloading(1), idle, loading, ready"_s);
        QCOMPARE(manager.downloadedModels(), QSet<QString>{u"tiny"_s});
        QCOMPARE(storedSet(), QSet<QString>{u"tiny"_s});
        QVERIFY(manager.whisperEngine());
        QCOMPARE(Settings::stringValue(u"whisperModelSize"_s), u"tiny"_s);
        const QString log = FileLogger::shared().readLog();
        QVERIFY(log.contains(u"[INFO] [WhisperModelManager] Downloading model: Tiny (~75 MB)"_s));
        QVERIFY2(log.contains(u"[INFO] [WhisperModelManager] Model downloaded to: file://"_s +
                              folderOf(u"openai_whisper-tiny"_s)),
                 qPrintable(log));
    }

    void downloadFailures_data()
    {
        QTest::addColumn<bool>("downloadFails");
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("download fails") << true << u"HTTP 404"_s << false;
        // The bare description replaces the "Failed to load model: " text; the size stays recorded.
        QTest::newRow("load after download fails") << false << u"not a model"_s << true;
    }
    void downloadFailures()
    {
        QFETCH(bool, downloadFails);
        QFETCH(QString, expectedError);
        QFETCH(bool, recorded);
        WhisperModelManager manager(m_layer);
        if (downloadFails)
            m_layer->downloadFailure = expectedError;
        else
            m_layer->createFailure = expectedError;
        awaitTask(manager.downloadModel(WhisperModelSize::base)); // never throws
        QCOMPARE(manager.downloadState(), WhisperDownloadState::error(expectedError));
        QCOMPARE(manager.isDownloaded(WhisperModelSize::base), recorded);
        QVERIFY(!manager.whisperEngine());
        QVERIFY(FileLogger::shared().readLog().contains(u"[ERROR] [WhisperModelManager] Download failed: "_s +
                                                        expectedError));
    }

    void downloadIgnoredWhileBusy_data()
    {
        QTest::addColumn<bool>("whileLoading");
        QTest::newRow("another download") << false;
        QTest::newRow("a load") << true;
    }
    void downloadIgnoredWhileBusy()
    {
        QFETCH(bool, whileLoading);
        makeFolder(u"openai_whisper-base"_s);
        WhisperModelManager manager(m_layer);
        std::optional<QCoro::Task<void>> busy;
        if (whileLoading) {
            m_layer->holdCreation = true;
            busy.emplace(manager.loadModel(WhisperModelSize::base));
            QCOMPARE(manager.downloadState(), WhisperDownloadState::loading());
        } else {
            m_layer->holdDownloads = true;
            busy.emplace(manager.downloadModel(WhisperModelSize::tiny));
            QCOMPARE(manager.downloadState(), WhisperDownloadState::downloading(0));
        }
        FileLogger::shared().clearLog();
        QSignalSpy spy(&manager, &WhisperModelManager::downloadStateChanged);
        awaitTask(manager.downloadModel(WhisperModelSize::small));
        QVERIFY(!m_layer->downloadedVariants.contains(u"openai_whisper-small"_s));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(FileLogger::shared().readLog(), QString());
        m_layer->release();
        awaitTask(std::move(*busy));
        QCOMPARE(manager.downloadState(), WhisperDownloadState::ready());
        QVERIFY(!manager.isDownloaded(WhisperModelSize::small));
    }

    void deleteModel_data()
    {
        QTest::addColumn<QString>("storedSize"); // "whisperModelSize"; empty: absent
        QTest::addColumn<bool>("engineDropped");
        QTest::newRow("stored size is the deleted one") << u"small"_s << true;
        QTest::newRow("another size stored") << u"base"_s << false;
        QTest::newRow("absent means base") << QString() << false;
    }
    void deleteModel()
    {
        QFETCH(QString, storedSize);
        QFETCH(bool, engineDropped);
        makeFolder(u"openai_whisper-base"_s);
        makeFolder(u"openai_whisper-small"_s);
        Settings::setValue(u"downloadedWhisperModels"_s, QStringList{u"base"_s, u"small"_s});
        WhisperModelManager manager(m_layer);
        awaitTask(manager.loadModel(WhisperModelSize::base));
        if (storedSize.isEmpty())
            Settings::remove(u"whisperModelSize"_s);
        else
            Settings::setValue(u"whisperModelSize"_s, storedSize); // as the settings page would
        manager.deleteModel(WhisperModelSize::small);
        QVERIFY(!QFileInfo::exists(folderOf(u"openai_whisper-small"_s)));
        QVERIFY(QFileInfo::exists(folderOf(u"openai_whisper-base"_s)));
        QCOMPARE(manager.downloadedModels(), QSet<QString>{u"base"_s});
        QCOMPARE(storedSet(), QSet<QString>{u"base"_s});
        QCOMPARE(!manager.whisperEngine(), engineDropped);
        QCOMPARE(manager.downloadState(), engineDropped ? WhisperDownloadState::idle() : WhisperDownloadState::ready());
        QVERIFY(
            FileLogger::shared().readLog().contains(u"[INFO] [WhisperModelManager] Deleted model: Small (~460 MB)"_s));
        // A missing folder is no failure.
        manager.deleteModel(WhisperModelSize::medium);
    }

    void autoLoad_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("size"); // empty: absent (base)
        QTest::addColumn<bool>("loads");
        QTest::newRow("local, stored size downloaded") << u"local"_s << u"small"_s << true;
        QTest::newRow("local, absent size means base") << u"local"_s << QString() << true;
        QTest::newRow("cloud engine selected") << u"openai"_s << u"small"_s << false;
        QTest::newRow("Local is not local") << u"Local"_s << u"small"_s << false;
        QTest::newRow("large is not a raw value") << u"local"_s << u"large"_s << false;
        QTest::newRow("size not downloaded") << u"local"_s << u"tiny"_s << false;
    }
    void autoLoad()
    {
        QFETCH(QString, provider);
        QFETCH(QString, size);
        QFETCH(bool, loads);
        makeFolder(u"openai_whisper-base"_s);
        makeFolder(u"openai_whisper-small"_s);
        makeFolder(u"openai_whisper-large-v3"_s);
        Settings::setValue(u"downloadedWhisperModels"_s, QStringList{u"base"_s, u"small"_s, u"large-v3"_s});
        Settings::setValue(u"transcriptionProvider"_s, provider);
        if (!size.isEmpty())
            Settings::setValue(u"whisperModelSize"_s, size);
        WhisperModelManager manager(m_layer);
        FileLogger::shared().clearLog();
        awaitTask(manager.autoLoadIfNeeded());
        QCOMPARE(bool(manager.whisperEngine()), loads);
        QCOMPARE(manager.downloadState(), loads ? WhisperDownloadState::ready() : WhisperDownloadState::idle());
        if (!loads)
            QCOMPARE(FileLogger::shared().readLog(), QString());
    }

    void autoLoadFailureIsOnlyLogged()
    {
        Settings::setValue(u"downloadedWhisperModels"_s, QStringList{u"base"_s});
        Settings::setValue(u"transcriptionProvider"_s, u"local"_s);
        makeFolder(u"openai_whisper-base"_s);
        WhisperModelManager manager(m_layer);
        m_layer->createFailure = u"out of memory"_s;
        awaitTask(manager.autoLoadIfNeeded());
        QCOMPARE(manager.downloadState(), WhisperDownloadState::error(u"Failed to load model: out of memory"_s));
        QVERIFY(FileLogger::shared().readLog().contains(
            u"[ERROR] [WhisperModelManager] Auto-load failed: out of memory"_s));
    }

    void sharedStoreGivesItsEngineOrModelNotReady()
    {
        auto layer = std::make_shared<FakeWhisperEngineLayer>();
        Backends::install({.whisperEngineLayer = layer});
        makeFolder(u"openai_whisper-tiny"_s);
        try {
            WhisperModelManager::loadedWhisperEngine();
            QFAIL("expected modelNotReady");
        } catch (const TranscriptionError &error) {
            QCOMPARE(error.kind(), TranscriptionError::Kind::modelNotReady);
        }
        awaitTask(WhisperModelManager::shared().loadModel(WhisperModelSize::tiny));
        QCOMPARE(WhisperModelManager::loadedWhisperEngine(), std::shared_ptr<WhisperEngine>(layer->lastEngine));
        QCOMPARE(&WhisperModelManager::shared(), &WhisperModelManager::shared());
    }

private:
    std::shared_ptr<FakeWhisperEngineLayer> m_layer;
};

MQ_TEST_MAIN(TestWhisperModelManager)
#include "tst_whispermodelmanager.moc"
