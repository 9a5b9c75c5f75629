// Resident memory and CPU time of the app over 30 s of idling after launch.
// Needs an X11 session (scripts/desktop.sh). Prints figures only.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct Sample
{
    double cpuMs = 0;
    long rssKb = 0;
    long wakeups = 0; // voluntary + involuntary context switches
};

Sample sample(qint64 pid)
{
    Sample s;
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the whole line (11 and 12 after the name).
        s.cpuMs = (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (line.startsWith("VmRSS:"))
                s.rssKb = parts.value(1).toLong();
            else if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                s.wakeups += parts.value(1).toLong();
        }
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString binary = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"src/murmelquill"_s;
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
    QThread::sleep(2);
    const Sample before = sample(process.processId());
    QThread::sleep(30);
    const Sample after = sample(process.processId());
    ::kill(pid_t(process.processId()), SIGTERM);
    process.waitForFinished(10000);
    std::printf("RSS after launch: %ld KiB, after 30 s idle: %ld KiB\n", before.rssKb, after.rssKb);
    std::printf("CPU time over 30 s idle: %.1f ms\n", after.cpuMs - before.cpuMs);
    std::printf("context switches over 30 s idle: %ld\n", after.wakeups - before.wakeups);
    return 0;
}
