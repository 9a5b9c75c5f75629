#pragma once

#include <functional>
#include <vector>

/// Small helpers the in-process benchmarks share.
namespace bench {

/// Steady-clock time in nanoseconds.
long long nowNs();
/// CPU time of this process (every thread, user + system) in seconds.
double cpuSeconds();
/// Runs the event loop until `done` or `timeoutMs` ran out; returns `done()`.
bool spin(const std::function<bool()> &done, int timeoutMs);
/// Prints "what  median … p90 … max … (n=…)" in milliseconds, `what` padded to `width`.
void reportLatencies(const char *what, std::vector<double> values, int width);

} // namespace bench
