#include "QuietRelay.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

QuietRelay::QuietRelay(quint16 targetPort, QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_targetPort(targetPort)
{
    m_server->listen(QHostAddress::LocalHost, 0);
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &QuietRelay::onNewConnection);
}

QuietRelay::~QuietRelay()
{
    for (Link *link : std::as_const(m_links)) {
        for (QTcpSocket *socket : {link->app.data(), link->service.data()}) {
            if (socket) {
                socket->disconnect(this);
                socket->abort();
            }
        }
        delete link;
    }
}

QUrl QuietRelay::url(const QString &scheme) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_port));
}

void QuietRelay::goQuiet(bool everything)
{
    m_quiet = true;
    m_everything = everything;
}

void QuietRelay::goQuietFor(std::chrono::milliseconds span, bool everything)
{
    goQuiet(everything);
    QTimer::singleShot(span, this, &QuietRelay::passAgain);
}

void QuietRelay::passAgain()
{
    m_quiet = false;
    for (Link *link : std::as_const(m_links))
        pump(*link);
}

void QuietRelay::onNewConnection()
{
    while (QTcpSocket *app = m_server->nextPendingConnection()) {
        auto *link = new Link;
        m_links.append(link);
        link->app = app;
        auto *service = new QTcpSocket(this);
        link->service = service;
        connect(app, &QTcpSocket::readyRead, this, [this, link] {
            link->toService += link->app->readAll();
            if (!link->headSeen) {
                const qsizetype end = link->toService.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                link->headSeen = true;
                link->webSocket = link->toService.left(end).toLower().contains("upgrade: websocket");
                m_webSockets += link->webSocket;
            }
            pump(*link);
        });
        connect(app, &QTcpSocket::disconnected, this, [this, link] {
            link->appClosed = true;
            pump(*link);
        });
        connect(service, &QTcpSocket::connected, this, [this, link] {
            link->serviceConnected = true;
            pump(*link);
        });
        connect(service, &QTcpSocket::readyRead, this, [this, link] {
            link->toApp += link->service->readAll();
            pump(*link);
        });
        const auto serviceGone = [this, link] {
            link->serviceClosed = true;
            pump(*link);
        };
        connect(service, &QTcpSocket::disconnected, this, serviceGone);
        connect(service, &QTcpSocket::errorOccurred, this, serviceGone);
        service->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }
}

bool QuietRelay::holds(const Link &link) const
{
    return m_quiet && (m_everything || link.webSocket);
}

void QuietRelay::pump(Link &link)
{
    // Nothing is known to pass before the request's head says what the connection is.
    if (!link.headSeen || holds(link))
        return;
    if (link.serviceConnected && link.service && !link.toService.isEmpty()) {
        link.service->write(link.toService);
        link.toService.clear();
    }
    if (link.app && !link.toApp.isEmpty()) {
        link.app->write(link.toApp);
        link.toApp.clear();
    }
    if (link.appClosed && link.toService.isEmpty() && link.service &&
        link.service->state() != QAbstractSocket::UnconnectedState)
        link.service->disconnectFromHost();
    if (link.serviceClosed && link.toApp.isEmpty() && link.app &&
        link.app->state() != QAbstractSocket::UnconnectedState)
        link.app->disconnectFromHost();
}
