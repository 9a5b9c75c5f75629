#include "TestMain.h"

#include "meeting/ClientTurnDetector.h"

using namespace Qt::StringLiterals;

/// Where a live meeting's turns end when the service leaves that to the app: at a pause of
/// 0.6 s under the silence threshold, and after 15 s of speech without one.
class TestClientTurnDetector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void turnsEndAtPausesAndAfterTheLongest_data()
    {
        // The captured level, in buffers of 0.125 s: "s" speech (-20 dB), "q" quiet (-45 dB), "b" at
        // the threshold itself (-40 dB); a digit repeats the buffer before it that many times more.
        QTest::addColumn<QString>("levels");
        QTest::addColumn<QStringList>("ends"); // "start@when", in seconds
        QTest::addColumn<QString>("open");     // the start of the turn still open at the end, or empty
        QTest::newRow("silence is no turn") << u"q9q9"_s << QStringList{} << QString();
        QTest::newRow("a turn ends once its pause reaches 0.6 s")
            << u"q s9 q5q"_s << QStringList{u"0.125@2"_s} << QString();
        QTest::newRow("a shorter pause does not end it") << u"s4 q3 s4"_s << QStringList{} << u"0"_s;
        QTest::newRow("a level at the threshold is speech") << u"s b9 q5q"_s << QStringList{u"0@2"_s} << QString();
        QTest::newRow("two turns apart") << u"s4 q5q s4 q5q"_s << QStringList{u"0@1.25"_s, u"1.5@2.75"_s} << QString();
        QTest::newRow("15 s of speech without a pause are cut, and the speech goes on in a new turn")
            << u"s9"_s.repeated(14) << QStringList{u"0@15"_s} << u"15"_s;
    }

    void turnsEndAtPausesAndAfterTheLongest()
    {
        QFETCH(QString, levels);
        QFETCH(QStringList, ends);
        QFETCH(QString, open);
        ClientTurnDetector detector(-40);
        QStringList ended;
        double now = 0;
        QChar step;
        const auto feed = [&] {
            now += 0.125;
            const double decibels = step == u's' ? -20 : step == u'b' ? -40 : -45;
            if (const std::optional<double> start = detector.feed(decibels, 0.125, now))
                ended << QString::number(*start, 'g', 4) + u"@"_s + QString::number(now, 'g', 4);
        };
        for (const QChar c : levels) {
            if (c == u' ')
                continue;
            if (c.isDigit()) {
                for (int i = 0; i < c.digitValue(); ++i)
                    feed();
                continue;
            }
            step = c;
            feed();
        }
        QCOMPARE(ended, ends);
        const std::optional<double> since = detector.openSince();
        QCOMPARE(since ? QString::number(*since, 'g', 4) : QString(), open);
        detector.reset();
        QCOMPARE(detector.openSince(), std::nullopt);
    }
};

MQ_TEST_MAIN(TestClientTurnDetector)
#include "tst_clientturndetector.moc"
