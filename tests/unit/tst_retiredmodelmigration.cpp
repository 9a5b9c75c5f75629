#include "LiveServiceRig.h"
#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "services/RetiredModelMigration.h"

#include <QDate>
#include <QVariantMap>

using namespace Qt::StringLiterals;

/// At start-up a default of an earlier release that its service has retired by then is replaced
/// by today's; any other stored model is the person's choice.
class TestRetiredModelMigration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Settings::initialize(); }

    void init()
    {
        Settings::store().clear();
        FileLogger::shared().clearLog();
    }

    void onlyRetiredDefaultsAreReplaced_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QVariantMap>("after"); // what changed; the rest stays as stored
        QTest::addColumn<QStringList>("lines");
        const QDate december(2026, 12, 13);
        const QDate spring(2027, 3, 1);
        const auto line = [](const QString &from, const QString &setting, const QString &when, const QString &to) {
            return u"[INFO] [Murmelquill] The model \"%1\" of \"%2\" is no longer served (%3): now \"%4\""_s.arg(
                from, setting, when, to);
        };
        QTest::newRow("DeepSeek's retired default")
            << december << QVariantMap{{u"llmProvider"_s, u"deepseek"_s}, {u"llmModel"_s, u"deepseek-chat"_s}}
            << QVariantMap{{u"llmModel"_s, u"deepseek-flash"_s}}
            << QStringList{line(u"deepseek-chat"_s, u"llmModel"_s, u"retired on 2026-07-24"_s, u"deepseek-flash"_s)};
        QTest::newRow("OpenAI's default before its shutdown stays")
            << december << QVariantMap{{u"llmModel"_s, u"gpt-4o-mini"_s}} << QVariantMap{} << QStringList{};
        QTest::newRow("OpenAI's default on its shutdown day")
            << QDate(2027, 1, 14) << QVariantMap{{u"llmProvider"_s, u"openai"_s}, {u"llmModel"_s, u"gpt-4o-mini"_s}}
            << QVariantMap{{u"llmModel"_s, u"gpt-6-luna"_s}}
            << QStringList{line(u"gpt-4o-mini"_s, u"llmModel"_s, u"retired on 2027-01-14"_s, u"gpt-6-luna"_s)};
        QTest::newRow("Claude's dated default, never served")
            << december
            << QVariantMap{{u"llmProvider"_s, u"claude"_s}, {u"llmModel"_s, u"claude-sonnet-4-6-20250514"_s}}
            << QVariantMap{{u"llmModel"_s, u"claude-sonnet-4-6"_s}}
            << QStringList{line(u"claude-sonnet-4-6-20250514"_s, u"llmModel"_s, u"never served under that name"_s,
                                u"claude-sonnet-4-6"_s)};
        QTest::newRow("a retired name the person chose stays")
            << december << QVariantMap{{u"llmProvider"_s, u"deepseek"_s}, {u"llmModel"_s, u"deepseek-reasoner"_s}}
            << QVariantMap{} << QStringList{};
        QTest::newRow("a default of another service than the one used stays")
            << december << QVariantMap{{u"llmProvider"_s, u"ollama"_s}, {u"llmModel"_s, u"deepseek-chat"_s}}
            << QVariantMap{} << QStringList{};
        QTest::newRow("the speech defaults after their shutdown")
            << spring
            << QVariantMap{{u"transcriptionModel"_s, u"gpt-4o-transcribe"_s},
                           {u"liveTranscriptionModel"_s, u"gpt-4o-transcribe"_s},
                           {u"diarizationModel"_s, u"gpt-4o-transcribe-diarize"_s}}
            << QVariantMap{{u"transcriptionModel"_s, u"gpt-transcribe"_s},
                           {u"liveTranscriptionModel"_s, u"gpt-live-transcribe"_s}}
            << QStringList{line(u"gpt-4o-transcribe"_s, u"transcriptionModel"_s, u"retired on 2027-02-26"_s,
                                u"gpt-transcribe"_s),
                           line(u"gpt-4o-transcribe"_s, u"liveTranscriptionModel"_s, u"retired on 2027-02-26"_s,
                                u"gpt-live-transcribe"_s)};
        QTest::newRow("the speech defaults before their shutdown stay")
            << QDate(2027, 2, 25) << QVariantMap{{u"transcriptionModel"_s, u"gpt-4o-transcribe"_s}} << QVariantMap{}
            << QStringList{};
        QTest::newRow("an older speech model the person chose stays")
            << spring << QVariantMap{{u"transcriptionModel"_s, u"whisper-1"_s}} << QVariantMap{} << QStringList{};
        QTest::newRow("nothing stored: the defaults apply, nothing is written")
            << spring << QVariantMap{} << QVariantMap{} << QStringList{};
    }

    void onlyRetiredDefaultsAreReplaced()
    {
        QFETCH(QDate, today);
        QFETCH(QVariantMap, stored);
        QFETCH(QVariantMap, after);
        QFETCH(QStringList, lines);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            Settings::setValue(it.key(), it.value());
        RetiredModelMigration::run(today);
        QVariantMap expected = stored;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            expected.insert(it.key(), it.value());
        QVariantMap now;
        for (const QString &key : Settings::store().allKeys())
            now.insert(key, Settings::value(key));
        QCOMPARE(now, expected);
        QCOMPARE(LiveServiceRig::logLines().filter(u"[Murmelquill]"_s), lines);
    }
};

MQ_TEST_MAIN(TestRetiredModelMigration)
#include "tst_retiredmodelmigration.moc"
