#include "AwaitTask.h"
#include "TestMain.h"

#include "foundation/Settings.h"
#include "platform/Backends.h"
#include "platform/fake/FakeWhisperEngineLayer.h"
#include "services/KeychainService.h"
#include "speech/LocalTranscriptionProvider.h"
#include "speech/OpenAITranscriptionProvider.h"
#include "speech/TranscriptionProvider.h"
#include "speech/TranscriptionProviderFactory.h"
#include "speech/WhisperModelManager.h"

using namespace Qt::StringLiterals;

namespace {

/// What the shared model store holds: no on-device engine at all, an engine layer with no
/// model loaded, or a loaded model.
enum class LocalStore { noEngine, nothingLoaded, engineLoaded };

const QString modelNotReady = u"Local Whisper model is not loaded. Please download and load a model in Settings."_s;
const QString noAPIKey = u"OpenAI API key is required for cloud transcription."_s;

} // namespace

Q_DECLARE_METATYPE(LocalStore)

class TestTranscriptionProviderFactory : public QObject
{
    Q_OBJECT
    std::shared_ptr<FakeWhisperEngineLayer> m_engineLayer = std::make_shared<FakeWhisperEngineLayer>();

    void prepareStore(LocalStore store)
    {
        if (store == LocalStore::noEngine)
            Backends::reset();
        else
            Backends::install({.whisperEngineLayer = m_engineLayer});
        WhisperModelManager &models = WhisperModelManager::shared();
        const bool loaded = models.whisperEngine() != nullptr;
        if (store == LocalStore::engineLoaded && !loaded)
            awaitTask(models.downloadModel(WhisperModelSize::tiny));
        else if (store != LocalStore::engineLoaded && loaded)
            models.deleteModel(WhisperModelSize::tiny);
        QCOMPARE(models.whisperEngine() != nullptr, store == LocalStore::engineLoaded);
    }

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void cleanup()
    {
        Settings::remove(u"transcriptionProvider"_s);
        KeychainService::clearCache();
        Backends::reset();
    }

    void current_data()
    {
        QTest::addColumn<QVariant>("setting"); // invalid: absent
        QTest::addColumn<std::optional<QString>>("openAIKey");
        QTest::addColumn<LocalStore>("store");
        QTest::addColumn<QString>("type");  // expected currentType()
        QTest::addColumn<QString>("error"); // empty: a provider of that type

        const std::optional<QString> key = u"sk-live"_s;
        const std::optional<QString> none;
        QTest::newRow("absent, key") << QVariant() << key << LocalStore::engineLoaded << u"openai"_s << QString();
        QTest::newRow("openai, key") << QVariant(u"openai"_s) << key << LocalStore::engineLoaded << u"openai"_s
                                     << QString();
        QTest::newRow("Local is not local")
            << QVariant(u"Local"_s) << key << LocalStore::engineLoaded << u"openai"_s << QString();
        QTest::newRow("empty string") << QVariant(u""_s) << key << LocalStore::engineLoaded << u"openai"_s << QString();
        QTest::newRow("unknown engine") << QVariant(u"whisperkit"_s) << key << LocalStore::nothingLoaded << u"openai"_s
                                        << QString();
        QTest::newRow("stored as a Boolean")
            << QVariant(true) << key << LocalStore::engineLoaded << u"openai"_s << QString();
        QTest::newRow("openai, empty key")
            << QVariant(u"openai"_s) << std::optional(QString()) << LocalStore::engineLoaded << u"openai"_s << noAPIKey;
        QTest::newRow("absent, no key") << QVariant() << none << LocalStore::engineLoaded << u"openai"_s << noAPIKey;
        QTest::newRow("Local, no key") << QVariant(u"Local"_s) << none << LocalStore::engineLoaded << u"openai"_s
                                       << noAPIKey;
        QTest::newRow("local, no on-device engine")
            << QVariant(u"local"_s) << key << LocalStore::noEngine << u"local"_s << modelNotReady;
        QTest::newRow("local, downloaded but not loaded")
            << QVariant(u"local"_s) << key << LocalStore::nothingLoaded << u"local"_s << modelNotReady;
        QTest::newRow("local, loaded, no key needed")
            << QVariant(u"local"_s) << none << LocalStore::engineLoaded << u"local"_s << QString();
    }

