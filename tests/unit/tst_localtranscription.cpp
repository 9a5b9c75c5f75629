// The on-device provider over a scripted engine: options, prompt tokens, joining, failures.
#include "AwaitTask.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "platform/fake/FakeWhisperEngine.h"
#include "speech/LocalTranscriptionProvider.h"

#include <QCoroTask>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString promptLine = u"[LocalTranscription] Set "_s;

QString run(LocalTranscriptionProvider &provider, const QString &language = u"auto"_s,
            std::optional<QString> prompt = std::nullopt)
{
    return awaitTask(provider.transcribe(u"/tmp/recording.wav"_s, language, prompt));
}

} // namespace

class TestLocalTranscription : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { FileLogger::shared().clearLog(); }

    void joinsResultsAndTrimsOnlyTheEnds_data()
    {
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QString>("expected"); // empty: invalidResponse
        QTest::newRow("one") << QStringList{u" Hello there."_s} << u"Hello there."_s;
        QTest::newRow("blanks inside stay") << QStringList{u" Hello "_s, u" world\n"_s} << u"Hello   world"_s;
        QTest::newRow("newlines at the ends") << QStringList{u"\n\tA"_s, u"B\n\n"_s} << u"A B"_s;
        QTest::newRow("empty pieces keep their blank") << QStringList{u"a"_s, u""_s, u"b"_s} << u"a  b"_s;
        QTest::newRow("all empty") << QStringList{u""_s, u""_s} << QString();
        QTest::newRow("all blank") << QStringList{u"  "_s, u"\n"_s} << QString();
        QTest::newRow("no results") << QStringList{} << QString();
    }
    void joinsResultsAndTrimsOnlyTheEnds()
    {
        QFETCH(QStringList, results);
        QFETCH(QString, expected);
        auto engine = std::make_shared<FakeWhisperEngine>();
        engine->results = results;
        LocalTranscriptionProvider provider(engine);
        QCOMPARE(provider.providerType(), TranscriptionProviderType::local);
        if (expected.isEmpty()) {
            try {
                run(provider);
                QFAIL("expected invalidResponse");
            } catch (const TranscriptionError &error) {
                QCOMPARE(error.kind(), TranscriptionError::Kind::invalidResponse);
                QCOMPARE(QString::fromUtf8(error.what()), u"Invalid response from transcription service"_s);
            }
        } else {
            QCOMPARE(run(provider), expected);
        }
        QCOMPARE(engine->calls.size(), 1);
        QCOMPARE(engine->calls.first().audioPath, u"/tmp/recording.wav"_s);
    }

    void languageAndFixedOptions_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected"); // "-": not set
        QTest::newRow("auto") << u"auto"_s << u"-"_s;
        QTest::newRow("region cut") << u"en-US"_s << u"en"_s;
        QTest::newRow("two letters") << u"zh"_s << u"zh"_s;
        QTest::newRow("Auto is not auto") << u"Auto"_s << u"Au"_s;
    }
    void languageAndFixedOptions()
    {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        auto engine = std::make_shared<FakeWhisperEngine>();
        engine->results = {u"ok"_s};
        LocalTranscriptionProvider provider(engine);
        run(provider, language);
        const WhisperDecodingOptions options = engine->calls.first().options;
        QCOMPARE(options.language.value_or(u"-"_s), expected);
        QCOMPARE(options.translate, false);
        QCOMPARE(options.temperature, 0.0);
        QCOMPARE(options.temperatureIncrementOnFallback, 0.2);
        QCOMPARE(options.temperatureFallbackCount, 5);
        QCOMPARE(options.sampleLength, 224);
        QCOMPARE(options.topK, 5);
        QCOMPARE(options.suppressBlank, false);
        QCOMPARE(options.skipSpecialTokens, false);
        QCOMPARE(options.withoutTimestamps, false);
        QCOMPARE(options.compressionRatioThreshold, 2.4);
        QCOMPARE(options.logProbThreshold, -1.0);
        QCOMPARE(options.firstTokenLogProbThreshold, -1.5);
        QCOMPARE(options.noSpeechThreshold, 0.6);
        QVERIFY(options.promptTokens.isEmpty());
    }

    void promptTokensBelowTheFirstSpecialToken_data()
    {
        QTest::addColumn<bool>("hasTokenizer");
        QTest::addColumn<std::optional<QString>>("prompt");
        QTest::addColumn<QList<int>>("encoding");
        QTest::addColumn<QList<int>>("expected");
        const QList<int> mixed{50258, 12, 50257, 7, 99999, 3};
        QTest::newRow("text ids kept in order")
            << true << std::optional<QString>(u"Kubernetes, Grafana"_s) << mixed << QList<int>{12, 7, 3};
        QTest::newRow("only special ids")
            << true << std::optional<QString>(u"x"_s) << QList<int>{50257, 50300} << QList<int>{};
        QTest::newRow("no tokenizer") << false << std::optional<QString>(u"Grafana"_s) << mixed << QList<int>{};
        QTest::newRow("empty prompt") << true << std::optional<QString>(u""_s) << mixed << QList<int>{};
        QTest::newRow("no prompt") << true << std::optional<QString>() << mixed << QList<int>{};
    }
    void promptTokensBelowTheFirstSpecialToken()
    {
        QFETCH(bool, hasTokenizer);
        QFETCH(std::optional<QString>, prompt);
        QFETCH(QList<int>, encoding);
        QFETCH(QList<int>, expected);
        auto engine = std::make_shared<FakeWhisperEngine>();
        engine->results = {u"ok"_s};
        engine->hasTokenizer = hasTokenizer;
        engine->encodings.insert(prompt.value_or(QString()), encoding);
        LocalTranscriptionProvider provider(engine);
        run(provider, u"auto"_s, prompt);
        QCOMPARE(engine->calls.first().options.promptTokens, expected);
        const QString log = FileLogger::shared().readLog();
        if (expected.isEmpty())
            QVERIFY2(!log.contains(promptLine), qPrintable(log));
        else
            QVERIFY2(log.contains(
                         u"[DEBUG] [LocalTranscription] Set %1 prompt tokens from dictionary"_s.arg(expected.size())),
                     qPrintable(log));
    }

    void engineFailurePassesThroughUnchanged()
    {
        auto engine = std::make_shared<FakeWhisperEngine>();
        engine->failure = u"decoder exploded"_s;
        LocalTranscriptionProvider provider(engine);
        try {
            run(provider);
            QFAIL("expected the engine's error");
        } catch (const TranscriptionError &) {
            QFAIL("the engine's error must not be wrapped");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), u"decoder exploded"_s);
        }
    }
};

MQ_TEST_MAIN(TestLocalTranscription)
#include "tst_localtranscription.moc"
