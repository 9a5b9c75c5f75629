#pragma once

#include <QProcess>
#include <QString>

/// A player that poses as an application to the sound server: paplay at 20 ms latency (at the
/// default latency a null sink delivers in 2 s bursts) under the application's name and, when
/// given, its application.id. Stopped when destroyed.
class AppPlayer
{
public:
    struct Options
    {
        QString name;
        QString applicationId; ///< none: the server knows it by its process alone
        QString sink = QStringLiteral("mq_speakers");
        QString file;
        QByteArray server{}; ///< a sound server's address; empty: the desktop's
    };

    explicit AppPlayer(const Options &options);
    ~AppPlayer();

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    void stop();

    /// A WAV file in the temporary folder holding a sine (16 kHz, mono, float), made once.
    static QString toneFile(double frequency, double seconds, float amplitude = 0.3f);

private:
    QProcess m_process;
};
