#include "app/SingleInstance.h"

#include "foundation/FileLogger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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
    // No runtime folder: a per-user folder in the shared temporary directory. Anyone can
    // create that name first, so it is used only when it is ours and private.
    const QString fallback = QDir::tempPath() + u"/murmelquill-"_s + QString::number(::getuid());
    const QByteArray path = QFile::encodeName(fallback);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        Log::error(u"[SingleInstance] Cannot create "_s + fallback + u" ("_s +
                   QString::fromLocal8Bit(std::strerror(errno)) + u"); running without the single-instance check"_s);
        return {};
    }
    struct stat info = {};
    QString problem;
    if (::lstat(path.constData(), &info) != 0)
        problem = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISDIR(info.st_mode))
        problem = u"it is not a folder"_s;
    else if (info.st_uid != ::getuid())
        problem = u"it belongs to another user"_s;
    else if ((info.st_mode & 0777) != 0700)
        problem = u"others may use it (mode %1)"_s.arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
    if (!problem.isEmpty()) {
        Log::error(u"[SingleInstance] Not using "_s + fallback + u": "_s + problem +
                   u"; running without the single-instance check"_s);
        return {};
    }
    return fallback;
}

bool SingleInstance::claim()
{
    if (m_directory.isEmpty())
        return true; // nowhere private to hold the lock: this run goes unguarded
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
    m_guarded = true;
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
    if (m_directory.isEmpty())
        return false;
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
