#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>

class QTcpServer;
class QTcpSocket;

/// The network between the app and a loopback service, as a TCP relay in front of the service's
/// port: it can go quiet as a network gone without a reset does (a laptop that changed Wi-Fi, a
/// NAT that forgot the connection): every connection stays open on both sides, every send
/// succeeds, and nothing passes either way, neither data nor a close; new connections are
/// taken and get no further. Until it passes bytes again, when what waited goes on in order.
/// Only the WebSocket connections go quiet, unless told otherwise: the HTTP requests of the same
/// address pass. One relay stands in front of one port: where a service's live and batch
/// addresses differ, one in front of each makes the whole network go quiet. Lives on the thread
/// that created it.
class QuietRelay : public QObject
{
    Q_OBJECT
public:
    explicit QuietRelay(quint16 targetPort, QObject *parent = nullptr);
    ~QuietRelay() override;

    quint16 port() const { return m_port; }
    /// `scheme`://127.0.0.1:<port>
    QUrl url(const QString &scheme) const;

    /// Nothing passes from now on on the WebSocket connections, open or to come (`everything`:
    /// on every connection).
    void goQuiet(bool everything = false);
    /// The same for `span`, then passAgain().
    void goQuietFor(std::chrono::milliseconds span, bool everything = false);
    /// What waited passes on, in order, and then whatever comes; a close that waited follows.
    void passAgain();
    bool isQuiet() const { return m_quiet; }
    /// WebSocket connections taken so far.
    int webSocketConnections() const { return m_webSockets; }

private:
    /// One connection: the app's side and the service's, and what waits to pass each way.
    struct Link
    {
        QPointer<QTcpSocket> app;
        QPointer<QTcpSocket> service;
        QByteArray toService;
        QByteArray toApp;
        bool serviceConnected = false;
        bool appClosed = false;
        bool serviceClosed = false;
        /// Known once the app's request head is whole.
        bool webSocket = false;
        bool headSeen = false;
    };

    void onNewConnection();
    void pump(Link &link);
    bool holds(const Link &link) const;

    QTcpServer *m_server;
    quint16 m_port = 0;
    quint16 m_targetPort;
    QList<Link *> m_links;
    bool m_quiet = false;
    bool m_everything = false;
    int m_webSockets = 0;
};