    void current()
    {
        QFETCH(QVariant, setting);
        QFETCH(std::optional<QString>, openAIKey);
        QFETCH(LocalStore, store);
        QFETCH(QString, type);
        QFETCH(QString, error);

        if (setting.isValid())
            Settings::setValue(u"transcriptionProvider"_s, setting);
        if (openAIKey)
            KeychainService::saveOpenAIKey(*openAIKey);
        prepareStore(store);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(TranscriptionProviderTypes::rawValue(TranscriptionProviderFactory::currentType()), type);
        try {
            const std::unique_ptr<TranscriptionProvider> provider = TranscriptionProviderFactory::current();
            QVERIFY2(error.isEmpty(), "expected a failure");
            QVERIFY(provider);
            QCOMPARE(TranscriptionProviderTypes::rawValue(provider->providerType()), type);
            if (type == u"openai"_s) {
                auto *cloud = dynamic_cast<OpenAITranscriptionProvider *>(provider.get());
                QVERIFY(cloud);
                QCOMPARE(cloud->apiKey(), *openAIKey);
            } else {
                auto *local = dynamic_cast<LocalTranscriptionProvider *>(provider.get());
                QVERIFY(local);
                QCOMPARE(local->whisperEngine(), WhisperModelManager::shared().whisperEngine());
            }
        } catch (const TranscriptionError &e) {
            QCOMPARE(e.errorDescription(), error);
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void providerKeepsTheKeyItWasMadeWith()
    {
        KeychainService::saveOpenAIKey(u"sk-first"_s);
        const auto first = TranscriptionProviderFactory::current();
        KeychainService::saveOpenAIKey(u"sk-second"_s);
        const auto second = TranscriptionProviderFactory::current();
        QCOMPARE(dynamic_cast<OpenAITranscriptionProvider *>(first.get())->apiKey(), u"sk-first"_s);
        QCOMPARE(dynamic_cast<OpenAITranscriptionProvider *>(second.get())->apiKey(), u"sk-second"_s);
    }

    void errorDescriptions_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("description");
        QTest::newRow("401") << qint64(401) << u"Invalid key"_s << u"Transcription API error (401): Invalid key"_s;
        QTest::newRow("multi-line body kept whole") << qint64(400) << u"{\n  \"error\": \"bad\"\n}\n"_s
                                                    << u"Transcription API error (400): {\n  \"error\": \"bad\"\n}\n"_s;
        QTest::newRow("empty body") << qint64(500) << QString() << u"Transcription API error (500): "_s;
        QTest::newRow("64-bit code") << qint64(5'000'000'000) << u"x"_s << u"Transcription API error (5000000000): x"_s;
    }

    void errorDescriptions()
    {
        QFETCH(qint64, status);
        QFETCH(QString, message);
        QFETCH(QString, description);
        const TranscriptionError error = TranscriptionError::apiError(status, message);
        QCOMPARE(error.errorDescription(), description);
        QCOMPARE(QString::fromUtf8(error.what()), description);
        QCOMPARE(error.statusCode(), status);
        QCOMPARE(error.message(), message);
    }

    void providerTypes()
    {
        QStringList raw, names;
        for (TranscriptionProviderType type : TranscriptionProviderTypes::allCases) {
            raw << TranscriptionProviderTypes::rawValue(type);
            names << TranscriptionProviderTypes::displayName(type);
            QCOMPARE(TranscriptionProviderTypes::fromRawValue(raw.constLast()), std::optional(type));
        }
        QCOMPARE(raw, (QStringList{u"openai"_s, u"local"_s}));
        QCOMPARE(names, (QStringList{u"OpenAI Whisper API"_s, u"Local (On-Device)"_s}));
        QCOMPARE(TranscriptionProviderTypes::fromRawValue(u"Local"_s), std::nullopt);
        QCOMPARE(TranscriptionError::invalidResponse().errorDescription(),
                 u"Invalid response from transcription service"_s);
    }
};

MQ_TEST_MAIN(TestTranscriptionProviderFactory)
#include "tst_transcriptionproviderfactory.moc"
