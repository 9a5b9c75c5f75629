// Process start to "tray icon embedded and launch line logged", median of 10 runs.
// Needs an X11 session with a tray host (scripts/desktop.sh). Prints figures only.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

bool trayIconEmbedded()
{
    QProcess process;
    process.start(u"xwininfo"_s, {u"-root"_s, u"-tree"_s});
    process.waitForFinished(5000);
    const QByteArray tree = process.readAllStandardOutput();
    const qsizetype panel = tree.indexOf("(\"panel\" \"trayer\")");
    return panel >= 0 && tree.indexOf("(\"murmelquill\" \"Murmelquill\")", panel) >= 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString binary = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"src/murmelquill"_s;
    QList<double> launchMs, trayMs;
    for (int run = 0; run < 10; ++run) {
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
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        process.start(binary, {});
        QByteArray output;
        double launched = -1, tray = -1;
        while (clock.elapsed() < 30000 && (launched < 0 || tray < 0)) {
            process.waitForReadyRead(5);
            output += process.readAllStandardOutput();
            if (launched < 0 && output.contains("App launched"))
                launched = clock.nsecsElapsed() / 1e6;
            if (tray < 0 && trayIconEmbedded())
                tray = clock.nsecsElapsed() / 1e6;
        }
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(10000);
        launchMs.append(launched);
        trayMs.append(tray);
        std::printf("run %2d: launch line %.1f ms, tray icon %.1f ms\n", run + 1, launched, tray);
        QThread::msleep(200);
    }
    const auto median = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        return (values.at(4) + values.at(5)) / 2;
    };
    std::printf("median to launch line: %.1f ms\nmedian to tray icon embedded: %.1f ms\n", median(launchMs),
                median(trayMs));
    return 0;
}
