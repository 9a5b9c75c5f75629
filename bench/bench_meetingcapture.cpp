// The meeting recorder on one application's audio, on the real PulseAudio and X11 backends.
// Run it on the headless desktop (scripts/desktop.sh) or a real session:
//   bench_meetingcapture [seconds=60] [rounds=20]
// 1. CPU of the whole process (all threads) while it records one application with segment
//    writing, as a share of one core.
// 2. A tone starting in a running player -> its first frames in the recorder's callback. The
//    player is this program again (--player), writing 10 ms pieces into a 20 ms server buffer;
//    the tone starts when its first piece is handed to the server.
// 3. A new stream of the application (paplay starting) -> its first frames in the callback:
//    noticing the stream and attaching to it.
#include "AppPlayer.h"
#include "AwaitTask.h"
#include "BenchClock.h"

#include "foundation/WavFileWriter.h"
#include "meeting/StreamingAudioRecorder.h"
#include "platform/fake/FakeMeetingAudioCapture.h"
#include "platform/pulse/PulseContext.h"
#include "platform/pulse/PulseMeetingCapture.h"
#include "platform/pulse/PulseRunningApplications.h"
#include "platform/pulse/PulseStreamDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <pulse/timeval.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;
using Capture = FakeMeetingAudioCapture::Controls;

namespace {

using bench::nowNs;
using bench::reportLatencies;
using bench::spin;

QString loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2) : u"?"_s;
}

bool loud(const AudioBuffer &buffer)
{
    double sum = 0;
    for (const float sample : buffer.samples)
        sum += double(sample) * double(sample);
    return !buffer.samples.empty() && std::sqrt(sum / double(buffer.samples.size())) > 0.05;
}

/// Speech-like: 8 s of tone and 1 s of silence, over and over, so segments end at pauses.
QString patternFile(int seconds)
{
    const QString path = QDir(QDir::tempPath()).filePath(u"bench-meeting-%1s.wav"_s.arg(seconds));
    QFile::remove(path);
    WavFileWriter writer(16000);
    if (!writer.open(path))
        return {};
    for (int at = 0; at < seconds; at += 9) {
        const std::vector<float> tone = Capture::tone(8, 0.3f);
        const std::vector<float> silence = Capture::silence(1);
        writer.write(tone.data(), qsizetype(tone.size()));
        writer.write(silence.data(), qsizetype(silence.size()));
    }
    writer.finish();
    return path;
}

