#pragma once

#include <QStringList>

#include <functional>
#include <vector>

/// Small helpers the in-process benchmarks share.
namespace bench {

/// Steady-clock time in nanoseconds: CLOCK_MONOTONIC, so it compares with the stamps other
/// processes take on that clock.
long long nowNs();
/// CPU time of this process (every thread, user + system) in seconds.
double cpuSeconds();
/// Runs the event loop until `done` or `timeoutMs` ran out; returns `done()`.
bool spin(const std::function<bool()> &done, int timeoutMs);
/// This process's CPU time over a stretch of wall time.
struct CpuShare
{
    double cpuSeconds = 0;
    double wallSeconds = 0;
    double percentOfOneCore() const { return wallSeconds > 0 ? 100 * cpuSeconds / wallSeconds : 0; }
};
/// Runs the application's event loop for `seconds` and measures the process's CPU meanwhile.
CpuShare runEventLoopFor(int seconds);
/// Prints "what  median … p90 … max … (n=…)" in milliseconds, `what` padded to `width`.
void reportLatencies(const char *what, std::vector<double> values, int width);
/// Hands each "--name value" pair of `arguments` (the program's name first) to `take`, which
/// says whether it took it; false at the first pair it did not, or a name without a value.
bool parseOptions(const QStringList &arguments, const std::function<bool(const QString &, const QString &)> &take);

} // namespace bench
