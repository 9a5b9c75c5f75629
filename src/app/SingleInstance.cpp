#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray reopenRequest = "reopen\n";
const QByteArray reopenAnswer = "ok\n";

} // namespace

SingleInstance::SingleInstance(QString directory, QObject *parent) : QObject(parent), m_directory(std::move(directory))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists())
        return runtime;
    // No runtime folder: a per-user folder in the temporary directory, private to the user.
    const QString fallback = QDir::tempPath() + u"/murmelquill-"_s + QString::number(::getuid());
    QDir().mkpath(fallback);
    QFile::setPermissions(fallback, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return fallback;
}

bool SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(m_directory + u"/murmelquill.lock"_s);
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0))
        return false;
    const QString socketPath = m_directory + u"/murmelquill.socket"_s;
    // The lock is ours, so a socket left there belongs to a run that ended.
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    m_server->listen(socketPath);
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == reopenRequest) {
                socket->write(reopenAnswer);
                socket->flush();
                Q_EMIT reopenRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::askRunningInstanceToReopen(int timeoutMs)
{
    // The first instance may still be starting: retry until its socket answers. These are
    // blocking socket waits before this process has an event loop of its own.
    QElapsedTimer clock;
    clock.start();
    const QString socketPath = m_directory + u"/murmelquill.socket"_s;
    while (clock.elapsed() < timeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(reopenRequest);
            socket.waitForBytesWritten(1000);
            QByteArray answer;
            while (!answer.endsWith('\n') && clock.elapsed() < timeoutMs &&
                   socket.waitForReadyRead(int(std::max<qint64>(timeoutMs - clock.elapsed(), 1))))
                answer += socket.readAll();
            return answer == reopenAnswer;
        }
        QThread::msleep(100);
    }
    return false;
}
