#include "ProcessSample.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct Stat
{
    QString name;
    double cpuMs = 0;
};

// /proc/<pid>/stat or /proc/<pid>/task/<tid>/stat: the name sits in parentheses and may hold
// blanks, so the fields are counted from the last ')'.
Stat readStat(const QString &path)
{
    Stat stat;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return stat;
    const QByteArray text = file.readAll();
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return stat;
    stat.name = QString::fromUtf8(text.mid(open + 1, close - open - 1));
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line (11 and 12 after the name).
    stat.cpuMs = (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    return stat;
}

// Fields of a status file: "VmRSS:", "VmHWM:", "voluntary_ctxt_switches:", ...
long statusField(const QList<QByteArray> &lines, const char *key)
{
    for (const QByteArray &line : lines)
        if (line.startsWith(key))
            return line.simplified().split(' ').value(1).toLong();
    return 0;
}

// The first field of schedstat: nanoseconds on a CPU.
double readRunMs(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() / 1e6 : 0;
}

QList<QByteArray> statusLines(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
}

} // namespace

ProcessSample ProcessSample::read(qint64 pid)
{
    ProcessSample sample;
    const QString root = u"/proc/%1"_s.arg(pid);
    sample.cpuMs = readStat(root + u"/stat"_s).cpuMs;
    const QList<QByteArray> status = statusLines(root + u"/status"_s);
    sample.rssKb = statusField(status, "VmRSS:");
    sample.peakRssKb = statusField(status, "VmHWM:");
    // The process's own status holds the main thread's switches only.
    const QStringList tids = QDir(root + u"/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tids) {
        const QString task = root + u"/task/"_s + tid;
        const Stat stat = readStat(task + u"/stat"_s);
        const QList<QByteArray> lines = statusLines(task + u"/status"_s);
        Thread thread{tid.toLongLong(),
                      stat.name,
                      stat.cpuMs,
                      readRunMs(task + u"/schedstat"_s),
                      statusField(lines, "voluntary_ctxt_switches:") +
                          statusField(lines, "nonvoluntary_ctxt_switches:"),
                      tid.toLongLong() == pid};
        sample.contextSwitches += thread.contextSwitches;
        sample.runMs += thread.runMs;
        sample.threads.append(thread);
    }
    return sample;
}

QString ProcessSample::Thread::label() const
{
    return isMain ? u"main"_s : name;
}

bool ProcessSample::resetPeakRss(qint64 pid)
{
    QFile file(u"/proc/%1/clear_refs"_s.arg(pid));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}