/// The player of part 2: silence, and 200 ms of tone for each line on standard input; prints
/// the steady-clock time at which each tone's first piece goes to the server.
int player()
{
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 16000, 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(-1);
    int error = 0;
    pa_simple *stream =
        pa_simple_new(nullptr, "BenchTone", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, &attributes, &error);
    if (!stream) {
        std::fprintf(stderr, "player: %s\n", pa_strerror(error));
        return 1;
    }
    const std::vector<float> tone = Capture::tone(0.2, 0.3f);
    const std::vector<float> silence(160, 0.0f);
    size_t toneAt = tone.size();
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (toneAt == tone.size() && poll(&input, 1, 0) > 0) {
            char line[16];
            if (!std::fgets(line, sizeof line, stdin))
                break;
            toneAt = 0;
            std::printf("%lld\n", qlonglong(nowNs()));
            std::fflush(stdout);
        }
        const float *piece = toneAt < tone.size() ? tone.data() + toneAt : silence.data();
        if (toneAt < tone.size())
            toneAt += 160;
        if (pa_simple_write(stream, piece, 160 * sizeof(float), &error) < 0)
            break;
    }
    pa_simple_free(stream);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--player") == 0)
        return player();
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    std::printf("load average before: %s (%d cores)\n", qPrintable(loadAverage()), QThread::idealThreadCount());

    const auto pulse = std::make_shared<PulseContext>();
    pulse->start();
    if (!spin([&] { return pulse->snapshot().state == PulseContext::State::ready; }, 5000)) {
        std::fprintf(stderr, "bench_meetingcapture: no sound server: %s\n", qPrintable(pulse->snapshot().lastError));
        return 1;
    }
    const auto directory = std::make_shared<PulseStreamDirectory>(pulse);
    const auto applications = std::make_shared<PulseRunningApplications>(directory);
    StreamingAudioRecorder recorder(std::make_unique<PulseMeetingCapture>(pulse, applications));
    const auto listed = [&](const QString &id) {
        return spin(
            [&] {
                const auto inputs = applications->sinkInputsOf(id, directory->listing());
                return !inputs.isEmpty();
            },
            5000);
    };
    const auto startOn = [&](const QString &id) {
        try {
            awaitTask(recorder.startRecording(AudioSource::systemAudio(id)), 10000);
            return true;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "bench_meetingcapture: %s\n", error.what());
            return false;
        }
    };

    // 1. CPU while one application is recorded and segments are written.
    {
        AppPlayer player({u"Bench"_s, u"mq.bench.cpu"_s, u"@DEFAULT_SINK@"_s, patternFile(seconds + 10)});
        recorder.configureSegmentDuration(10);
        if (!listed(u"mq.bench.cpu"_s) || !startOn(u"mq.bench.cpu"_s))
            return 1;
        qint64 frames = 0, chunks = 0, segments = 0;
        recorder.setOnAudioBuffer([&](const AudioBuffer &buffer) {
            frames += buffer.frameLength();
            ++chunks;
        });
        recorder.setOnSegmentReady([&](const StreamingAudioRecorder::FinishedSegment &segment) {
            QFile::remove(segment.path);
            ++segments;
        });
        const bench::CpuShare share = bench::runEventLoopFor(seconds);
        recorder.stopRecording();
        recorder.setOnAudioBuffer(nullptr);
        recorder.setOnSegmentReady(nullptr);
        std::printf("One application for %.1f s: %.1f s of audio in %lld chunks, %lld segments; "
                    "CPU %.3f s = %.2f%% of one core\n",
                    share.wallSeconds, double(frames) / 16000, qlonglong(chunks), qlonglong(segments), share.cpuSeconds,
                    share.percentOfOneCore());
    }

    // 2. A tone starting in a player that is already running.
    {
        QProcess player;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PULSE_PROP"_s, u"application.id=mq.bench.tone"_s);
        player.setProcessEnvironment(environment);
        player.start(QCoreApplication::applicationFilePath(), {u"--player"_s});
        if (!player.waitForStarted() || !listed(u"mq.bench.tone"_s) || !startOn(u"mq.bench.tone"_s))
            return 1;
        std::vector<double> delays;
        qint64 toneStarted = 0;
        recorder.setOnAudioBuffer([&](const AudioBuffer &buffer) {
            if (toneStarted != 0 && loud(buffer)) {
                delays.push_back(double(nowNs() - toneStarted) / 1e6);
                toneStarted = 0;
            }
        });
        for (int i = 0; i < rounds; ++i) {
            spin([] { return false; }, 600);
            player.write("tone\n");
            if (!spin([&] { return player.canReadLine(); }, 2000))
                break;
            toneStarted = player.readLine().trimmed().toLongLong();
            spin([&] { return toneStarted == 0; }, 2000);
        }
        recorder.stopRecording();
        recorder.setOnAudioBuffer(nullptr);
        player.kill();
        player.waitForFinished();
        reportLatencies("tone starts in a running player -> callback", delays, 44);
    }

    // 3. A new stream of an application that is already there.
    {
        QProcess present;
        present.start(u"parec"_s, {u"--client-name=BenchNew"_s, u"--property=application.id=mq.bench.new"_s, u"--raw"_s,
                                   u"/dev/null"_s});
        if (!present.waitForStarted() ||
            !spin(
                [&] {
                    const auto running = applications->runningApplications();
                    return std::any_of(running.begin(), running.end(),
                                       [](const auto &app) { return app.bundleIdentifier == u"mq.bench.new"_s; });
                },
                5000) ||
            !startOn(u"mq.bench.new"_s))
            return 1;
        const QString file = AppPlayer::toneFile(600, 0.4);
        std::vector<double> delays;
        for (int i = 0; i < std::min(rounds, 10); ++i) {
            qint64 first = 0;
            recorder.setOnAudioBuffer([&](const AudioBuffer &buffer) {
                if (first == 0 && loud(buffer))
                    first = nowNs();
            });
            const qint64 started = nowNs();
            AppPlayer player({u"BenchNew"_s, u"mq.bench.new"_s, u"@DEFAULT_SINK@"_s, file});
            if (spin([&] { return first != 0; }, 3000))
                delays.push_back(double(first - started) / 1e6);
            spin([&] { return !player.isRunning(); }, 3000);
            spin([] { return false; }, 200);
        }
        recorder.stopRecording();
        recorder.setOnAudioBuffer(nullptr);
        present.kill();
        present.waitForFinished();
        reportLatencies("a new stream (player start) -> callback", delays, 44);
    }
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
