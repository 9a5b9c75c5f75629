#include "TestMain.h"

#include "meeting/ClientTurnDetector.h"

#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

/// Where a live meeting's turns end when the service leaves that to the app: speech is what the
/// dictation takes for speech; a turn ends at a pause of 0.6 s without it, and whatever was fed
/// since the last end, speech or not, after 15 s.
class TestClientTurnDetector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void turnsEndAtPausesAndAfterTheLongest_data()
    {
        // The captured level, in buffers of 0.125 s (2000 samples, so windows of 20 ms straddle
        // them): "s" speech (-20 dBFS), "q" quiet speech (-42 dBFS), "n" a room's noise (-50
        // dBFS), "c" a key click (40 ms at -20 dBFS, the rest noise); a digit repeats the buffer
        // before it that many times more.
        QTest::addColumn<QString>("levels");
        QTest::addColumn<QStringList>("ends"); // "start@when", in seconds
        QTest::addColumn<QString>("open");     // the start of the turn still open at the end, or empty
        QTest::newRow("noise is no turn") << u"n9n9"_s << QStringList{} << QString();
        QTest::newRow("key clicks are no turn") << u"c n c n c n"_s << QStringList{} << QString();
        QTest::newRow("a turn ends once its pause reaches 0.6 s")
            << u"n s9 n5n"_s << QStringList{u"0.12@2"_s} << QString();
        QTest::newRow("a shorter pause does not end it") << u"s4 n3 s4"_s << QStringList{} << u"0"_s;
        QTest::newRow("quiet speech, as a soft voice or a distant microphone gives it, is speech")
            << u"n q9 n5n"_s << QStringList{u"0.12@2"_s} << QString();
        QTest::newRow("two turns apart") << u"s4 n5n s4 n5n"_s << QStringList{u"0@1.25"_s, u"1.5@2.75"_s} << QString();
        QTest::newRow("15 s of speech without a pause are cut, and the speech goes on in a new turn")
            << u"s9"_s.repeated(14) << QStringList{u"0@15"_s} << u"15"_s;
        // The service holds no more than 15 s unended, whatever the rule hears in them.
        QTest::newRow("audio without speech is ended after 15 s, from where it began")
            << u"n9"_s.repeated(16) << QStringList{u"0@15"_s} << QString();
        QTest::newRow("speech opening late in the 15 s ends with them, and goes on in a new turn")
            << u"n9"_s.repeated(8) + u"s9"_s.repeated(8) << QStringList{u"10@15"_s} << u"15"_s;
        QTest::newRow("after a turn the 15 s count from its end")
            << u"s4 n5n"_s + u"n9"_s.repeated(12) << QStringList{u"0@1.25"_s, u"1.24@16.25"_s} << QString();
    }

    void turnsEndAtPausesAndAfterTheLongest()
    {
        QFETCH(QString, levels);
        QFETCH(QStringList, ends);
        QFETCH(QString, open);
        constexpr qsizetype frames = 2000;
        ClientTurnDetector detector;
        QStringList ended;
        double now = 0;
        QChar step;
        const auto level = [](double decibels) { return float(std::pow(10.0, decibels / 20)); };
        const auto feed = [&] {
            std::vector<float> buffer(frames, level(step == u's' ? -20 : step == u'q' ? -42 : -50));
            if (step == u'c')
                std::fill(buffer.begin(), buffer.begin() + 640, level(-20));
            now += 0.125;
            if (const std::optional<double> start = detector.feed(buffer.data(), frames, now))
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
