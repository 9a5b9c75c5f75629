#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

/// A PulseAudio server of the test's own on a socket in a private folder, so that it can be
/// stopped, frozen or emptied without touching the desktop's. Off the session bus.
class PrivateSoundServer
{
public:
    enum class Setup {
        empty,       ///< no sink, no source
        microphone,  ///< a null sink "t_feed" whose remapped monitor "t_mic" is the default source
        monitorOnly, ///< a null sink "t_speakers" whose monitor is the default source
        /// the default source "t_pipe" reads pipeSource(): 32-bit float, 16 kHz, mono, as fast
        /// as it is written (not in real time)
        pipe,
    };

    explicit PrivateSoundServer(Setup setup);
    /// A server by the name of its setup ("empty", "microphone", "monitor", "pipe"), started and
    /// answering; none for "none" (no sound server, `address` then names a socket nobody
    /// listens on) and when it does not answer.
    static std::unique_ptr<PrivateSoundServer> startNamed(const QString &setup, QByteArray *address);
    ~PrivateSoundServer();

    /// Starts the server (again, after kill()) and waits until it answers; false when it does not.
    bool start();
    void kill();
    /// SIGSTOP / SIGCONT: a server that hangs, and one that comes back.
    void freeze();
    void thaw();

    QByteArray address() const { return "unix:" + m_socket.toUtf8(); }
    /// The FIFO of Setup::pipe.
    QString pipeSource() const;
    /// pactl against this server; true when it exits with 0.
    bool pactl(const QStringList &arguments) const;

private:
    QTemporaryDir m_dir;
    QString m_socket;
    QString m_config;
    QProcess m_process;
    bool m_frozen = false;
};
