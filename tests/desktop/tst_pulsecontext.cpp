#include "PrivateSoundServer.h"
#include "TestMain.h"

#include "dictation/AudioRecorder.h"
#include "foundation/FileLogger.h"
#include "platform/pulse/PulseAudioCapture.h"
#include "platform/pulse/PulseAudioServerProbe.h"
#include "platform/pulse/PulseContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>

#include <atomic>
#include <mutex>

using namespace Qt::StringLiterals;
using State = PulseContext::State;

namespace {

constexpr int settleMs = 15000;
// pa_subscription_mask_t / pa_subscription_event_type_t values (libpulse's headers stay in the backend).
constexpr quint32 sinkEvents = 0x0001;
constexpr quint32 eventTypeMask = 0x0030;
constexpr quint32 eventNew = 0x0000;

QStringList contextLogLines()
{
    return FileLogger::shared().readLog().split(u'\n', Qt::SkipEmptyParts).filter(u"[PulseContext]"_s);
}

/// Sink events a subscriber saw, from the loop thread.
struct SinkEvents
{
    std::mutex mutex;
    int created = 0;

    int count()
    {
        const std::lock_guard lock(mutex);
        return created;
    }
};

/// The names of this process's threads by thread id, as tools (top, perf) show them.
QMap<qint64, QByteArray> threadNames()
{
    QMap<qint64, QByteArray> names;
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + u"/comm"_s));
        if (comm.open(QIODevice::ReadOnly))
            names.insert(tid.toLongLong(), comm.readAll().trimmed());
    }
    return names;
}

} // namespace

