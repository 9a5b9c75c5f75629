// The real app on the headless desktop (source scripts/desktop.sh; desktop_up), with mocks
// that answer at once, dictating recordings of several lengths with speech played into the
// microphone. For each length it measures how long from the hotkey's release until the text
// is in the target field, less the fixed waits of the insertion (200 ms re-activation, and
// 50 ms before a paste when that path is taken) and the 100 ms given the target to answer the
// selection copy when that copy ran after the release; the key-down until the recording panel is
// mapped; the app's resident memory before the key-down and its peak during the dictation;
// and the app's CPU (every thread) while recording with the panel showing. A last phase holds the
// key over silence: the app's CPU and memory while it records nothing, and that the hold is
// discarded with nothing sent to the services and nothing typed. Prints every run, then a table
// of medians.
//
//   bench_dictation [--runs N=3] [--lengths 5,30,60,120] [--silence S=30] [--app path/to/murmelquill]
//
// --silence 0 skips the silent phase; --app compares another build of the app.
#include "BenchClock.h"
#include "DictationRig.h"
#include "ProcessSample.h"
#include "platform/Backends.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString polished = u"Bench words, polished."_s;

const char *speechText = "The quick brown fox jumps over the lazy dog. Dictation turns speech into text, and the "
                         "panel shows the level of the voice while the key is held. Every sentence here is read "
                         "again and again, so the microphone never falls silent for long.";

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

