#pragma once

#include <QString>

/// Crash reports: fatal signals and uncaught exceptions write a report file (version,
/// cause, a backtrace of addresses and symbol names; no keys, no user text) into
/// $XDG_STATE_HOME/Murmelquill/crashes/. The next launch logs each new report and, when
/// "crashReportEndpoint" (build-time default, empty = keep local) is set, sends it there.
namespace CrashReportService {

/// Installs the handlers, then looks at the reports of earlier runs. Main thread, once.
void configure();

/// The folder the reports go to.
QString crashDirectory();

} // namespace CrashReportService
