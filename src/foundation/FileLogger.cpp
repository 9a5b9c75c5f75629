#include "foundation/FileLogger.h"

#include "foundation/AppFolders.h"
#include "foundation/Graphemes.h"
#include "foundation/SecretMask.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(bytes);
    if (file.commit())
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

FileLogger &FileLogger::shared()
{
    static FileLogger instance;
    return instance;
}

QString FileLogger::defaultLogFilePath()
{
    return AppFolders::state() + u"/murmelquill.log"_s;
}

FileLogger::FileLogger() : m_logFilePath(defaultLogFilePath()), m_queue(std::make_unique<SerialQueue>("mq-logger"))
{
    const QString folder = QFileInfo(m_logFilePath).absolutePath();
    // The log may hold dictated text: readable by the user alone.
    if (QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = QFile::encodeName(m_logFilePath);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

QString FileLogger::levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return u"DEBUG"_s;
    case LogLevel::info:
        return u"INFO"_s;
    case LogLevel::error:
        return u"ERROR"_s;
    }
    return {};
}

QString FileLogger::boundedMessage(const QString &message)
{
    return SecretMask::maskedExcerpt(message, maxMessageLength);
}

void FileLogger::log(LogLevel level, const QString &message)
{
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
    const QByteArray line =
        (u"["_s + stamp + u"] ["_s + levelName(level) + u"] "_s + boundedMessage(message) + u"\n"_s).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    m_queue->async([this, line] {
        append(line);
        trimIfNeeded(m_logFilePath);
    });
}

void FileLogger::append(const QByteArray &line)
{
    // No O_CREAT: a removed file stays removed until something recreates it.
    const QByteArray path = QFile::encodeName(m_logFilePath);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
}

void FileLogger::trimIfNeeded(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists() || info.size() <= maxFileSize)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Lenient decoding: a stray invalid byte must not stop trimming for good.
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    const qsizetype middle = Graphemes::offsetOf(text, Graphemes::count(text) / 2);
    const qsizetype lineFeed = text.indexOf(u'\n', middle);
    // A line feed far past the middle ends a line longer than any the logger writes now
    // (an older file): cutting there would drop nearly everything, so cut at the middle.
    const bool nearby = lineFeed >= 0 && lineFeed - middle <= 4 * maxMessageLength;
    const QString kept = nearby ? text.mid(lineFeed + 1) : text.mid(middle);
    writeAtomically(path, kept.toUtf8());
}

QString FileLogger::readLog()
{
    QString result;
    m_queue->sync([&] {
        QFile file(m_logFilePath);
        if (file.open(QIODevice::ReadOnly))
            result = QString::fromUtf8(file.readAll());
    });
    return result;
}

void FileLogger::clearLog()
{
    m_queue->async([this] { writeAtomically(m_logFilePath, QByteArray()); });
}

namespace Log {
void debug(const QString &message)
{
    FileLogger::shared().log(LogLevel::debug, message);
}
void info(const QString &message)
{
    FileLogger::shared().log(LogLevel::info, message);
}
void error(const QString &message)
{
    FileLogger::shared().log(LogLevel::error, message);
}
} // namespace Log
