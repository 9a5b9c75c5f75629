// The dictation's own key-down on the real backends (the X11 key watch, the sound server, the
// recording panel), run in this process: how long from the hotkey's press until the first
// captured frame reaches the recorder and until the panel is asked to show; then what quick
// shortcuts (Control held, C pressed after a gap, both released) leave behind: how often the
// panel came up and whether a recording was started. Run it on the headless desktop
// (scripts/desktop.sh):
//   bench_keydown [rounds=20]
// Keys go in through XTest as another program's would, so the key watch counts them.
#include "BenchClock.h"
#include "app/PlatformBackends.h"
#include "dictation/AppStateManager.h"
#include "foundation/Settings.h"
#include "platform/AudioCapture.h"
#include "platform/Backends.h"
#include "platform/HotkeySource.h"
#include "services/KeychainService.h"
#include "services/PermissionsManager.h"
#include "ui/recordingpanel/RecordingPanelController.h"

#include <QApplication>
#include <QCoroTask>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::nowNs;
using bench::reportLatencies;
using bench::spin;

std::atomic<qint64> firstFrameNs = 0;

/// The real capture, noting when its first frame of each recording arrives (audio thread).
class TimedCapture : public AudioCapture
{
public:
    explicit TimedCapture(std::unique_ptr<AudioCapture> real) : m_real(std::move(real)) {}
    void open() override { m_real->open(); }
    void start(FramesHandler onFrames, FailureHandler onFailure) override
    {
        m_real->start(
            [onFrames = std::move(onFrames)](const float *samples, qsizetype frames) {
                qint64 expected = 0;
                if (frames > 0)
                    firstFrameNs.compare_exchange_strong(expected, nowNs());
                onFrames(samples, frames);
            },
            std::move(onFailure));
    }
    void stop() override { m_real->stop(); }

private:
    std::unique_ptr<AudioCapture> m_real;
};

/// The real panel, noting what the dictation asks of it.
class TimedPanel : public RecordingPanel
{
public:
    void show(AudioRecorder *recorder, StreamingTranscriber *transcriber) override
    {
        if (!shownNs)
            shownNs = nowNs();
        ++shows;
        real.show(recorder, transcriber);
    }
    void showThinking() override
    {
        ++others;
        real.showThinking();
    }
    void showCancelled() override
    {
        ++others;
        real.showCancelled();
    }
    void showError(const QString &title, const QString &message, std::optional<ErrorAction> action) override
    {
        ++others;
        real.showError(title, message, action);
    }
    void hide() override { real.hide(); }

    void reset()
    {
        shownNs = 0;
        shows = others = 0;
    }

    RecordingPanelController real;
    qint64 shownNs = 0;
    int shows = 0;
    int others = 0; ///< thinking, cancelled or an error
};

int fail(const char *what)
{
    std::fprintf(stderr, "bench_keydown: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    Settings::initialize();
    Settings::setValue(u"hotkey"_s, u"control"_s);
    Settings::setValue(u"transcriptionProvider"_s, u"openai"_s);
    Settings::setValue(u"llmProvider"_s, u"openai"_s);
    Settings::setValue(u"streamingPreviewEnabled"_s, false);
    // A hold long enough to count goes to a port where nothing answers: it ends in an error.
    Settings::setValue(u"openaiBaseURL"_s, u"http://127.0.0.1:9"_s);

    Backends backends = PlatformBackends::create();
    backends.secretStore.reset(); // the keys below stay in memory
    AudioCapture::Factory realCapture = backends.audioCapture;
    backends.audioCapture = [realCapture] { return std::make_unique<TimedCapture>(realCapture()); };
    Backends::install(backends);
    KeychainService::saveOpenAIKey(u"sk-bench-openai"_s);
    KeychainService::saveAPIKey(u"sk-bench-chat"_s);
    if (!spin([] { return PermissionsManager::microphoneState().hasMicrophone(); }, 5000))
        return fail("the sound server has no microphone (run on the headless desktop)");

    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return fail("no X display");
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode c = XKeysymToKeycode(display, XK_c);
    const auto send = [&](KeyCode key, bool press) {
        XTestFakeKeyEvent(display, key, press ? True : False, CurrentTime);
        XFlush(display);
    };

    // The key watch starts only once accessibility is known to be on, which is asked of the bus
    // without blocking, as the app's launch does before it starts the watch.
    bool checked = false;
    const auto check = [&checked]() -> QCoro::Task<void> {
        co_await PermissionsManager::checkAccessibility();
        checked = true;
    };
    auto checking = check();
    if (!spin([&] { return checked; }, 5000) || !PermissionsManager::isAccessibilityGranted())
        return fail("accessibility is not on (run on the headless desktop)");

    TimedPanel panel;
    AppStateManager manager(&panel);
    manager.start();
    if (!spin([] { return Backends::installed()->hotkeySource->isOpen(); }, 5000))
        return fail("the key watch did not start");
    const auto idle = [&] { return manager.state().kind == RecordingState::Kind::idle; };

    // Plain holds: press, wait for the first frame and the panel, cancel, release.
    std::vector<double> toFrame, toPanel;
    for (int i = 0; i < rounds + 2; ++i) {
        firstFrameNs = 0;
        panel.reset();
        const qint64 pressNs = nowNs();
        send(control, true);
        if (!spin([&] { return firstFrameNs.load() != 0 && panel.shownNs != 0; }, 5000)) {
            send(control, false);
            return fail("no frame or no panel within 5 s");
        }
        if (i >= 2) { // the first two warm the sound server and the panel up
            toFrame.push_back(double(firstFrameNs - pressNs) / 1e6);
            toPanel.push_back(double(panel.shownNs - pressNs) / 1e6);
        }
        manager.cancelRecording();
        send(control, false);
        spin([] { return false; }, 1000); // the cancelled notice hides meanwhile
    }
    std::printf("Plain holds through the dictation's key-down, %d rounds\n", rounds);
    reportLatencies("key press -> first frame", toFrame, 34);
    reportLatencies("key press -> panel asked to show", toPanel, 34);

    // Quick shortcuts: Control, C after a gap, C released, Control released 40 ms later.
    std::printf("\nShortcuts (Control, C after the gap, release): %d rounds per gap\n", rounds);
    std::printf("%8s %16s %22s %20s\n", "gap", "panel came up", "thinking/cancel/error", "recording started");
    for (const int gapMs : {80, 150, 250, 400}) {
        int panels = 0;
        int others = 0;
        int recordings = 0;
        for (int i = 0; i < rounds; ++i) {
            panel.reset();
            bool recorded = false;
            const QMetaObject::Connection watch =
                QObject::connect(&manager, &AppStateManager::stateChanged, [&](const RecordingState &state) {
                    recorded |= state.kind == RecordingState::Kind::recording;
                });
            send(control, true);
            spin([] { return false; }, gapMs);
            send(c, true);
            send(c, false);
            spin([] { return false; }, 40);
            send(control, false);
            spin([] { return false; }, 700);
            if (!spin(idle, 5000))
                return fail("the dictation did not end");
            QObject::disconnect(watch);
            panels += panel.shows > 0 ? 1 : 0;
            others += panel.others > 0 ? 1 : 0;
            recordings += recorded ? 1 : 0;
            spin([] { return false; }, 300);
        }
        std::printf("%5d ms %10d of %-3d %16d of %-3d %14d of %-3d\n", gapMs, panels, rounds, others, rounds,
                    recordings, rounds);
    }
    manager.stop();
    XCloseDisplay(display);
    return 0;
}
