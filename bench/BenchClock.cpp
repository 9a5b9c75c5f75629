#include "BenchClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace bench {

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool spin(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

CpuShare runEventLoopFor(int seconds)
{
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    return {cpuSeconds() - cpuBefore, double(wall.nsecsElapsed()) / 1e9};
}

void reportLatencies(const char *what, std::vector<double> values, int width)
{
    if (values.empty()) {
        std::printf("%-*s no samples\n", width, what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-*s median %6.1f ms   p90 %6.1f ms   max %6.1f ms   (n=%zu)\n", width, what,
                values[values.size() / 2], values[values.size() * 9 / 10], values.back(), values.size());
}

bool parseOptions(const QStringList &arguments, const std::function<bool(const QString &, const QString &)> &take)
{
    for (qsizetype i = 1; i < arguments.size(); i += 2)
        if (i + 1 >= arguments.size() || !take(arguments.at(i), arguments.at(i + 1)))
            return false;
    return true;
}

} // namespace bench
