// The pieces of the application-audio capture that need no sound server: mixing the streams
// of one application, and naming the application behind a stream.
#include "TestMain.h"

#include "platform/desktop/ApplicationIdentity.h"
#include "platform/pulse/FrameMixer.h"

#include <QCoreApplication>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::vector<float> ramp(int count, float from)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = from + float(i);
    return samples;
}

/// A mixer with chunks of at least 4 frames that may lag 8 behind, and what it handed on.
struct Mix
{
    std::vector<float> out;
    QList<qsizetype> chunks;
    FrameMixer mixer{4, 8, [this](const float *samples, qsizetype count) {
                         out.insert(out.end(), samples, samples + count);
                         chunks.append(count);
                     }};

    void push(quint32 input, const std::vector<float> &samples)
    {
        mixer.push(input, samples.data(), qsizetype(samples.size()));
    }
};

RunningApplication window(qint64 pid, const QString &id)
{
    RunningApplication app;
    app.processIdentifier = pid;
    app.bundleIdentifier = id;
    app.localizedName = id;
    app.window = quint64(pid) * 16;
    return app;
}

} // namespace

class TestMeetingCaptureParts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneStreamPassesInChunks()
    {
        Mix mix;
        mix.push(1, ramp(3, 0));
        QVERIFY(mix.out.empty()); // shorter than a chunk: held
        mix.push(1, ramp(2, 3));
        mix.push(1, ramp(6, 5));
        QVERIFY(mix.out == ramp(11, 0));
        QCOMPARE(mix.chunks, (QList<qsizetype>{5, 6}));
    }

    void streamsOfOneApplicationAreAdded()
    {
        Mix mix;
        mix.mixer.addInput(1);
        mix.mixer.addInput(2);
        mix.push(1, {1, 1, 1, 1, 1, 1});
        QVERIFY(mix.out.empty()); // waits for the other stream
        mix.push(2, {2, 2, 2, 2});
        QVERIFY(mix.out == (std::vector<float>{3, 3, 3, 3}));
        mix.push(2, {2, 2, 2, 2});
        QCOMPARE(mix.out.size(), size_t(4)); // two more are ready: less than a chunk
        mix.push(1, {1, 1});
        QVERIFY(mix.out == std::vector<float>(8, 3));
    }

    void aStreamWithNothingToPlayIsNotWaitedFor()
    {
        Mix mix;
        mix.mixer.addInput(1);
        mix.mixer.addInput(2);
        mix.push(1, ramp(8, 1));
        QVERIFY(mix.out.empty()); // within the lag
        mix.push(1, ramp(4, 9));
        QVERIFY(mix.out == ramp(12, 1)); // more than 8 behind: on without it
        // What it brings later is mixed in from where the output stands.
        mix.push(2, {100, 100, 100, 100});
        mix.push(1, {0, 0, 0, 0});
        QVERIFY(std::equal(mix.out.end() - 4, mix.out.end(), std::vector<float>(4, 100).begin()));
    }

    void anEndedStreamIsNoLongerWaitedFor()
    {
        Mix mix;
        mix.mixer.addInput(1);
        mix.mixer.addInput(2);
        mix.push(1, ramp(6, 1));
        mix.push(2, {1});
        QVERIFY(mix.out.empty());
        mix.mixer.removeInput(2);
        QCOMPARE(mix.out.size(), size_t(6));
        QVERIFY(!mix.mixer.hasInput(2));
    }

    void aPauseDropsWhatWasHeldBack()
    {
        Mix mix;
        mix.push(1, ramp(3, 0));
        mix.mixer.discardPending();
        mix.push(1, ramp(4, 10));
        QVERIFY(mix.out == ramp(4, 10));
    }

    void namesTheApplicationBehindAStream_data()
    {
        QTest::addColumn<QString>("applicationId");
        QTest::addColumn<qint64>("processId");
        QTest::addColumn<QString>("binary");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("the stream's own application id comes first")
            << u"org.example.Meet"_s << qint64(300) << u"meet"_s << u"Meet"_s << u"org.example.Meet"_s;
        QTest::newRow("else the window of the stream's process")
            << QString() << qint64(300) << u"meet"_s << u"Player"_s << u"meetapp"_s;
        QTest::newRow("else the window of an ancestor, as for a browser's audio process")
            << QString() << qint64(302) << u"browser-audio"_s << u"Browser"_s << u"browser"_s;
        QTest::newRow("else the process binary") << QString() << qint64(500) << u"pacat"_s << QString() << u"pacat"_s;
        QTest::newRow("a binary under its own name")
            << QString() << qint64(500) << u"zoom"_s << u"ZOOM VoiceEngine"_s << u"zoom"_s;
        QTest::newRow("a binary under its own name, told apart by its package")
            << QString() << qint64(500) << u"firefox-esr"_s << u"Firefox"_s << u"firefox-esr"_s;
        QTest::newRow("a player playing for an application carries that one's name")
            << QString() << qint64(500) << u"pacat"_s << u"Alpha"_s << u"pacat:Alpha"_s;
        QTest::newRow("a second player is a second application")
            << QString() << qint64(501) << u"pacat"_s << u"Beta"_s << u"pacat:Beta"_s;
        QTest::newRow("else the application name") << QString() << qint64(0) << QString() << u"Radio"_s << u"Radio"_s;
        QTest::newRow("nothing to go by") << QString() << qint64(0) << QString() << QString() << QString();
    }

    void namesTheApplicationBehindAStream()
    {
        QFETCH(QString, applicationId);
        QFETCH(qint64, processId);
        QFETCH(QString, binary);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // 302 -> 301 -> 200 (the browser's window); 500 and 501 -> 1; 300 has a window of its own.
        const QHash<qint64, qint64> parents{{302, 301}, {301, 200}, {200, 1}, {300, 1}, {500, 1}, {501, 1}};
        const ApplicationIdentity identity({window(200, u"browser"_s), window(300, u"meetapp"_s)},
                                           [&](qint64 pid) { return parents.value(pid); });
        SoundOwner owner;
        owner.applicationId = applicationId;
        owner.processId = processId;
        owner.processBinary = binary;
        owner.applicationName = name;
        QCOMPARE(identity.identify(owner), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
    }

    void readsTheParentOfARealProcess()
    {
        QCOMPARE(ApplicationIdentity::parentProcess(QCoreApplication::applicationPid()), qint64(getppid()));
        QCOMPARE(ApplicationIdentity::parentProcess(0), 0);
    }
};

MQ_TEST_MAIN(TestMeetingCaptureParts)
#include "tst_meetingcaptureparts.moc"