void pause(int ms)
{
    waitUntil([] { return false; }, ms);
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
            const qint64 now = bench::nowNs();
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

struct Options
{
    int runs = 3;
    QList<double> lengths{5, 30, 60, 120};
    double silence = 30;
    QString app;
};

bool parse(const QStringList &arguments, Options &options)
{
    return bench::parseOptions(arguments, [&options](const QString &name, const QString &value) {
        bool ok = true;
        if (name == u"--runs"_s) {
            options.runs = std::max(1, value.toInt(&ok));
        } else if (name == u"--lengths"_s) {
            options.lengths.clear();
            for (const QString &length : value.split(u',', Qt::SkipEmptyParts))
                if (const double seconds = length.toDouble(&ok); ok && seconds >= 1)
                    options.lengths.append(seconds);
            ok = ok && !options.lengths.isEmpty();
        } else if (name == u"--silence"_s) {
            options.silence = value.toDouble(&ok);
        } else if (name == u"--app"_s) {
            options.app = value;
        } else {
            return false;
        }
        return ok;
    });
}

struct Run
{
    bool silent = false;
    int requests = 0; ///< what the services received from the key-down until the dictation ended
    double toPanelMs = 0;
    double releaseToTextMs = 0;   ///< less the fixed waits; none for a silent hold
    double cpuPercent = 0;        ///< of one core, while recording (utime + stime)
    double runPercent = 0;        ///< the same from the threads' exact run time (schedstat)
    double switchesPerSecond = 0; ///< context switches of all threads, while recording
    /// CPU while recording (exact) and context switches per second by thread: "main", or the
    /// thread's name (threads of the same name summed).
    QMap<QString, double> threadPercent;
    QMap<QString, double> threadSwitches;
    double idleRssMiB = 0;
    double peakRssMiB = 0;
};

struct Row
{
    QString label;
    QList<Run> runs;

    QList<double> column(double Run::*field) const
    {
        QList<double> values;
        for (const Run &run : runs)
            values.append(run.*field);
        return values;
    }
};

double largest(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

double smallest(const QList<double> &values)
{
    return values.isEmpty() ? 0 : *std::min_element(values.cbegin(), values.cend());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    Options options;
    QStringList arguments = application.arguments();
    // The older form: a bare run count.
    if (arguments.size() == 2 && arguments.at(1).toInt() > 0)
        arguments = {arguments.at(0), u"--runs"_s, arguments.at(1)};
    if (!parse(arguments, options))
        return fail("usage: bench_dictation [--runs N] [--lengths 5,30,60,120] [--silence S] [--app PATH]");
    constexpr int warmUps = 2;
    constexpr double warmUpSeconds = 0.6;

    // Speech for the microphone, longer than the longest recording.
    QTemporaryDir scratch;
    const QString rawSpeech = scratch.filePath(u"speech-raw.wav"_s);
    const QString speech = scratch.filePath(u"speech.wav"_s);
    const double longest = *std::max_element(options.lengths.cbegin(), options.lengths.cend());
    if (DictationRig::run(u"espeak-ng"_s, {u"-w"_s, rawSpeech, QString::fromLatin1(speechText)}) != 0 ||
        DictationRig::run(u"sox"_s, {rawSpeech, u"-r"_s, u"16000"_s, u"-c"_s, u"1"_s, u"-b"_s, u"16"_s, speech,
                                     u"repeat"_s, QString::number(int(longest / 5) + 2), u"trim"_s, u"0"_s,
                                     QString::number(longest + 5)}) != 0)
        return fail("could not make the speech recording (espeak-ng, sox)");

    // The services answer from a thread of their own, as a real server reads at once.
    DictationRig::ServiceThread services;
    MockHttpServer &mock = services.mock();
    std::atomic<qint64> uploadAt = 0;
    std::atomic<qint64> chatAt = 0;
    std::atomic<int> requests = 0;
    mock.setHandler([&](const MockRequest &request) {
        ++requests;
        if (request.path == "/v1/audio/transcriptions") {
            uploadAt = bench::nowNs();
            return DictationRig::transcriptionReply(u"bench words polished"_s);
        }
        chatAt = bench::nowNs();
        return DictationRig::chatReply(polished);
    });
    if (!DictationRig::storeKeys(u"sk-bench-openai"_s, u"sk-bench-chat"_s))
        return fail("the Secret Service is not reachable (run on the headless desktop)");

    DictationRig::TargetFields target;
    if (!target.start() || !target.watch("line"))
        return fail("the target application did not come up");
    DictationRig::App app;
    if (!options.app.isEmpty())
        app.setProgram(options.app);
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

    // One dictation of `seconds`, with speech in the microphone or not.
    QString error;
    const auto dictate = [&](double seconds, bool withSpeech, Run &run) {
        target.set("line", QString());
        if (!target.focus("line")) {
            error = u"the target field did not take the focus"_s;
            return false;
        }
        QProcess player;
        if (withSpeech) {
            player.start(u"paplay"_s, {u"--device=mq_mic_feed"_s, u"--latency-msec=20"_s, speech});
            if (!player.waitForStarted()) {
                error = u"paplay did not start"_s;
                return false;
            }
        }
        pause(300); // the field's own change report of the reset; the speech under way
        target.takeChanges();
        panel.reset();
        const int requestsBefore = requests;
        const qsizetype mark = app.logMark();
        const ProcessSample idle = ProcessSample::read(app.pid());
        ProcessSample::resetPeakRss(app.pid());

        const qint64 down = bench::nowNs();
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XFlush(display);
        if (!waitUntil([&] { return panel.mappedAt() != 0; }, 10000)) {
            error = u"the recording panel did not appear"_s;
            return false;
        }
        const qint64 releaseAt = down + qint64(seconds * 1e9);
        // The CPU window leaves out the panel's first second and the last moments before the release.
        const bool measureCpu = seconds >= 3;
        ProcessSample cpuStart;
        qint64 cpuStartAt = 0;
        if (measureCpu) {
            pause(int((panel.mappedAt() + 1000000000 - bench::nowNs()) / 1000000));
            cpuStart = ProcessSample::read(app.pid());
            cpuStartAt = bench::nowNs();
            pause(int((releaseAt - 200000000 - bench::nowNs()) / 1000000));
            const ProcessSample cpuEnd = ProcessSample::read(app.pid());
            const double wallMs = double(bench::nowNs() - cpuStartAt) / 1e6;
            run.cpuPercent = (cpuEnd.cpuMs - cpuStart.cpuMs) / wallMs * 100;
            run.runPercent = (cpuEnd.runMs - cpuStart.runMs) / wallMs * 100;
            run.switchesPerSecond = double(cpuEnd.contextSwitches - cpuStart.contextSwitches) / wallMs * 1000;
            QHash<qint64, ProcessSample::Thread> atStart;
            for (const ProcessSample::Thread &thread : cpuStart.threads)
                atStart.insert(thread.tid, thread);
            for (const ProcessSample::Thread &thread : cpuEnd.threads) {
                const ProcessSample::Thread start = atStart.value(thread.tid);
                run.threadPercent[thread.label()] += (thread.runMs - start.runMs) / wallMs * 100;
                run.threadSwitches[thread.label()] +=
                    double(thread.contextSwitches - start.contextSwitches) / wallMs * 1000;
            }
        }
        pause(int(std::max<qint64>(0, releaseAt - bench::nowNs()) / 1000000));

        uploadAt = chatAt = 0;
        const qint64 up = bench::nowNs();
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XFlush(display);
        run.silent = !withSpeech;
        run.toPanelMs = double(panel.mappedAt() - down) / 1e6;
        run.idleRssMiB = idle.rssKb / 1024.0;
        const char *rowFormat = "%8.1f s %7s %12.1f ms %16s    %8.1f %% %7.0f/s %9.1f MiB %9.1f MiB %6s   (%s)\n";
        if (run.silent) {
            // Nothing was said: the hold is dropped, and nothing may reach a service or the field.
            if (!app.waitForLog(u"[AppStateManager] No speech in the recording"_s, mark, 20000)) {
                error = u"the silent hold was not discarded:\n"_s + app.logSince(mark);
                return false;
            }
            pause(1500); // an upload or an insertion would have come by now
            run.requests = requests - requestsBefore;
            const bool typed = !target.takeChanges().isEmpty() || !target.text("line").isEmpty();
            if (run.requests > 0 || typed) {
                error = u"the silent hold sent %1 requests to the services%2:\n"_s.arg(run.requests)
                            .arg(typed ? u" and typed text"_s : QString()) +
                        app.logSince(mark);
                return false;
            }
            run.peakRssMiB = ProcessSample::read(app.pid()).peakRssKb / 1024.0;
            std::printf(rowFormat, seconds, "silence", run.toPanelMs, "—", run.cpuPercent, run.switchesPerSecond,
                        run.idleRssMiB, run.peakRssMiB, "none", "discarded, nothing sent, nothing typed");
        } else {
            qint64 textAt = 0;
            if (!waitUntil(
                    [&] {
                        for (const auto &change : target.takeChanges())
                            if (change.text == polished && !textAt)
                                textAt = change.monotonicNs;
                        return textAt != 0;
                    },
                    60000)) {
                error = u"the text did not arrive:\n"_s + app.logSince(mark);
                return false;
            }
            if (!app.waitForLog(u"[AppStateManager] → idle"_s, mark, 20000)) {
                error = u"the dictation did not end"_s;
                return false;
            }
            const ProcessSample after = ProcessSample::read(app.pid());
            player.kill();
            player.waitForFinished();
            run.requests = requests - requestsBefore;

            const QString log = app.logSince(mark);
            const bool pasted = !log.contains(u"[TextInjector] Injected via AT-SPI"_s);
            const double fixedMs = pasted ? 250 : 200;
            run.releaseToTextMs = double(textAt - up) / 1e6 - DictationRig::insertionWaitsMs(log);
            run.peakRssMiB = after.peakRssKb / 1024.0;
            const QString latency = u"%1 ms"_s.arg(run.releaseToTextMs, 0, 'f', 1);
            const QString parts = u"%1, %2, %3 ms"_s.arg(double(uploadAt - up) / 1e6, 0, 'f', 1)
                                      .arg(double(chatAt - up) / 1e6, 0, 'f', 1)
                                      .arg(double(textAt - chatAt) / 1e6 - fixedMs, 0, 'f', 1);
            std::printf(rowFormat, seconds, "speech", run.toPanelMs, qPrintable(latency), run.cpuPercent,
                        run.switchesPerSecond, run.idleRssMiB, run.peakRssMiB, pasted ? "paste" : "a11y",
                        qPrintable(parts));
        }
        QStringList busiest;
        for (auto it = run.threadPercent.cbegin(); it != run.threadPercent.cend(); ++it)
            if (it.value() >= 0.05)
                busiest.append(u"%1 %2 % %3/s"_s.arg(it.key())
                                   .arg(it.value(), 0, 'f', 2)
                                   .arg(run.threadSwitches.value(it.key()), 0, 'f', 0));
        if (run.runPercent > 0)
            std::printf("%22s exact CPU %.2f %%, by thread (CPU, switches): %s\n", "", run.runPercent,
                        qPrintable(busiest.join(u", "_s)));
        std::fflush(stdout);
        pause(200);
        return true;
    };

    std::printf("%10s %7s %15s %19s %10s %9s %13s %13s %6s   %s\n", "length", "input", "key-down→panel",
                "release→text−waits", "CPU", "switches", "RSS before", "peak RSS", "path",
                "(release→upload received, →chat received, →text less waits)");
    for (int i = 0; i < warmUps; ++i) {
        Run run;
        if (!dictate(warmUpSeconds, true, run))
            return fail(qPrintable(error));
    }

    QList<Row> rows;
    for (const double seconds : options.lengths) {
        Row row{u"%1 s speech"_s.arg(seconds), {}};
        for (int i = 0; i < options.runs; ++i) {
            Run run;
            if (!dictate(seconds, true, run))
                return fail(qPrintable(error));
            row.runs.append(run);
        }
        rows.append(row);
    }
    if (options.silence > 0) {
        Row row{u"%1 s silence"_s.arg(options.silence), {}};
        for (int i = 0; i < options.runs; ++i) {
            Run run;
            if (!dictate(options.silence, false, run))
                return fail(qPrintable(error));
            row.runs.append(run);
        }
        rows.append(row);
    }
    panelWatch.reset();
    XCloseDisplay(display);
    app.stop();

    std::printf("\nmedians of %d dictations per row (min–max in brackets); CPU of the whole app (all threads) while "
                "recording, %% of one core: utime+stime, and exact run time (schedstat)\n",
                options.runs);
    std::printf("%-14s %28s %16s %22s %12s %12s %14s %14s %16s %9s\n", "recording", "release→text−waits ms",
                "→panel ms", "CPU % recording", "exact CPU %", "switches/s", "RSS before", "peak RSS", "peak−before",
                "requests");
    for (const Row &row : rows) {
        const QList<double> latency = row.column(&Run::releaseToTextMs);
        const QList<double> cpu = row.column(&Run::cpuPercent);
        QList<double> growth;
        for (const Run &run : row.runs)
            growth.append(run.peakRssMiB - run.idleRssMiB);
        QList<double> sent;
        for (const Run &run : row.runs)
            sent.append(run.requests);
        // A silent hold has no text to wait for.
        const QString latencyCell = row.runs.constFirst().silent ? u"—"_s
                                                                 : u"%1 (%2–%3)"_s.arg(median(latency), 8, 'f', 1)
                                                                       .arg(smallest(latency), 6, 'f', 1)
                                                                       .arg(largest(latency), 6, 'f', 1);
        std::printf("%-14s %28s %16.1f %8.2f (%5.2f–%5.2f) %12.2f %12.0f %10.1f MiB %10.1f MiB %12.1f MiB %9.0f\n",
                    qPrintable(row.label), qPrintable(latencyCell), median(row.column(&Run::toPanelMs)), median(cpu),
                    smallest(cpu), largest(cpu), median(row.column(&Run::runPercent)),
                    median(row.column(&Run::switchesPerSecond)), median(row.column(&Run::idleRssMiB)),
                    largest(row.column(&Run::peakRssMiB)), median(growth), largest(sent));
    }
    std::printf("\nby thread while recording, medians: exact CPU %% of one core and context switches per second\n");
    for (const Row &row : rows) {
        QStringList names;
        for (const Run &run : row.runs)
            for (auto it = run.threadPercent.cbegin(); it != run.threadPercent.cend(); ++it)
                if (it.value() >= 0.05 && !names.contains(it.key()))
                    names.append(it.key());
        QStringList parts;
        for (const QString &name : std::as_const(names)) {
            QList<double> percent;
            QList<double> switches;
            for (const Run &run : row.runs) {
                percent.append(run.threadPercent.value(name));
                switches.append(run.threadSwitches.value(name));
            }
            parts.append(u"%1 %2 % %3/s"_s.arg(name).arg(median(percent), 0, 'f', 2).arg(median(switches), 0, 'f', 0));
        }
        std::printf("%-14s %s\n", qPrintable(row.label), qPrintable(parts.join(u", "_s)));
    }
    std::printf("targets: release→text less waits under 30 ms at every length; peak RSS within 10 MiB of the "
                "RSS before at 120 s; CPU while recording speech under 3 %%; requests: 2 per dictation (upload, "
                "chat), none for silence\n");
    return 0;
}
