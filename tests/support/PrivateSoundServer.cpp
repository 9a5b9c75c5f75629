#include "PrivateSoundServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>

using namespace Qt::StringLiterals;

PrivateSoundServer::PrivateSoundServer(Setup setup)
{
    m_socket = m_dir.filePath(u"native"_s);
    QString script = u"load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"_s.arg(m_socket);
    switch (setup) {
    case Setup::empty:
        break;
    case Setup::microphone:
        script += u"load-module module-null-sink sink_name=t_feed rate=16000 channels=1\n"
                  u"load-module module-remap-source source_name=t_mic master=t_feed.monitor\n"
                  u"set-default-source t_mic\n"_s;
        break;
    case Setup::monitorOnly:
        script += u"load-module module-null-sink sink_name=t_speakers rate=48000 channels=2\n"
                  u"set-default-source t_speakers.monitor\n"_s;
        break;
    case Setup::pipe:
        script += u"load-module module-pipe-source source_name=t_pipe file=%1 format=float32le rate=16000 channels=1\n"
                  u"set-default-source t_pipe\n"_s.arg(pipeSource());
        break;
    }
    m_config = m_dir.filePath(u"server.pa"_s);
    {
        QFile config(m_config);
        if (config.open(QIODevice::WriteOnly))
            config.write(script.toUtf8());
    }
    start();
}

std::unique_ptr<PrivateSoundServer> PrivateSoundServer::startNamed(const QString &setup, QByteArray *address)
{
    *address = "unix:" + QDir(QDir::tempPath()).filePath(u"no-such-server"_s).toUtf8();
    const QHash<QString, Setup> setups{{u"empty"_s, Setup::empty},
                                       {u"microphone"_s, Setup::microphone},
                                       {u"monitor"_s, Setup::monitorOnly},
                                       {u"pipe"_s, Setup::pipe}};
    if (!setups.contains(setup))
        return nullptr;
    auto server = std::make_unique<PrivateSoundServer>(setups.value(setup));
    *address = server->address();
    return server->pactl({u"info"_s}) ? std::move(server) : nullptr;
}

PrivateSoundServer::~PrivateSoundServer()
{
    kill();
}

bool PrivateSoundServer::start()
{
    if (m_process.state() != QProcess::NotRunning)
        return pactl({u"info"_s});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PULSE_RUNTIME_PATH"_s, m_dir.path());
    environment.insert(u"PULSE_STATE_PATH"_s, m_dir.filePath(u"state"_s));
    environment.remove(u"PULSE_SERVER"_s);
    // The desktop's server holds the session bus name; this one stays off the bus.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"disabled:"_s);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(u"pulseaudio"_s, {u"-n"_s, u"-F"_s, m_config, u"--daemonize=no"_s, u"--exit-idle-time=-1"_s,
                                      u"--use-pid-file=no"_s, u"--log-level=error"_s});
    if (!m_process.waitForStarted(5000))
        return false;
    // As long as the shared desktop's daemons may take on a loaded machine.
    const QDeadlineTimer deadline(60000);
    while (m_process.state() == QProcess::Running && !deadline.hasExpired()) {
        if (pactl({u"info"_s}))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void PrivateSoundServer::kill()
{
    thaw();
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

void PrivateSoundServer::freeze()
{
    if (m_process.state() == QProcess::NotRunning || m_frozen)
        return;
    ::kill(pid_t(m_process.processId()), SIGSTOP);
    m_frozen = true;
}

void PrivateSoundServer::thaw()
{
    if (!m_frozen)
        return;
    ::kill(pid_t(m_process.processId()), SIGCONT);
    m_frozen = false;
}

QString PrivateSoundServer::pipeSource() const
{
    return m_dir.filePath(u"pipe"_s);
}

bool PrivateSoundServer::pactl(const QStringList &arguments) const
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(u"pactl"_s, QStringList{u"--server="_s + QString::fromUtf8(address())} + arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
