// The real app on the headless desktop (source scripts/desktop.sh; desktop_up) dictating with each
// chat service's model as a new user has it (nothing picked), and with a Claude 5.x model picked,
// against doubles whose models think before they answer unless asked not to: a thinking answer
// comes `--delay` seconds later. For each it measures a dictation's time from the hotkey's release
// until the polished text is in the target field, less the insertion's fixed waits, twice: with the
// doubles honouring the app's no-thinking switch, and with them thinking whatever the request
// says (the time a dictation takes without the switch). Prints every run, then a table of medians.
//
//   bench_thinking [--runs N=3] [--delay S=1.5] [--length S=2] [--app path/to/murmelquill]
#include "BenchClock.h"
#include "DictationRig.h"
#include "ProcessSample.h"
#include "ServiceDoubles.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const QString polished = u"Bench words, polished."_s;

int fail(const char *what)
{
    std::fprintf(stderr, "bench_thinking: %s\n", what);
    return 1;
}

struct Options
{
    int runs = 3;
    double delay = 1.5;
    double length = 2;
    QString app;
};

bool parse(const QStringList &arguments, Options &options)
{
    return bench::parseOptions(arguments, [&options](const QString &name, const QString &value) {
        bool ok = true;
        if (name == u"--runs"_s)
            options.runs = std::max(1, value.toInt(&ok));
        else if (name == u"--delay"_s)
            options.delay = value.toDouble(&ok);
        else if (name == u"--length"_s)
            options.length = value.toDouble(&ok);
        else if (name == u"--app"_s)
            options.app = value;
        else
            return false;
        return ok;
    });
}

/// A chat service as a new user has it, or with a model picked.
struct Setup
{
    QString label;
    QString provider;
    QString model; ///< empty: nothing picked
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    Options options;
    if (!parse(application.arguments(), options))
        return fail("usage: bench_thinking [--runs N] [--delay S] [--length S] [--app PATH]");
    ServiceDoubles::setThinkingDelay(std::chrono::milliseconds(qint64(options.delay * 1000)));

    QTemporaryDir scratch;
    const QString speech = scratch.filePath(u"speech.wav"_s);
    if (DictationRig::run(u"espeak-ng"_s, {u"-w"_s, speech, u"Bench words polished, read again and again."_s}) != 0)
        return fail("could not make the speech recording (espeak-ng)");

