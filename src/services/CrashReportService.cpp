#include "services/CrashReportService.h"

#include "foundation/AppFolders.h"
#include "foundation/FileLogger.h"
#include "foundation/NetworkAccess.h"
#include "foundation/SettingsKeys.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifndef MQ_CRASH_REPORT_ENDPOINT
#define MQ_CRASH_REPORT_ENDPOINT ""
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Filled before the handlers are installed; the handlers only read them.
char crashDirBytes[4096];
char versionBytes[64];
std::atomic<bool> reportWritten{false};
std::terminate_handler previousTerminate = nullptr;
alignas(16) char alternateStack[64 * 1024];

// Everything below up to the handlers uses only async-signal-safe calls.
size_t textLength(const char *text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

void writeText(int fd, const char *text)
{
    size_t left = textLength(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

// Decimal digits of `value` into `buffer` (at least 21 bytes).
void formatNumber(unsigned long long value, char *buffer)
{
    char digits[21];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < count; ++i)
        buffer[i] = digits[count - 1 - i];
    buffer[count] = '\0';
}

void appendText(char *buffer, size_t capacity, const char *text)
{
    size_t used = textLength(buffer);
    while (*text && used + 1 < capacity)
        buffer[used++] = *text++;
    buffer[used] = '\0';
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void writeReport(const char *cause, const char *detail)
{
    if (reportWritten.exchange(true))
        return;
    char number[24];
    char path[sizeof crashDirBytes + 64] = {};
    appendText(path, sizeof path, crashDirBytes);
    appendText(path, sizeof path, "/crash-");
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    formatNumber(static_cast<unsigned long long>(now.tv_sec), number);
    appendText(path, sizeof path, number);
    appendText(path, sizeof path, "-");
    formatNumber(static_cast<unsigned long long>(getpid()), number);
    appendText(path, sizeof path, number);
    appendText(path, sizeof path, ".crash");

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeText(fd, "Murmelquill crash report\nversion: ");
    writeText(fd, versionBytes);
    writeText(fd, "\ncause: ");
    writeText(fd, cause);
    if (detail && *detail) {
        writeText(fd, " ");
        writeText(fd, detail);
    }
    writeText(fd, "\ntime: ");
    formatNumber(static_cast<unsigned long long>(now.tv_sec), number);
    writeText(fd, number);
    writeText(fd, "\nbacktrace:\n");
    void *frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void onFatalSignal(int signal)
{
    writeReport(signalName(signal), nullptr);
    // SA_RESETHAND restored the default action: raising again ends the process as the
    // signal would have.
    raise(signal);
}

void onTerminate()
{
    // The exception's type only: its text may hold user content.
    const std::type_info *type = abi::__cxa_current_exception_type();
    writeReport("uncaught exception", type ? type->name() : "(unknown type)");
    std::abort();
}

void installHandlers()
{
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
    previousTerminate = std::set_terminate(onTerminate);
}

QCoro::Task<void> send(QString path, QUrl endpoint)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            co_return;
        QNetworkRequest request = NetworkAccess::request(endpoint, 30s);
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"text/plain; charset=utf-8"_s);
        std::unique_ptr<QNetworkReply> reply(NetworkAccess::manager().post(request, file.readAll()));
        co_await reply.get();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status < 300) {
            QFile::rename(path, path + u".sent"_s);
            Log::info(u"[CrashReportService] Sent crash report "_s + QFileInfo(path).fileName());
        } else {
            Log::error(u"[CrashReportService] Could not send crash report %1 (status %2)"_s.arg(
                QFileInfo(path).fileName(), QString::number(status)));
        }
    } catch (...) {
        Log::error(u"[CrashReportService] Could not send a crash report"_s);
    }
}

QUrl endpoint()
{
    const QString text =
        Settings::get(SettingsKeys::crashReportEndpoint).value_or(QStringLiteral(MQ_CRASH_REPORT_ENDPOINT)).trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty() && (url.scheme() == u"https"_s || url.scheme() == u"http"_s))
        return url;
    return {};
}

void lookAtEarlierReports(const QString &directory)
{
    const QUrl target = endpoint();
    const QStringList reports = QDir(directory).entryList({u"*.crash"_s}, QDir::Files, QDir::Name);
    for (const QString &name : reports) {
        const QString path = directory + u'/' + name;
        Log::error(u"[CrashReportService] Found a crash report from an earlier run: "_s + path);
        if (target.isEmpty()) {
            // Noted once; the file stays for the user.
            QFile::rename(path, path + u".seen"_s);
        } else {
            const QString seen = path + u".seen"_s;
            if (QFile::rename(path, seen))
                send(seen, target);
        }
    }
}

} // namespace

namespace CrashReportService {

QString crashDirectory()
{
    return AppFolders::state() + u"/crashes"_s;
}

void configure()
{
    const QString directory = crashDirectory();
    if (QDir().mkpath(directory))
        QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray encoded = QFile::encodeName(directory);
    std::strncpy(crashDirBytes, encoded.constData(), sizeof crashDirBytes - 1);
    std::strncpy(versionBytes, MQ_VERSION, sizeof versionBytes - 1);
    // The first backtrace() loads libgcc; doing it here keeps the handler free of that.
    void *frame[1];
    backtrace(frame, 1);
    installHandlers();
    lookAtEarlierReports(directory);
}

} // namespace CrashReportService
