#pragma once

#include <QList>
#include <QString>

/// CPU time and memory of a running process, read from /proc. CPU time counts every thread,
/// including threads that have already ended.
struct ProcessSample
{
    struct Thread
    {
        qint64 tid = 0;
        QString name;
        double cpuMs = 0;
        double runMs = 0; ///< time on a CPU, exact (schedstat)
        long contextSwitches = 0;
        bool isMain = false; ///< the process's first thread (its id is the process id)

        /// "main" for the main thread, otherwise the thread's name: a thread may name itself
        /// (or be renamed) to anything, the main thread's own name says nothing reliable.
        QString label() const;
    };

    double cpuMs = 0;         ///< utime + stime of the whole process (sampled at the kernel's tick)
    double runMs = 0;         ///< time on a CPU summed over the live threads, exact (schedstat)
    long rssKb = 0;           ///< VmRSS
    long peakRssKb = 0;       ///< VmHWM: the highest RSS since start or since resetPeakRss()
    long contextSwitches = 0; ///< voluntary + involuntary, summed over the live threads
    QList<Thread> threads;    ///< the live threads

    static ProcessSample read(qint64 pid);
    /// Starts VmHWM afresh from the current RSS (Linux 4.0 and later).
    static bool resetPeakRss(qint64 pid);
};

/// Median of a list (the mean of the middle two for an even count); 0 for an empty list.
double median(QList<double> values);
