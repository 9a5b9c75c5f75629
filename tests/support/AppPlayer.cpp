#include "AppPlayer.h"

#include "WavPlayback.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

AppPlayer::AppPlayer(const Options &options)
{
    QStringList arguments{u"--latency-msec=20"_s, u"--device="_s + options.sink, u"--client-name="_s + options.name};
    if (!options.server.isEmpty())
        arguments << u"--server="_s + QString::fromUtf8(options.server);
    if (!options.applicationId.isEmpty())
        arguments << u"--property=application.id="_s + options.applicationId;
    arguments << options.file;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(u"paplay"_s, arguments);
    m_process.waitForStarted(5000);
}

AppPlayer::~AppPlayer()
{
    stop();
}

void AppPlayer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString AppPlayer::toneFile(double frequency, double seconds, float amplitude)
{
    const QString path =
        QDir(QDir::tempPath()).filePath(u"tone-%1Hz-%2s-%3.wav"_s.arg(frequency).arg(seconds).arg(amplitude));
    if (!QFile::exists(path) && !WavPlayback::writeTone(path, seconds, amplitude, frequency))
        return {};
    return path;
}