    // The services answer from a thread of their own, as a real server reads at once.
    DictationRig::ServiceThread serviceThread;
    MockHttpServer *services = &serviceThread.mock();
    // Off: the switch is honoured (the doubles think only when not asked not to). On: every
    // answer of a model that thinks by default comes after its thinking, as without the switch.
    std::atomic<bool> thinkRegardless = false;
    std::atomic<int> switched = 0;
    services->setHandler([&](const MockRequest &request) {
        if (request.path == "/v1/audio/transcriptions")
            return DictationRig::transcriptionReply(u"bench words polished"_s);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.contains(u"reasoning_effort"_s) || body.contains(u"thinking"_s) || body.contains(u"output_config"_s))
            ++switched;
        MockResponse reply =
            request.path.endsWith("/v1/messages")
                ? MockResponse::json(
                      200, QJsonDocument(QJsonObject{{u"content"_s, QJsonArray{QJsonObject{{u"type"_s, u"text"_s},
                                                                                           {u"text"_s, polished}}}}})
                               .toJson(QJsonDocument::Compact))
                : DictationRig::chatReply(polished);
        const QString model = body.value(u"model"_s).toString();
        const bool thinksByDefault = model != u"claude-sonnet-4-6"_s; // of the models measured here
        if (thinkRegardless && thinksByDefault)
            reply.delayMs += int(ServiceDoubles::thinkingDelay().count());
        return reply;
    });
    if (!DictationRig::storeKeys(u"sk-bench-openai"_s, u"sk-bench-chat"_s))
        return fail("the Secret Service is not reachable (run on the headless desktop)");

    DictationRig::TargetFields target;
    if (!target.start() || !target.watch("line"))
        return fail("the target application did not come up");
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return fail("no X display");
    const auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);

    const QList<Setup> setups{{u"OpenAI (default)"_s, u"openai"_s, {}},
                              {u"DeepSeek (default)"_s, u"deepseek"_s, {}},
                              {u"Claude (default)"_s, u"claude"_s, {}},
                              {u"Claude 5.5 (picked)"_s, u"claude"_s, u"claude-sonnet-5-5"_s}};
    QString error;
    // One dictation: release→text less the fixed waits, in ms; negative on failure.
    const auto dictate = [&](DictationRig::App &app) -> double {
        target.set("line", QString());
        if (!target.focus("line")) {
            error = u"the target field did not take the focus"_s;
            return -1;
        }
        QProcess player;
        player.start(u"paplay"_s, {u"--device=mq_mic_feed"_s, u"--latency-msec=20"_s, speech});
        if (!player.waitForStarted()) {
            error = u"paplay did not start"_s;
            return -1;
        }
        bench::spin([] { return false; }, 300);
        target.takeChanges();
        const qsizetype mark = app.logMark();
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XFlush(display);
        bench::spin([] { return false; }, int(options.length * 1000));
        const qint64 up = bench::nowNs();
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XFlush(display);
        qint64 textAt = 0;
        const bool arrived = bench::spin(
            [&] {
                for (const auto &change : target.takeChanges())
                    if (change.text == polished && !textAt)
                        textAt = change.monotonicNs;
                return textAt != 0;
            },
            60000);
        player.kill();
        player.waitForFinished();
        if (!arrived || !app.waitForLog(u"[AppStateManager] → idle"_s, mark, 20000)) {
            error = u"the polished text did not arrive:\n"_s + app.logSince(mark);
            return -1;
        }
        const double waitsMs = DictationRig::insertionWaitsMs(app.logSince(mark));
        bench::spin([] { return false; }, 200);
        return double(textAt - up) / 1e6 - waitsMs;
    };

    std::printf("doubles' thinking delay %.1f s, recordings of %.1f s, %d dictations per row\n", options.delay,
                options.length, options.runs);
    std::printf("%-22s %-16s %s\n", "chat model", "doubles", "release→text−waits, ms");
    struct Row
    {
        QString label;
        QList<double> honoured;
        QList<double> regardless;
        int switched = 0;
    };
    QList<Row> rows;
    for (const Setup &setup : setups) {
        DictationRig::App app;
        if (!options.app.isEmpty())
            app.setProgram(options.app);
        QJsonObject settings{{u"openaiBaseURL"_s, services->url().toString()},
                             {u"deepseekBaseURL"_s, services->url().toString()},
                             {u"claudeBaseURL"_s, services->url().toString()},
                             {u"transcriptionProvider"_s, u"openai"_s},
                             {u"llmProvider"_s, setup.provider},
                             {u"hotkey"_s, u"control"_s}};
        if (!setup.model.isEmpty())
            settings.insert(u"llmModel"_s, setup.model);
        app.writeSettings(settings);
        if (!app.start())
            return fail("murmelquill did not start");
        Row row{setup.label, {}, {}, 0};
        switched = 0;
        // A first dictation warms the app; each model's refusal of a switch member is learnt there.
        if (dictate(app) < 0)
            return fail(qPrintable(error));
        for (const bool regardless : {false, true}) {
            thinkRegardless = regardless;
            for (int i = 0; i < options.runs; ++i) {
                const double ms = dictate(app);
                if (ms < 0)
                    return fail(qPrintable(error));
                (regardless ? row.regardless : row.honoured).append(ms);
                std::printf("%-22s %-16s %8.1f\n", qPrintable(setup.label),
                            regardless ? "think regardless" : "honour switch", ms);
                std::fflush(stdout);
            }
        }
        thinkRegardless = false;
        row.switched = switched;
        rows.append(row);
        app.stop();
    }

    std::printf("\nmedians (min–max)\n%-22s %26s %26s %12s %s\n", "chat model", "switch honoured, ms", "without it, ms",
                "difference", "requests with the switch");
    for (const Row &row : rows) {
        const auto range = [](const QList<double> &values) {
            return u"%1 (%2–%3)"_s.arg(median(values), 0, 'f', 1)
                .arg(*std::min_element(values.cbegin(), values.cend()), 0, 'f', 1)
                .arg(*std::max_element(values.cbegin(), values.cend()), 0, 'f', 1);
        };
        std::printf("%-22s %26s %26s %9.1f ms %d of %d\n", qPrintable(row.label), qPrintable(range(row.honoured)),
                    qPrintable(range(row.regardless)), median(row.regardless) - median(row.honoured), row.switched,
                    int(row.honoured.size() + row.regardless.size()) + 1);
    }
    return 0;
}
