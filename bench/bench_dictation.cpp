// The real app on the headless desktop (source scripts/desktop.sh; desktop_up), with mocks
// that answer at once: how long from the hotkey's release until the text is in the target
// field, less the fixed waits of the insertion (200 ms re-activation, and 50 ms before a
// paste when that path is taken), and from the key-down until the recording panel is mapped.
// Prints every run and the medians.   bench_dictation [runs=20]
#include "DictationRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString polished = u"Bench words, polished."_s;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

/// Runs the event loop (so the mocks answer without delay) until `done` or the time ran out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

/// Watches the root window for the panel: an override-redirect top-level window of the
/// panel's size being mapped.
class PanelWatch
{
public:
    explicit PanelWatch(Display *display)
        : m_display(display), m_notifier(ConnectionNumber(display), QSocketNotifier::Read)
    {
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XFlush(m_display);
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { drain(); });
    }

    void drain()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            const qint64 now = monotonicNs();
            if (event.type == CreateNotify && event.xcreatewindow.override_redirect)
                m_sizes.insert(event.xcreatewindow.window,
                               QSize(event.xcreatewindow.width, event.xcreatewindow.height));
            else if (event.type == ConfigureNotify && m_sizes.contains(event.xconfigure.window))
                m_sizes.insert(event.xconfigure.window, QSize(event.xconfigure.width, event.xconfigure.height));
            else if (event.type == MapNotify && event.xmap.override_redirect &&
                     m_sizes.value(event.xmap.window) == QSize(300, 70) && !m_mappedAt)
                m_mappedAt = now;
            else if (event.type == DestroyNotify)
                m_sizes.remove(event.xdestroywindow.window);
        }
    }
    void reset()
    {
        drain();
        m_mappedAt = 0;
    }
    qint64 mappedAt() const { return m_mappedAt; }

private:
    Display *m_display;
    QSocketNotifier m_notifier;
    QHash<Window, QSize> m_sizes;
    qint64 m_mappedAt = 0;
};

int fail(const char *what)
{
    std::fprintf(stderr, "bench_dictation: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    constexpr int warmUps = 2;

    MockHttpServer mock;
    qint64 uploadAt = 0;
    qint64 chatAt = 0;
    mock.setHandler([&](const MockRequest &request) {
        if (request.path == "/v1/audio/transcriptions") {
            uploadAt = monotonicNs();
            return DictationRig::transcriptionReply(u"bench words polished"_s);
        }
        chatAt = monotonicNs();
        return DictationRig::chatReply(polished);
    });
    if (!DictationRig::storeKeys(u"sk-bench-openai"_s, u"sk-bench-chat"_s))
        return fail("the Secret Service is not reachable (run on the headless desktop)");

    DictationRig::TargetFields target;
    if (!target.start() || !target.watch("line"))
        return fail("the target application did not come up");
    DictationRig::App app;
    app.writeSettings(QJsonObject{{u"openaiBaseURL"_s, mock.url().toString()},
                                  {u"transcriptionProvider"_s, u"openai"_s},
                                  {u"llmProvider"_s, u"openai"_s},
                                  {u"hotkey"_s, u"control"_s}});
    if (!app.start())
        return fail("murmelquill did not start");

    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return fail("no X display");
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    auto panelWatch = std::make_unique<PanelWatch>(display);
    PanelWatch &panel = *panelWatch;

    QList<double> releaseToText;
    QList<double> keyDownToPanel;
    std::printf("%4s %16s %18s %8s   %s\n", "run", "key-down→panel", "release→text-waits", "path",
                "(release→upload received, →chat received, →text less waits)");
    for (int i = 0; i < warmUps + runs; ++i) {
        target.set("line", QString());
        if (!target.focus("line"))
            return fail("the target field did not take the focus");
        waitUntil([] { return false; }, 300); // the field's own change report of the reset
        target.takeChanges();
        panel.reset();
        const qsizetype mark = app.logMark();

        const qint64 down = monotonicNs();
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XFlush(display);
        if (!waitUntil([&] { return panel.mappedAt() != 0; }, 10000))
            return fail("the recording panel did not appear");
        const qint64 panelAt = panel.mappedAt();
        // Past the shortest recording that is kept.
        waitUntil([] { return false; }, 600);

        uploadAt = chatAt = 0;
        const qint64 up = monotonicNs();
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XFlush(display);
        qint64 textAt = 0;
        if (!waitUntil(
                [&] {
                    for (const auto &change : target.takeChanges())
                        if (change.text == polished && !textAt)
                            textAt = change.monotonicNs;
                    return textAt != 0;
                },
                20000))
            return fail(qPrintable(u"the text did not arrive:\n"_s + app.logSince(mark)));
        if (!app.waitForLog(u"[AppStateManager] → idle"_s, mark, 20000))
            return fail("the dictation did not end");

        const bool pasted = !app.logSince(mark).contains(u"[TextInjector] Injected via AXUIElement"_s);
        const double fixedMs = pasted ? 250 : 200;
        const double overhead = double(textAt - up) / 1e6 - fixedMs;
        const double toPanel = double(panelAt - down) / 1e6;
        std::printf("%4s %14.1f ms %15.1f ms %8s   (%.1f, %.1f, %.1f ms)\n",
                    i < warmUps ? "warm" : qPrintable(QString::number(i - warmUps + 1)), toPanel, overhead,
                    pasted ? "paste" : "a11y", double(uploadAt - up) / 1e6, double(chatAt - up) / 1e6,
                    double(textAt - chatAt) / 1e6 - fixedMs);
        std::fflush(stdout);
        if (i >= warmUps) {
            releaseToText.append(overhead);
            keyDownToPanel.append(toPanel);
        }
        waitUntil([] { return false; }, 200);
    }
    panelWatch.reset();
    XCloseDisplay(display);

    std::printf("\nmedian of %d dictations:\n", runs);
    std::printf("  key release → text in the field, less the fixed waits: %.1f ms (min %.1f, max %.1f)\n",
                median(releaseToText), *std::min_element(releaseToText.cbegin(), releaseToText.cend()),
                *std::max_element(releaseToText.cbegin(), releaseToText.cend()));
    std::printf("  key-down → recording panel mapped:                      %.1f ms (min %.1f, max %.1f)\n",
                median(keyDownToPanel), *std::min_element(keyDownToPanel.cbegin(), keyDownToPanel.cend()),
                *std::max_element(keyDownToPanel.cbegin(), keyDownToPanel.cend()));
    std::printf("  target: under 30 ms of our own overhead\n");
    app.stop();
    return 0;
}
