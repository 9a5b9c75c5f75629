// CPU of the streaming preview's audio path: converting each recorder buffer on the audio
// thread, then resampling to 24 kHz, Base64, JSON and sending on the main thread, while 60 s of
// audio stream in real time to a loopback live service on a thread of its own (not counted).
//   bench_livepreview [seconds=60] [--fast]   (--fast: no real-time pacing)
#include "TempHome.h"

#include "foundation/Settings.h"
#include "services/KeychainService.h"
#include "speech/StreamingTranscriber.h"
#include "speech/live/LiveAudioChunk.h"
#include "speech/live/PcmResampler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int bufferFrames = 1024; // the recorder's tap
constexpr int rate = 16000;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

/// The live service: confirms each session and counts the appended audio.
class Sink : public QObject
{
public:
    std::atomic<int> appends{0};
    std::atomic<qint64> bytes{0};
    std::atomic<quint16> port{0};

    void listen()
    {
        m_server = new QWebSocketServer(u"sink"_s, QWebSocketServer::NonSecureMode, this);
        m_server->listen(QHostAddress::LocalHost, 0);
        connect(m_server, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket *socket = m_server->nextPendingConnection();
            connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &message) {
                bytes += message.size();
                if (message.contains(u"\"session.update\""_s))
                    socket->sendTextMessage(uR"({"type":"session.updated"})"_s);
                else
                    ++appends;
            });
        });
        port = m_server->serverPort();
    }

private:
    QWebSocketServer *m_server = nullptr;
};

/// Speech-like test audio: a few drifting partials and some noise.
std::vector<std::vector<float>> makeAudio(int seconds)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    const int buffers = seconds * rate / bufferFrames;
    std::vector<std::vector<float>> audio(static_cast<size_t>(buffers), std::vector<float>(bufferFrames));
    long n = 0;
    for (auto &buffer : audio)
        for (float &sample : buffer) {
            const double t = double(n++) / rate;
            const double pitch = 140 + 30 * std::sin(2 * M_PI * 0.7 * t);
            sample = float(0.3 * std::sin(2 * M_PI * pitch * t) + 0.15 * std::sin(2 * M_PI * 3.1 * pitch * t) +
                           0.05 * std::sin(2 * M_PI * 11.3 * pitch * t)) +
                     noise(random);
        }
    return audio;
}

bool spin(const std::function<bool()> &done, int timeoutMs)
{
    // Sleeps between events, as the app's loop does; the timer only wakes it to look.
    QTimer wake;
    wake.start(500);
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

void report(const char *what, double cpuSeconds, double audioSeconds)
{
    std::printf("%-44s %8.1f ms CPU  %6.3f %% of one core\n", what, cpuSeconds * 1000, 100 * cpuSeconds / audioSeconds);
}

} // namespace

int main(int argc, char **argv)
{
    TempHome home;
    QCoreApplication app(argc, argv);
    int seconds = 60;
    bool fast = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--fast") == 0)
            fast = true;
        else
            seconds = std::max(1, atoi(argv[i]));
    }
    Settings::initialize();

    QThread serviceThread;
    Sink sink;
    sink.moveToThread(&serviceThread);
    serviceThread.start();
    QMetaObject::invokeMethod(&sink, &Sink::listen, Qt::BlockingQueuedConnection);
    Settings::setValue(u"openaiBaseURL"_s, u"http://127.0.0.1:%1"_s.arg(sink.port.load()));
    KeychainService::saveOpenAIKey(u"sk-bench"_s);

    const std::vector<std::vector<float>> audio = makeAudio(seconds);
    const double audioSeconds = double(audio.size()) * bufferFrames / rate;

    // The pieces alone, in a tight loop.
    {
        const double start = threadCpuSeconds();
        qsizetype total = 0;
        for (const auto &buffer : audio)
            total += LiveAudioChunk::float32ToInt16PCM(buffer)->size();
        report("conversion alone", threadCpuSeconds() - start, audioSeconds);
        PcmResampler resampler;
        const QByteArray chunk = *LiveAudioChunk::float32ToInt16PCM(audio.front());
        const double resampleStart = threadCpuSeconds();
        for (size_t i = 0; i < audio.size(); ++i)
            total += resampler.process(chunk).size();
        report("resampling to 24 kHz alone", threadCpuSeconds() - resampleStart, audioSeconds);
        if (total == 0)
            return 1;
    }

    StreamingTranscriber transcriber;
    transcriber.start(u"en-US"_s);
    if (!spin([&] { return transcriber.isConnected(); }, 10000)) {
        std::fprintf(stderr, "bench_livepreview: the loopback service never confirmed\n");
        return 1;
    }

    // One stream of the recording's buffers in real time. Like the recorder, the audio thread
    // posts each buffer's level to the main thread; with `preview` it also feeds the preview.
    struct Costs
    {
        double feeding = 0; ///< audio thread, inside feedAudioBuffer only
        double main = 0;    ///< main thread, wake-ups included
        double wall = 0;
        bool delivered = false;
    };
    QObject levels;
    int levelUpdates = 0;
    const auto stream = [&](bool preview) {
        Costs costs;
        std::atomic<double> feeding{0};
        std::atomic<bool> fed{false};
        const int appendsBefore = sink.appends;
        const double mainStart = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        std::thread audioThread([&] {
            double spent = 0;
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::microseconds(1'000'000LL * bufferFrames / rate);
            for (const auto &buffer : audio) {
                if (!fast) {
                    next += period;
                    std::this_thread::sleep_until(next);
                }
                QMetaObject::invokeMethod(
                    &levels, [&] { ++levelUpdates; }, Qt::QueuedConnection);
                if (preview) {
                    const double start = threadCpuSeconds();
                    transcriber.feedAudioBuffer(buffer);
                    spent += threadCpuSeconds() - start;
                }
            }
            feeding = spent;
            fed = true;
        });
        costs.delivered = spin([&] { return fed && (!preview || sink.appends - appendsBefore >= int(audio.size())); },
                               (seconds + 30) * 1000);
        costs.main = threadCpuSeconds() - mainStart;
        costs.wall = double(wall.elapsed()) / 1000;
        audioThread.join();
        costs.feeding = feeding;
        return costs;
    };

    const Costs recording = stream(false);
    const Costs previewing = stream(true);
    transcriber.stop();
    serviceThread.quit();
    serviceThread.wait();

    std::printf("streamed %.1f s of audio twice, in %zu buffers of %d frames%s; %d appends, %.1f MB of JSON\n",
                audioSeconds, audio.size(), bufferFrames, fast ? " (not paced)" : " in real time", sink.appends.load(),
                double(sink.bytes.load()) / 1e6);
    if (!recording.delivered || !previewing.delivered) {
        std::fprintf(stderr, "bench_livepreview: not every buffer reached the service\n");
        return 1;
    }
    report("main thread, recording only", recording.main, audioSeconds);
    report("main thread, recording with the preview", previewing.main, audioSeconds);
    report("audio thread: conversion and hand-off", previewing.feeding, audioSeconds);
    const double onTop = previewing.feeding + std::max(0.0, previewing.main - recording.main);
    report("preview on top of the recording", onTop, audioSeconds);
    std::printf("target: under 1 %% of one core\n");
    return 0;
}
