// Resident memory and CPU time of the app over 30 s of idling after launch, for the whole
// process (every thread, also those that ended) and thread by thread.
// Needs an X11 session (scripts/desktop.sh). Prints figures only.
//   bench_idle [path/to/murmelquill]
#include "ProcessSample.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // By default the app of the same build, wherever the benchmark is started from.
    const QString binary =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QCoreApplication::applicationDirPath() + u"/../src/murmelquill"_s;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, sub] : {std::pair{"XDG_CONFIG_HOME", "/config"},
                                    {"XDG_STATE_HOME", "/state"},
                                    {"XDG_RUNTIME_DIR", "/run"},
                                    {"HOME", ""}}) {
        QDir().mkpath(home.path() + QLatin1String(sub));
        env.insert(QLatin1String(name), home.path() + QLatin1String(sub));
    }
    QFile::setPermissions(home.path() + u"/run"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Set up complete, so no wizard window is open while idling.
    QDir().mkpath(home.path() + u"/config/Murmelquill"_s);
    QFile settings(home.path() + u"/config/Murmelquill/settings.json"_s);
    if (settings.open(QIODevice::WriteOnly))
        settings.write("{\"transcriptionProvider\": \"local\", \"llmProvider\": \"ollama\"}");
    settings.close();

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(binary, {});
    QByteArray output;
    while (!output.contains("App launched") && process.waitForReadyRead(30000))
        output += process.readAllStandardOutput();
    // Without a process there is no pid to measure, and kill(0) would end this whole process group.
    if (!output.contains("App launched") || process.processId() <= 0) {
        std::fprintf(stderr, "bench_idle: %s did not launch: %s\n", qPrintable(binary),
                     qPrintable(process.errorString()));
        process.kill();
        process.waitForFinished(10000);
        return 1;
    }
    QThread::sleep(2);
    const qint64 pid = process.processId();
    const ProcessSample before = ProcessSample::read(pid);
    QThread::sleep(30);
    const ProcessSample after = ProcessSample::read(pid);
    ::kill(pid_t(pid), SIGTERM);
    process.waitForFinished(10000);

    QHash<qint64, ProcessSample::Thread> earlier;
    for (const ProcessSample::Thread &thread : before.threads)
        earlier.insert(thread.tid, thread);
    // Threads that ended during the 30 s count in the process's CPU time only.
    std::printf("%-8s %-16s %18s %18s\n", "tid", "thread", "CPU ms / 30 s", "context switches");
    double runMs = 0;
    long switches = 0;
    for (const ProcessSample::Thread &thread : after.threads) {
        const ProcessSample::Thread start = earlier.value(thread.tid);
        runMs += thread.runMs - start.runMs;
        switches += thread.contextSwitches - start.contextSwitches;
        std::printf("%-8lld %-16s %18.2f %18ld%s\n", thread.tid, qPrintable(thread.label()), thread.runMs - start.runMs,
                    thread.contextSwitches - start.contextSwitches, earlier.contains(thread.tid) ? "" : "  (new)");
    }
    std::printf("\nRSS after launch: %ld KiB, after 30 s idle: %ld KiB\n", before.rssKb, after.rssKb);
    std::printf("CPU over 30 s idle, whole process: %.1f ms utime+stime (%.3f %% of one core); "
                "exact run time of the %lld threads: %.2f ms (%.4f %%)\n",
                after.cpuMs - before.cpuMs, (after.cpuMs - before.cpuMs) / 300.0, qint64(after.threads.size()), runMs,
                runMs / 300.0);
    std::printf("context switches over 30 s idle, all threads: %ld\n", switches);
    return 0;
}
