// Key-down to first captured frame, and CPU while recording, on the real X11 and PulseAudio
// backends. Run it on the headless desktop (scripts/desktop.sh) or a real session:
//   bench_recorder [rounds=20] [seconds=30]
// It presses Control_L through XTest as another program would, so the monitor counts it.
#include "BenchClock.h"
#include "dictation/AudioRecorder.h"
#include "dictation/HotkeyMonitor.h"
#include "foundation/Settings.h"
#include "platform/pulse/PulseAudioCapture.h"
#include "platform/pulse/PulseContext.h"
#include "platform/x11/XInput2HotkeySource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::nowNs;
using bench::reportLatencies;
using bench::spin;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 30;
    Settings::initialize();
    Settings::remove(u"hotkey"_s);

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_recorder: no X display\n");
        return 1;
    }
    const unsigned control = XKeysymToKeycode(display, XK_Control_L);
    const auto sendControl = [&](bool press) {
        XTestFakeKeyEvent(display, control, press ? True : False, CurrentTime);
        XFlush(display);
    };

    // Connected before the first press, as the app connects at start-up.
    const auto pulse = std::make_shared<PulseContext>();
    pulse->start();
    if (!spin([&] { return pulse->snapshot().state == PulseContext::State::ready; }, 5000)) {
        std::fprintf(stderr, "bench_recorder: no sound server: %s\n", qPrintable(pulse->snapshot().lastError));
        return 1;
    }
    XInput2HotkeySource source;
    HotkeyMonitor monitor(&source);
    AudioRecorder recorder(std::make_unique<PulseAudioCapture>(pulse));

    std::atomic<qint64> firstFrameNs = 0;
    qint64 keyDownNs = 0;
    qint64 startedNs = 0;
    bool up = false;
    QString failure;
    monitor.setOnKeyDown([&] {
        keyDownNs = nowNs();
        recorder.setOnAudioBuffer([&](const AudioBuffer &buffer) {
            qint64 expected = 0;
            if (buffer.frameLength() > 0)
                firstFrameNs.compare_exchange_strong(expected, nowNs());
        });
        try {
            recorder.startRecording();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        startedNs = nowNs();
    });
    monitor.setOnKeyUp([&] {
        if (const auto url = recorder.stopRecording().url)
            QFile::remove(*url);
        up = true;
    });
    monitor.start();
    if (!monitor.isListening()) {
        std::fprintf(stderr, "bench_recorder: cannot watch keys\n");
        return 1;
    }

    std::vector<double> toCallback, toStarted, toFirstFrame, startToFirstFrame;
    for (int i = 0; i < rounds; ++i) {
        firstFrameNs = 0;
        keyDownNs = startedNs = 0;
        up = false;
        const qint64 pressNs = nowNs();
        sendControl(true);
        if (!spin([&] { return firstFrameNs.load() != 0 || !failure.isEmpty(); }, 5000)) {
            std::fprintf(stderr, "bench_recorder: no frame within 5 s\n");
            return 1;
        }
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "bench_recorder: %s\n", qPrintable(failure));
            return 1;
        }
        toCallback.push_back(double(keyDownNs - pressNs) / 1e6);
        toStarted.push_back(double(startedNs - pressNs) / 1e6);
        toFirstFrame.push_back(double(firstFrameNs - pressNs) / 1e6);
        startToFirstFrame.push_back(double(firstFrameNs - keyDownNs) / 1e6);
        sendControl(false);
        spin([&] { return up; }, 5000);
        spin([] { return false; }, 100);
    }
    std::printf("Key-down to first captured frame, %d rounds\n", rounds);
    reportLatencies("key press -> onKeyDown", toCallback, 34);
    reportLatencies("key press -> recording started", toStarted, 34);
    reportLatencies("key press -> first frame", toFirstFrame, 34);
    reportLatencies("onKeyDown -> first frame", startToFirstFrame, 34);

    // CPU of the whole process while one recording runs.
    std::atomic<qint64> frames = 0;
    recorder.setOnAudioBuffer([&](const AudioBuffer &buffer) { frames += buffer.frameLength(); });
    const QString path = recorder.startRecording();
    const bench::CpuShare share = bench::runEventLoopFor(seconds);
    recorder.stopRecording();
    QFile::remove(path);
    std::printf("Recording %.1f s: %lld frames (%.1f s of audio), CPU %.3f s = %.2f%% of one core\n", share.wallSeconds,
                qlonglong(frames.load()), double(frames.load()) / 16000, share.cpuSeconds, share.percentOfOneCore());
    monitor.stop();
    XCloseDisplay(display);
    return 0;
}
