// The meeting recorder on the real sound server: the microphone, one application's streams
// (kept as they come, go and move) and all applications, told apart by their tones.
#include "AppPlayer.h"
#include "AwaitTask.h"
#include "PrivateSoundServer.h"
#include "RecordedWav.h"
#include "StereoMicrophone.h"
#include "TestMain.h"
#include "ToneAnalysis.h"

#include "foundation/FileLogger.h"
#include "meeting/StreamingAudioRecorder.h"
#include "platform/fake/FakeMeetingAudioCapture.h"
#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseMeetingCapture.h"
#include "platform/pulse/PulseRunningApplications.h"
#include "platform/pulse/PulseStreamDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int settleMs = 10000;
// A tone that is there reads about its amplitude (0.3); one that is not, next to nothing. The
// tones are multiples of 50 Hz, which do not leak into each other in 20 ms blocks.
constexpr double heardAbove = 0.1;
constexpr double silentBelow = 0.01;

QStringList segmentFiles()
{
    return QDir(QDir::tempPath()).entryList({u"meeting_segment_*.wav"_s}, QDir::Files);
}

/// A recorder on the real backends of one sound server, with everything it hands on.
struct Rig
{
    std::shared_ptr<PulseContext> pulse;
    std::shared_ptr<PulseStreamDirectory> directory;
    std::shared_ptr<PulseRunningApplications> applications;
    std::unique_ptr<StreamingAudioRecorder> recorder;
    std::vector<float> heard;
    qsizetype largestChunk = 0;
    qsizetype smallestChunk = std::numeric_limits<qsizetype>::max();
    QList<QPair<QByteArray, double>> segments;

    explicit Rig(const QByteArray &address = {})
    {
        pulse = std::make_shared<PulseContext>(address);
        pulse->start();
        directory = std::make_shared<PulseStreamDirectory>(pulse);
        applications = std::make_shared<PulseRunningApplications>(directory);
        recorder = std::make_unique<StreamingAudioRecorder>(std::make_unique<PulseMeetingCapture>(pulse, applications));
        recorder->setOnAudioBuffer([this](const AudioBuffer &buffer) {
            heard.insert(heard.end(), buffer.samples.begin(), buffer.samples.end());
            largestChunk = std::max(largestChunk, buffer.frameLength());
            smallestChunk = std::min(smallestChunk, buffer.frameLength());
        });
        recorder->setOnSegmentReady([this](const StreamingAudioRecorder::FinishedSegment &segment) {
            QFile file(segment.path);
            if (file.open(QIODevice::ReadOnly))
                segments.append({file.readAll(), segment.startTime});
            file.remove();
        });
    }

    ~Rig() { recorder->stopRecording(); }

    void start(const AudioSource &source) { awaitTask(recorder->startRecording(source), settleMs); }

    /// The next `seconds` of what the recorder hands on; empty when it does not come in time.
    std::vector<float> listen(double seconds)
    {
        heard.clear();
        const auto frames = size_t(seconds * 16000);
        if (!QTest::qWaitFor([&] { return heard.size() >= frames; }, settleMs))
            return {};
        return heard;
    }

    /// The sink input a process plays, once the server lists it.
    std::optional<quint32> sinkInputOf(qint64 processId)
    {
        std::optional<quint32> found;
        // The caller checks what was found.
        (void)QTest::qWaitFor(
            [&] {
                for (const auto &input : directory->listing().sinkInputs) {
                    if (input.owner.processId == processId)
                        found = input.index;
                }
                return found.has_value();
            },
            settleMs);
        return found;
    }
};

/// A player's tone after the first stretch of a new stream has passed.
std::vector<float> settled(Rig &rig, double seconds = 1.0)
{
    rig.listen(0.3);
    return rig.listen(seconds);
}

/// How strongly a tone sounds in what was heard, gaps of the players aside.
double level(const std::vector<float> &samples, double frequency)
{
    return typicalToneAmplitude(samples, frequency);
}

QString describe(const std::vector<float> &samples, std::initializer_list<double> frequencies)
{
    QStringList parts;
    for (const double frequency : frequencies)
        parts << u"%1 Hz: %2"_s.arg(frequency).arg(level(samples, frequency), 0, 'f', 4);
    return parts.join(u", "_s) + u" over %1 frames"_s.arg(samples.size());
}

} // namespace

class TestMeetingCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "needs the headless desktop"); }

    void init() { FileLogger::shared().clearLog(); }

    void cleanup() { QCOMPARE(segmentFiles(), QStringList()); }

    void hearsTheChosenApplications_data()
    {
        QTest::addColumn<QString>("source"); // "all", or an application id
        QTest::addColumn<bool>("ids");       // the players carry application ids
        QTest::addColumn<bool>("hearsAlpha");
        QTest::addColumn<bool>("hearsBeta");
        QTest::newRow("one application hears its own tone alone") << u"mq.alpha"_s << true << true << false;
        QTest::newRow("the other application likewise") << u"mq.beta"_s << true << false << true;
        QTest::newRow("all applications hear both") << u"all"_s << true << true << true;
        QTest::newRow("an id no application has records all applications") << u"mq.nobody"_s << true << true << true;
        // Both are the same player program; each is known by its own name.
        QTest::newRow("a player known by its name alone hears its own tone alone")
            << u"pacat:Alpha"_s << false << true << false;
        QTest::newRow("the other player likewise") << u"pacat:Beta"_s << false << false << true;
    }

    void hearsTheChosenApplications()
    {
        QFETCH(QString, source);
        QFETCH(bool, ids);
        QFETCH(bool, hearsAlpha);
        QFETCH(bool, hearsBeta);
        AppPlayer alpha({u"Alpha"_s, ids ? u"mq.alpha"_s : QString(), u"mq_speakers"_s, AppPlayer::toneFile(450, 30)});
        AppPlayer beta({u"Beta"_s, ids ? u"mq.beta"_s : QString(), u"mq_speakers"_s, AppPlayer::toneFile(1000, 30)});
        Rig rig;
        QVERIFY(rig.sinkInputOf(alpha.processId()) && rig.sinkInputOf(beta.processId()));

        rig.start(source == u"all"_s ? AudioSource::systemAudio() : AudioSource::systemAudio(source));
        const std::vector<float> heard = settled(rig);
        QVERIFY2(!heard.empty(), "no audio");
        qInfo("%s", qPrintable(describe(heard, {450, 1000})));
        QCOMPARE(level(heard, 450) > heardAbove, hearsAlpha);
        QCOMPARE(level(heard, 1000) > heardAbove, hearsBeta);
        if (!hearsAlpha)
            QVERIFY(level(heard, 450) < silentBelow);
        if (!hearsBeta)
            QVERIFY(level(heard, 1000) < silentBelow);
        // Monitor streams of one application come in pieces of a few frames; the main thread sees
        // 20 ms and more.
        QVERIFY(rig.smallestChunk >= PulseMeetingCapture::minimumChunk);

        const QString log = FileLogger::shared().readLog();
        if (source == u"all"_s)
            QVERIFY(log.contains(u"[StreamingAudioRecorder] System audio recording started (all apps)"_s));
        else
            QVERIFY(log.contains(u"[StreamingAudioRecorder] System audio recording started for app: "_s + source));
        QCOMPARE(log.contains(u"No running application has the id mq.nobody"_s), source == u"mq.nobody"_s);
    }

    void followsTheApplicationsStreams()
    {
        Rig rig;
        auto first = std::make_unique<AppPlayer>(
            AppPlayer::Options{u"Alpha"_s, u"mq.alpha"_s, u"mq_speakers"_s, AppPlayer::toneFile(450, 30)});
        const auto input = rig.sinkInputOf(first->processId());
        QVERIFY(input);
        rig.start(AudioSource::systemAudio(u"mq.alpha"_s));
        QVERIFY2(level(settled(rig), 450) > heardAbove, "before the move");

        // Moved to another output: PulseAudio ends the monitor stream and the recorder follows;
        // PipeWire keeps the stream linked to the application's.
        QVERIFY(QProcess::execute(u"pactl"_s, {u"move-sink-input"_s, QString::number(*input), u"mq_headphones"_s}) ==
                0);
        if (!rig.pulse->snapshot().serverName.contains(u"PipeWire"_s))
            QTRY_VERIFY_WITH_TIMEOUT(
                FileLogger::shared().readLog().contains(
                    u"[PulseMeetingCapture] Recording stream #%1 of mq.alpha on mq_headphones"_s.arg(*input)),
                settleMs);
        std::vector<float> heard = settled(rig);
        QVERIFY2(level(heard, 450) > heardAbove, qPrintable(u"after the move: "_s + describe(heard, {450})));

        // The application's stream ends and another of it starts.
        first.reset();
        AppPlayer second({u"Alpha"_s, u"mq.alpha"_s, u"mq_speakers"_s, AppPlayer::toneFile(650, 30)});
        QVERIFY(rig.sinkInputOf(second.processId()));
        QTRY_VERIFY_WITH_TIMEOUT(level(rig.listen(0.5), 650) > heardAbove, settleMs);

        // Two streams of the application at once are mixed.
        AppPlayer third({u"Alpha"_s, u"mq.alpha"_s, u"mq_headphones"_s, AppPlayer::toneFile(850, 30)});
        QVERIFY(rig.sinkInputOf(third.processId()));
        QTRY_VERIFY_WITH_TIMEOUT(level(rig.listen(0.5), 850) > heardAbove, settleMs);
        heard = rig.listen(1.0);
        QVERIFY2(level(heard, 650) > heardAbove && level(heard, 850) > heardAbove,
                 qPrintable(describe(heard, {650, 850})));
        QVERIFY(rig.recorder->isRecording());
    }

    void attachesToAnApplicationThatPlaysLater()
    {
        // Connected to the server, but playing nothing yet: a meeting application before the call.
        QProcess waiting;
        waiting.start(u"parec"_s, {u"--client-name=Gamma"_s, u"--property=application.id=mq.gamma"_s,
                                   u"--device=mq_mic_feed.monitor"_s, u"--raw"_s, u"/dev/null"_s});
        QVERIFY(waiting.waitForStarted());
        Rig rig;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto running = rig.applications->runningApplications();
                return std::any_of(running.begin(), running.end(), [](const RunningApplication &app) {
                    return app.bundleIdentifier == u"mq.gamma"_s && app.localizedName == u"Gamma"_s;
                });
            }(),
            settleMs);
        AppPlayer other({u"Beta"_s, u"mq.beta"_s, u"mq_speakers"_s, AppPlayer::toneFile(1000, 30)});
        rig.start(AudioSource::systemAudio(u"mq.gamma"_s));
        QVERIFY(!FileLogger::shared().readLog().contains(u"No running application has the id"_s));
        QTest::qWait(300);
        QVERIFY(rig.heard.empty()); // the other application is not heard in the meantime

        AppPlayer gamma({u"Gamma"_s, u"mq.gamma"_s, u"mq_speakers"_s, AppPlayer::toneFile(550, 30)});
        const std::vector<float> heard = settled(rig);
        QVERIFY2(level(heard, 550) > heardAbove && level(heard, 1000) < silentBelow,
                 qPrintable(describe(heard, {550, 1000})));
        waiting.kill();
        waiting.waitForFinished();
    }

    void knowsAnApplicationByItsWindow()
    {
        // Plays from a child process without an application id, as browsers do.
        QProcess application;
        application.setProcessChannelMode(QProcess::ForwardedChannels);
        application.start(QStringLiteral(MQ_TEST_APPS_DIR "/mq_windowplayer"),
                          {u"--latency-msec=20"_s, u"--device=mq_speakers"_s, u"--client-name=Child"_s,
                           AppPlayer::toneFile(750, 30)});
        QVERIFY(application.waitForStarted());
        AppPlayer stranger({u"Stranger"_s, QString(), u"mq_speakers"_s, AppPlayer::toneFile(1000, 30)});
        Rig rig;
        std::optional<QString> id;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const RunningApplication &app : rig.applications->runningApplications()) {
                    if (app.processIdentifier == application.processId() && app.window != 0)
                        id = app.bundleIdentifier;
                }
                return id.has_value();
            }(),
            settleMs);
        qInfo("the window application is %s", qPrintable(*id));
        const auto running = rig.applications->runningApplications();
        QVERIFY(std::none_of(running.begin(), running.end(), [](const RunningApplication &app) {
            return app.processIdentifier == QCoreApplication::applicationPid();
        }));

        rig.start(AudioSource::systemAudio(*id));
        std::vector<float> heard;
        QTRY_VERIFY_WITH_TIMEOUT(level(heard = rig.listen(0.5), 750) > heardAbove, settleMs);
        QVERIFY2(level(heard, 1000) < silentBelow, qPrintable(describe(heard, {750, 1000})));
        application.kill();
        application.waitForFinished();
    }

    void recordsTheMicrophone()
    {
        Rig rig;
        rig.start(AudioSource::microphone());
        AppPlayer speaker({u"Speaker"_s, QString(), u"mq_mic_feed"_s, AppPlayer::toneFile(350, 30)});
        AppPlayer music({u"Music"_s, u"mq.alpha"_s, u"mq_speakers"_s, AppPlayer::toneFile(1000, 30)});
        std::vector<float> heard;
        QTRY_VERIFY_WITH_TIMEOUT(level(heard = rig.listen(0.5), 350) > heardAbove, settleMs);
        QVERIFY2(level(heard, 1000) < silentBelow, qPrintable(describe(heard, {350, 1000})));
        QVERIFY(FileLogger::shared().readLog().contains(u"[StreamingAudioRecorder] Microphone recording started"_s));
    }

    void keepsTheLevelOfStereoSound_data()
    {
        QTest::addColumn<QString>("source"); // "microphone", "all", or an application id
        QTest::newRow("a stereo microphone") << u"microphone"_s;
        QTest::newRow("one application playing in stereo") << u"mq.stereo"_s;
        QTest::newRow("all applications, one of them in stereo") << u"all"_s;
    }

    void keepsTheLevelOfStereoSound()
    {
        // A tone at 0.5 in both channels stays 0.5 in the mono recording; a downmix that adds
        // the channels up instead of averaging them makes it 0.71.
        QFETCH(QString, source);
        const QString tone = QDir(QDir::tempPath()).filePath(u"tone-450Hz-30s-0.5-stereo.wav"_s);
        if (!QFile::exists(tone))
            QCOMPARE(QProcess::execute(u"sox"_s, {u"-n"_s, u"-r"_s, u"16000"_s, u"-c"_s, u"2"_s, u"-e"_s,
                                                  u"floating-point"_s, u"-b"_s, u"32"_s, tone, u"synth"_s, u"30"_s,
                                                  u"sine"_s, u"450"_s, u"vol"_s, u"0.5"_s}),
                     0);
        std::optional<StereoMicrophone> microphone;
        if (source == u"microphone"_s) {
            microphone.emplace();
            QVERIFY(microphone->isReady());
        }
        AppPlayer player({u"Stereo"_s, u"mq.stereo"_s,
                          microphone ? QString::fromLatin1(StereoMicrophone::feed) : u"mq_speakers"_s, tone});
        Rig rig;
        if (!microphone)
            QVERIFY(rig.sinkInputOf(player.processId()));
        rig.start(microphone           ? AudioSource::microphone()
                  : source == u"all"_s ? AudioSource::systemAudio()
                                       : AudioSource::systemAudio(source));
        const std::vector<float> heard = settled(rig);
        QVERIFY2(!heard.empty(), "no audio");
        qInfo("%s", qPrintable(describe(heard, {450})));
        QVERIFY2(std::abs(level(heard, 450) - 0.5) < 0.05, qPrintable(describe(heard, {450})));

        // Each of the recorder's streams asks the server for that mix.
        int streams = 0;
        for (const StereoMicrophone::RecordStream &stream : StereoMicrophone::recordStreams()) {
            if (stream.properties.value(u"application.name"_s) != u"Murmelquill"_s)
                continue;
            ++streams;
            QCOMPARE(stream.properties.value(u"channelmix.normalize"_s), u"true"_s);
            if (microphone)
                QCOMPARE(stream.source, QString::fromLatin1(StereoMicrophone::source));
        }
        QVERIFY(streams > 0);
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("server"); // "none", or a private server's setup
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<int>("kind"); // a StreamingRecordingError kind; -1: the sound server's own error
        QTest::addColumn<QString>("description");
        const QString noInput = u"No audio input device available — check the sound server's input source"_s;
        using Kind = StreamingAudioRecorder::StreamingRecordingError::Kind;
        QTest::newRow("a monitor as default source is no microphone")
            << u"monitor"_s << true << int(Kind::noInputDevice) << noInput;
        QTest::newRow("no sound server is no microphone") << u"none"_s << true << int(Kind::noInputDevice) << noInput;
        QTest::newRow("no output device for all applications")
            << u"empty"_s << false << int(Kind::noDisplayFound)
            << u"No audio output device found for system audio capture — check the sound server"_s;
        QTest::newRow("a wrong server address gives the server's own error") << u"none"_s << false << -1 << QString();
    }

    void startFailures()
    {
        QFETCH(QString, server);
        QFETCH(bool, microphone);
        QFETCH(int, kind);
        QFETCH(QString, description);
        QByteArray address;
        const auto running = PrivateSoundServer::startNamed(server, &address);
        QVERIFY(running || server == u"none"_s);
        Rig rig(address);
        try {
            rig.start(microphone ? AudioSource::microphone() : AudioSource::systemAudio());
            QFAIL("the recording started");
        } catch (const StreamingAudioRecorder::StreamingRecordingError &error) {
            QCOMPARE(int(error.kind()), kind);
            QCOMPARE(error.errorDescription(), description);
        } catch (const AudioCaptureError &error) {
            QCOMPARE(kind, -1);
            QCOMPARE(error.kind(), AudioCaptureError::Kind::platform);
            qInfo("%s", qPrintable(error.errorDescription()));
            QVERIFY(!error.errorDescription().isEmpty());
        }
        QVERIFY(!rig.recorder->isRecording());
        QCOMPARE(segmentFiles(), QStringList());
    }

    void cutsSegmentsOfTheRealStream()
    {
        PrivateSoundServer server(PrivateSoundServer::Setup::pipe);
        QVERIFY(server.pactl({u"info"_s}));
        Rig rig(server.address());
        rig.recorder->configureSegmentDuration(10);
        rig.start(AudioSource::microphone());

        // Speech with a pause after 9.5 s, then 13 s without one, then a last stretch.
        std::vector<float> audio = FakeMeetingAudioCapture::Controls::tone(9.5);
        const auto append = [&](const std::vector<float> &more) {
            audio.insert(audio.end(), more.begin(), more.end());
        };
        append(FakeMeetingAudioCapture::Controls::silence(0.5));
        append(FakeMeetingAudioCapture::Controls::tone(13));
        append(FakeMeetingAudioCapture::Controls::silence(1));
        const int fifo = ::open(QFile::encodeName(server.pipeSource()).constData(), O_WRONLY);
        QVERIFY(fifo >= 0);
        // In pieces of 20 ms: the source reads what is there, so this sets the chunks' size.
        for (size_t at = 0; at < audio.size(); at += 320) {
            const size_t bytes = std::min<size_t>(320, audio.size() - at) * sizeof(float);
            QCOMPARE(::write(fifo, audio.data() + at, bytes), ssize_t(bytes));
            QThread::usleep(500);
        }
        ::close(fifo);
        QTRY_COMPARE_WITH_TIMEOUT(rig.heard.size(), audio.size(), settleMs);
        rig.recorder->stopRecording();

        qInfo("largest chunk %lld frames", qlonglong(rig.largestChunk));
        QCOMPARE(rig.segments.size(), 3);
        std::vector<float> joined;
        std::vector<double> lengths;
        for (const auto &[bytes, start] : rig.segments) {
            const RecordedWav wav = RecordedWav::parse(bytes);
            QVERIFY2(wav.valid, qPrintable(wav.problem));
            QCOMPARE(wav.rate, 16000u);
            lengths.push_back(wav.seconds());
            joined.insert(joined.end(), wav.samples.begin(), wav.samples.end());
        }
        qInfo("segments of %.3f, %.3f and %.3f s", lengths[0], lengths[1], lengths[2]);
        const double slack = double(rig.largestChunk) / 16000;
        // The pause ends the first once 0.3 s of it are in; the second runs to the maximum.
        QVERIFY(lengths[0] >= 9.8 && lengths[0] <= 9.8 + 2 * slack);
        QVERIFY(lengths[1] >= 12 && lengths[1] < 12 + slack);
        QCOMPARE(rig.segments[0].second, 0.0);
        QVERIFY(rig.segments[1].second <= rig.segments[2].second);
        // Nothing lost, nothing changed on the way.
        QVERIFY(joined == audio);
        QVERIFY(joined == rig.heard);
    }
};

MQ_TEST_MAIN(TestMeetingCapture)
#include "tst_meetingcapture.moc"