/// The one sound server connection of the process, against servers of the test's own.
class TestPulseContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "needs the headless desktop"); }

    void init() { FileLogger::shared().clearLog(); }

    void describesTheDefaultDevicesAndFollowsThem()
    {
        PrivateSoundServer server(PrivateSoundServer::Setup::microphone);
        QVERIFY(server.pactl({u"info"_s}));
        const auto shared = std::make_shared<PulseContext>(server.address());
        PulseContext &pulse = *shared;
        PulseAudioServerProbe probe(shared);
        QCOMPARE(probe.state().server, AudioServerState::Server::connecting);
        pulse.start();
        QTRY_COMPARE_WITH_TIMEOUT(pulse.snapshot().state, State::ready, settleMs);

        PulseContext::Snapshot snapshot = pulse.snapshot();
        QCOMPARE(snapshot.connection, 1u);
        QVERIFY(snapshot.lastError.isEmpty());
        QVERIFY(!snapshot.serverName.isEmpty());
        QCOMPARE(snapshot.defaultSourceName, QByteArray("t_mic"));
        QVERIFY(snapshot.defaultSource);
        QCOMPARE(snapshot.defaultSource->name, QByteArray("t_mic"));
        QVERIFY(!snapshot.defaultSource->isMonitor);
        QCOMPARE(snapshot.defaultSource->rate, 16000u);
        QVERIFY(snapshot.defaultSink);
        QCOMPARE(snapshot.defaultSink->name, QByteArray("t_feed"));
        QCOMPARE(snapshot.defaultSink->monitorSource, QByteArray("t_feed.monitor"));
        QVERIFY(probe.state().hasMicrophone());

        // A monitor made the default source is seen as no microphone, without asking.
        int changes = 0;
        QObject receiver; // emitted on the sound thread, queued to this one, dropped with this test
        connect(&pulse, &PulseContext::snapshotChanged, &receiver, [&changes] { ++changes; });
        QVERIFY(server.pactl({u"set-default-source"_s, u"t_feed.monitor"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(pulse.snapshot().defaultSource && pulse.snapshot().defaultSource->isMonitor, settleMs);
        QCOMPARE(pulse.snapshot().defaultSource->monitorOfSink, QByteArray("t_feed"));
        QTRY_VERIFY(changes > 0);
        QVERIFY(probe.state().reachable());
        QVERIFY(!probe.state().hasMicrophone());
        QVERIFY(probe.state().defaultSourceIsMonitor);

        // A default source that goes away leaves none.
        QVERIFY(server.pactl({u"set-default-source"_s, u"t_mic"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(pulse.snapshot().defaultSource->name, QByteArray("t_mic"), settleMs);
        QVERIFY(server.pactl({u"unload-module"_s, u"module-remap-source"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(!pulse.snapshot().defaultSource || pulse.snapshot().defaultSource->name != "t_mic",
                                 settleMs);
        QCOMPARE(pulse.snapshot().connection, 1u);
    }

    void theSoundThreadAloneCarriesItsName()
    {
        PrivateSoundServer server(PrivateSoundServer::Setup::microphone);
        const qint64 mainThread = QCoreApplication::applicationPid(); // the main thread's id is the process's
        const QByteArray mainName = threadNames().value(mainThread);
        QVERIFY(!mainName.isEmpty());
        PulseContext pulse(server.address());
        pulse.start();
        QTRY_COMPARE_WITH_TIMEOUT(pulse.snapshot().state, State::ready, settleMs);

        const QMap<qint64, QByteArray> names = threadNames();
        QCOMPARE(names.value(mainThread), mainName);
        QCOMPARE(names.values().count("mq-pulse"), 1);
        QVERIFY(names.key("mq-pulse") != mainThread);
    }

    void reconnectsInTheBackground()
    {
        PrivateSoundServer server(PrivateSoundServer::Setup::microphone);
        server.kill();
        PulseContext pulse(server.address());
        QList<State> seen;
        QObject receiver;
        connect(&pulse, &PulseContext::stateChanged, &receiver, [&seen](State state) { seen << state; });
        pulse.start();
        QTRY_COMPARE_WITH_TIMEOUT(pulse.snapshot().state, State::unreachable, settleMs);
        QVERIFY(!pulse.snapshot().lastError.isEmpty());
        SinkEvents sinks;
        pulse.addSubscriber(sinkEvents, [&sinks](quint32 event, quint32) {
            if ((event & eventTypeMask) == eventNew) {
                const std::lock_guard lock(sinks.mutex);
                ++sinks.created;
            }
        });

        // A server that appears later is found without anyone asking; the failed attempts
        // before it are logged once.
        QTest::qWait(1000);
        QVERIFY(server.start());
        QTRY_COMPARE_WITH_TIMEOUT(pulse.snapshot().state, State::ready, settleMs);
        QCOMPARE(pulse.snapshot().connection, 1u);
        QCOMPARE(contextLogLines().filter(u"[PulseContext] No sound server: "_s).size(), 1);
        QCOMPARE(contextLogLines().filter(u"[PulseContext] Connected to the sound server again"_s).size(), 1);
        QVERIFY(server.pactl({u"load-module"_s, u"module-null-sink"_s, u"sink_name=t_one"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(sinks.count(), 1, settleMs);

        // The server restarts: the connection is lost, made anew, and the subscription follows it.
        server.kill();
        QTRY_COMPARE_WITH_TIMEOUT(pulse.snapshot().state, State::unreachable, settleMs);
        QCOMPARE(contextLogLines().filter(u"[PulseContext] Lost the sound server: "_s).size(), 1);
        QVERIFY(server.start());
        QTRY_COMPARE_WITH_TIMEOUT(pulse.snapshot().state, State::ready, settleMs);
        QCOMPARE(pulse.snapshot().connection, 2u);
        QVERIFY(server.pactl({u"load-module"_s, u"module-null-sink"_s, u"sink_name=t_two"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(sinks.count(), 2, settleMs);
        QTRY_COMPARE(seen, (QList<State>{State::unreachable, State::ready, State::unreachable, State::ready}));
    }

    void aHungServerNeverHoldsTheCallerLong()
    {
        PrivateSoundServer server(PrivateSoundServer::Setup::microphone);
        auto pulse = std::make_shared<PulseContext>(server.address());
        pulse->start();
        QTRY_COMPARE_WITH_TIMEOUT(pulse->snapshot().state, State::ready, settleMs);
        PulseAudioServerProbe probe(pulse);

        server.freeze();
        // The state still says ready (nothing has asked the server yet); the stream's start
        // gives up after a fraction of a second instead.
        QVERIFY(probe.state().hasMicrophone());
        AudioRecorder recorder(std::make_unique<PulseAudioCapture>(pulse));
        QElapsedTimer clock;
        clock.start();
        try {
            recorder.startRecording();
            QFAIL("recording started");
        } catch (const AudioCaptureError &error) {
            QCOMPARE(error.kind(), AudioCaptureError::Kind::platform);
            QCOMPARE(
                QString::fromUtf8(error.what()),
                u"The sound server did not answer. Check that PulseAudio or PipeWire is running, then try again."_s);
        }
        const qint64 blockedMs = clock.elapsed();
        qInfo("the start gave up after %lld ms", qlonglong(blockedMs));
        QVERIFY2(blockedMs < 2000, qPrintable(QString::number(blockedMs))); // seconds were the fault
        QVERIFY(!recorder.isRecording());

        // The connection that hangs is dropped; later checks know it at once.
        QTRY_COMPARE_WITH_TIMEOUT(pulse->snapshot().state, State::connecting, settleMs);
        QCOMPARE(pulse->snapshot().lastError, u"The sound server is not responding"_s);
        QVERIFY(!probe.state().reachable());
        QCOMPARE(
            contextLogLines().filter(u"[PulseContext] The sound server is not responding; connecting anew"_s).size(),
            1);

        // Back again: the waiting attempt connects, and recording works.
        server.thaw();
        QTRY_COMPARE_WITH_TIMEOUT(pulse->snapshot().state, State::ready, settleMs);
        QCOMPARE(pulse->snapshot().connection, 2u);
        std::atomic<qint64> frames = 0;
        recorder.setOnAudioBuffer([&](const AudioBuffer &buffer) { frames += buffer.frameLength(); });
        const QString path = recorder.startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(frames > 0, settleMs);
        recorder.stopRecording();
        QFile::remove(path);
    }
};

MQ_TEST_MAIN(TestPulseContext)
#include "tst_pulsecontext.moc"
