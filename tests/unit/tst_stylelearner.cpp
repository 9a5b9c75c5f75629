#include "TestMain.h"

#include "foundation/FileLogger.h"
#include "foundation/Settings.h"
#include "models/Conventions.h"
#include "polish/StyleLearner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QString header =
    u"## Writing Style Reference\nThe following are examples of how the user's previous transcriptions were polished. Match this polishing style — use similar tone, formality level, and word choices:\n\n"_s;

QByteArray storedSamples(int count)
{
    QJsonArray array;
    for (int i = 1; i <= count; ++i)
        array.append(QJsonObject{{u"rawText"_s, u"raw number %1"_s.arg(i)},
                                 {u"polishedText"_s, u"Polished %1."_s.arg(i)},
                                 {u"timestamp"_s, 700000000.5 + i}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

class TestStyleLearner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::initialize();
        Settings::store().clear();
        FileLogger::shared().clearLog();
    }

    void switchReadsOnlyABoolean_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("text true") << QVariant(u"true"_s) << false;
        QTest::newRow("number 1") << QVariant(1) << false;
    }

    void switchReadsOnlyABoolean()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        if (stored.isValid())
            Settings::setValue(u"styleLearningEnabled"_s, stored);
        QCOMPARE(StyleLearner::isEnabled(), expected);
        StyleLearner::setEnabled(!expected);
        QCOMPARE(Settings::value(u"styleLearningEnabled"_s), QVariant(!expected));
    }

    void recordingRules_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("polished");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("nine characters") << u"123456789"_s << u"Something polished."_s << false;
        QTest::newRow("ten and five") << u"1234567890"_s << u"12345"_s << true;
        QTest::newRow("ten and four") << u"1234567890"_s << u"1234"_s << false;
        QTest::newRow("blanks do not count") << u"  12345678 \n"_s << u"Polished text."_s << false;
        QTest::newRow("equal after trimming") << u" \n send it to Mike\t"_s << u"send it to Mike"_s << false;
        QTest::newRow("ten Chinese characters") << u"我明天十点有空发给你"_s << u"我明天10点有空。"_s << true;
        QTest::newRow("nine Chinese characters") << u"我明天十点有空发给"_s << u"我明天10点有空。"_s << false;
        // Ten user-perceived characters made of many more code units.
        QTest::newRow("emoji with modifiers")
            << u"👍🏽👍🏽👍🏽👍🏽👍🏽👨‍👩‍👧👨‍👩‍👧🇨🇳🇨🇳é"_s
            << u"👍🏽🇨🇳🇨🇳🇨🇳e\u0301"_s << true;
        QTest::newRow("polished emoji counts as one each")
            << u"1234567890"_s << u"👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧"_s
            << false;
    }

    void recordingRules()
    {
        QFETCH(QString, raw);
        QFETCH(QString, polished);
        QFETCH(bool, recorded);
        StyleLearner learner;
        learner.recordSample(raw, polished);
        QCOMPARE(learner.samples().size(), recorded ? 1 : 0);
        QCOMPARE(Settings::contains(u"styleLearnerSamples"_s), recorded);
        QCOMPARE(FileLogger::shared().readLog().contains(u"[DEBUG] [StyleLearner] Recorded sample (1/20)\n"_s),
                 recorded);
        if (recorded) {
            QCOMPARE(learner.samples().first().rawText, raw.trimmed());
            QCOMPARE(learner.samples().first().polishedText, polished.trimmed());
        }
    }

    void storesTrimmedTextsAndTheDate()
    {
        StyleLearner learner;
        const QDateTime before = QDateTime::currentDateTime();
        learner.recordSample(u"\n  um so the meeting is at three  "_s, u" The meeting is at 3. \n"_s);
        const QJsonObject stored =
            QJsonDocument::fromJson(*Settings::dataValue(u"styleLearnerSamples"_s))[0].toObject();
        QCOMPARE(stored.keys(), (QStringList{u"polishedText"_s, u"rawText"_s, u"timestamp"_s}));
        QCOMPARE(stored[u"rawText"_s].toString(), u"um so the meeting is at three"_s);
        QCOMPARE(stored[u"polishedText"_s].toString(), u"The meeting is at 3."_s);
        const double seconds = stored[u"timestamp"_s].toDouble();
        QVERIFY(std::abs(seconds - Conventions::toReferenceSeconds(before)) < 60); // loose
        QCOMPARE(*learner.styleExamplesPrompt(),
                 header + u"Example 1:\nInput: um so the meeting is at three\nOutput: The meeting is at 3."_s);
    }

    void keepsTheNewestTwenty_data()
    {
        QTest::addColumn<int>("storedCount");
        QTest::newRow("twenty stored") << 20;
        QTest::newRow("more than twenty stored") << 25;
    }

    void keepsTheNewestTwenty()
    {
        QFETCH(int, storedCount);
        Settings::setValue(u"styleLearnerSamples"_s, storedSamples(storedCount));
        StyleLearner learner;
        QCOMPARE(learner.samples().size(), storedCount); // loaded whole
        QVERIFY(
            FileLogger::shared().readLog().contains(u"[DEBUG] [StyleLearner] Loaded %1 samples\n"_s.arg(storedCount)));
        QCOMPARE(learner.samples().first().timestamp, Conventions::fromReferenceSeconds(700000001.5));

        learner.recordSample(u"the newest raw text"_s, u"The newest."_s);
        QCOMPARE(learner.samples().size(), 20);
        QCOMPARE(learner.samples().first().rawText, u"raw number %1"_s.arg(storedCount - 18));
        QCOMPARE(learner.samples().last().rawText, u"the newest raw text"_s);
        QCOMPARE(QJsonDocument::fromJson(*Settings::dataValue(u"styleLearnerSamples"_s)).array().size(), 20);
        QVERIFY(FileLogger::shared().readLog().contains(u"[StyleLearner] Recorded sample (20/20)"_s));
    }

    // Stored times are whatever the file holds; one beyond any date must not break loading.
    void samplesWithTimesBeyondAnyDateStillLoad_data()
    {
        QTest::addColumn<double>("timestamp");
        QTest::newRow("1e300 seconds") << 1e300;
        QTest::newRow("-1e300 seconds") << -1e300;
        QTest::newRow("just beyond qint64 milliseconds") << 9.3e15;
    }

    void samplesWithTimesBeyondAnyDateStillLoad()
    {
        QFETCH(double, timestamp);
        const QJsonObject sample{
            {u"rawText"_s, u"raw text here"_s}, {u"polishedText"_s, u"Polished."_s}, {u"timestamp"_s, timestamp}};
        Settings::setValue(u"styleLearnerSamples"_s, QJsonDocument(QJsonArray{sample}).toJson());
        StyleLearner learner;
        QCOMPARE(learner.samples().size(), 1);
        QCOMPARE(learner.samples().first().rawText, u"raw text here"_s);
        QVERIFY(learner.styleExamplesPrompt()->contains(u"Output: Polished."_s));
    }

    void examplesBlock_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QVariant>("expected");
        const auto example = [](int k, int n) {
            return u"Example %1:\nInput: raw number %2\nOutput: Polished %2."_s.arg(k).arg(n);
        };
        QTest::newRow("none") << 0 << QVariant();
        QTest::newRow("one") << 1 << QVariant(header + example(1, 1));
        QTest::newRow("two") << 2 << QVariant(header + example(1, 1) + u"\n\n"_s + example(2, 2));
        QStringList lastFive;
        for (int k = 1; k <= 5; ++k)
            lastFive << example(k, k + 2);
        QTest::newRow("seven: samples 3 to 7") << 7 << QVariant(header + lastFive.join(u"\n\n"_s));
    }

    void examplesBlock()
    {
        QFETCH(int, count);
        QFETCH(QVariant, expected);
        if (count > 0)
            Settings::setValue(u"styleLearnerSamples"_s, storedSamples(count));
        StyleLearner learner;
        QCOMPARE(learner.styleExamplesPrompt().has_value(), expected.isValid());
        QCOMPARE(learner.styleExamplesPrompt().value_or(QString()), expected.toString());
    }

    void unreadableSamplesAreLogged_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("not JSON") << QByteArray("[{");
        QTest::newRow("timestamp as text")
            << QByteArray("[{\"rawText\":\"aaaaaaaaaa\",\"polishedText\":\"bbbbb\",\"timestamp\":\"2024\"}]");
        QTest::newRow("missing timestamp") << QByteArray("[{\"rawText\":\"aaaaaaaaaa\",\"polishedText\":\"bbbbb\"}]");
    }

    void unreadableSamplesAreLogged()
    {
        QFETCH(QByteArray, stored);
        Settings::setValue(u"styleLearnerSamples"_s, stored);
        StyleLearner learner;
        QVERIFY(learner.samples().isEmpty());
        QVERIFY(!learner.styleExamplesPrompt());
        QVERIFY(FileLogger::shared().readLog().contains(u"[ERROR] [StyleLearner] Failed to load samples: "_s));
        QCOMPARE(Settings::dataValue(u"styleLearnerSamples"_s), stored);
    }
};

MQ_TEST_MAIN(TestStyleLearner)
#include "tst_stylelearner.moc"
