#pragma once

#include "foundation/SerialQueue.h"

#include <QString>
#include <memory>

enum class LogLevel { debug, info, error };

/// The process-wide log writer. Each message becomes one line
/// "[yyyy-MM-dd HH:mm:ss] [LEVEL] message\n", printed to standard output on the caller's
/// thread and appended to the log file on a serial writer thread. The file is cut to its
/// newer half once it passes maxFileSize. Stored API keys are masked in every message, and
/// a message longer than maxMessageLength characters is cut, so that no single line can
/// push the rest out of the file. Callable from any thread.
class FileLogger
{
public:
    static FileLogger &shared();

    void log(LogLevel level, const QString &message);
    /// The whole file as UTF-8 text ("" when unreadable), after every line queued before.
    QString readLog();
    /// Queues emptying the file and returns at once.
    void clearLog();

    QString logFilePath() const { return m_logFilePath; }

    static constexpr qint64 maxFileSize = 1'000'000;
    /// In user-perceived characters; a longer message keeps its beginning and ends in "…".
    static constexpr qsizetype maxMessageLength = 20'000;
    /// The message as it is written: keys masked, length bounded.
    static QString boundedMessage(const QString &message);
    static QString levelName(LogLevel level);
    /// The default location: $XDG_STATE_HOME/Murmelquill/murmelquill.log.
    static QString defaultLogFilePath();

    /// Trims the file at `path` when it is larger than maxFileSize. Exposed for tests.
    static void trimIfNeeded(const QString &path);

private:
    FileLogger();
    void append(const QByteArray &line);

    QString m_logFilePath;
    std::unique_ptr<SerialQueue> m_queue;
};

namespace Log {
void debug(const QString &message);
void info(const QString &message);
void error(const QString &message);
} // namespace Log
