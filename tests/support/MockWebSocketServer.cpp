#include "MockWebSocketServer.h"

#include "ServiceDoubles.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

MockHandshake MockHandshake::accept(int delayMs)
{
    MockHandshake handshake;
    handshake.delayMs = delayMs;
    return handshake;
}

MockHandshake MockHandshake::reject(int status, const QByteArray &body)
{
    MockHandshake handshake;
    handshake.kind = Kind::reject;
    handshake.status = status;
    handshake.body = body;
    return handshake;
}

MockHandshake MockHandshake::hold()
{
    MockHandshake handshake;
    handshake.kind = Kind::hold;
    return handshake;
}

MockHandshake MockHandshake::drop(int delayMs)
{
    MockHandshake handshake;
    handshake.kind = Kind::drop;
    handshake.delayMs = delayMs;
    return handshake;
}

QJsonObject MockFrame::json() const
{
    return binary ? QJsonObject() : QJsonDocument::fromJson(data).object();
}

MockWebSocketConnection::MockWebSocketConnection(QWebSocket *socket, const MockRequest &handshake, int index,
                                                 QObject *parent)
    : QObject(parent), m_socket(socket), m_handshake(handshake), m_index(index)
{
    socket->setParent(this);
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
        m_frames.append({false, message.toUtf8()});
        Q_EMIT frameReceived(m_frames.last());
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &message) {
        m_frames.append({true, message});
        Q_EMIT frameReceived(m_frames.last());
    });
    // Only a close frame from the client makes the server close first; a cut connection does not.
    connect(socket, &QWebSocket::aboutToClose, this, [this] {
        if (!m_closedByServer && m_socket)
            m_clientCloseCode = int(m_socket->closeCode());
    });
    connect(socket, &QWebSocket::disconnected, this, [this] {
        if (!m_open)
            return;
        m_open = false;
        Q_EMIT closed();
    });
}

void MockWebSocketConnection::later(int delayMs, std::function<void()> action)
{
    if (delayMs <= 0)
        action();
    else
        QTimer::singleShot(delayMs, this, std::move(action));
}

void MockWebSocketConnection::sendText(const QString &text, int delayMs)
{
    later(delayMs, [this, text] {
        if (m_socket && m_open)
            m_socket->sendTextMessage(text);
    });
}

void MockWebSocketConnection::sendJson(const QJsonObject &event, int delayMs)
{
    sendText(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)), delayMs);
}

void MockWebSocketConnection::sendBinary(const QByteArray &data, int delayMs)
{
    later(delayMs, [this, data] {
        if (m_socket && m_open)
            m_socket->sendBinaryMessage(data);
    });
}

void MockWebSocketConnection::close(int code, const QString &reason, int delayMs)
{
    later(delayMs, [this, code, reason] {
        if (!m_socket || !m_open)
            return;
        m_closedByServer = true;
        // Application codes (4000-4999) lie outside the enum's named values: kept as an int here.
        m_socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
    });
}

void MockWebSocketConnection::drop(int delayMs)
{
    later(delayMs, [this] {
        if (m_socket && m_open)
            m_socket->abort();
    });
}

QList<QJsonObject> MockWebSocketConnection::jsonFrames() const
{
    QList<QJsonObject> events;
    for (const MockFrame &frame : m_frames)
        if (!frame.binary)
            events.append(frame.json());
    return events;
}

QList<QByteArray> MockWebSocketConnection::binaryFrames() const
{
    QList<QByteArray> frames;
    for (const MockFrame &frame : m_frames)
        if (frame.binary)
            frames.append(frame.data);
    return frames;
}

bool MockWebSocketConnection::waitForFrames(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_frames.size() >= count; }, timeoutMs);
}

bool MockWebSocketConnection::waitForClosed(int timeoutMs)
{
    return QTest::qWaitFor([&] { return !m_open; }, timeoutMs);
}

MockWebSocketServer::MockWebSocketServer(QObject *parent)
    : QObject(parent), m_tcp(new QTcpServer(this)),
      m_webSockets(new QWebSocketServer(QStringLiteral("MockWebSocketServer"), QWebSocketServer::NonSecureMode, this))
{
    m_tcp->listen(QHostAddress::LocalHost, 0);
    m_port = m_tcp->serverPort();
    connect(m_tcp, &QTcpServer::newConnection, this, &MockWebSocketServer::onNewTcpConnection);
    connect(m_webSockets, &QWebSocketServer::newConnection, this, &MockWebSocketServer::onUpgraded);
}

MockWebSocketServer::~MockWebSocketServer()
{
    reset();
}

QUrl MockWebSocketServer::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_port));
}

void MockWebSocketServer::enqueueHandshake(const MockHandshake &handshake)
{
    m_queue.push_back(handshake);
}

void MockWebSocketServer::setRefusing(bool refusing)
{
    if (refusing)
        m_tcp->close();
    else if (!m_tcp->isListening())
        m_tcp->listen(QHostAddress::LocalHost, m_port);
}

MockWebSocketConnection *MockWebSocketServer::lastConnection() const
{
    return m_connections.isEmpty() ? nullptr : m_connections.last();
}

bool MockWebSocketServer::waitForHandshakes(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_handshakes.size() >= count; }, timeoutMs);
}

bool MockWebSocketServer::waitForConnections(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_connections.size() >= count; }, timeoutMs);
}

void MockWebSocketServer::reset()
{
    for (MockWebSocketConnection *connection : std::as_const(m_connections)) {
        connection->disconnect(this);
        connection->drop();
        connection->deleteLater();
    }
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_held))
        if (socket)
            socket->abort();
    m_connections.clear();
    m_held.clear();
    m_handshakes.clear();
    m_upgrading.clear();
    m_queue.clear();
    m_defaultHandshake = MockHandshake::accept();
    m_onConnected = nullptr;
    m_onFrame = nullptr;
    m_servesAsToday = true;
    setRefusing(false);
}

void MockWebSocketServer::onNewTcpConnection()
{
    while (QTcpSocket *socket = m_tcp->nextPendingConnection())
        takeConnection(socket);
}

void MockWebSocketServer::takeConnection(QTcpSocket *socket)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { examine(socket); });
    examine(socket); // a forwarded connection has its head waiting already
}

void MockWebSocketServer::examine(QTcpSocket *socket)
{
    // Only looks: QWebSocketServer reads the handshake itself.
    const QByteArray head = socket->peek(socket->bytesAvailable());
    const qsizetype headerEnd = head.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    socket->disconnect(this);
    const MockRequest request = MockRequest::parseHead(head.left(headerEnd));
    m_handshakes.append(request);
    Q_EMIT handshakeReceived(request);

    MockHandshake handshake = m_defaultHandshake;
    if (const auto refusal = m_servesAsToday ? ServiceDoubles::handshakeRefusal(request) : std::nullopt) {
        handshake = *refusal;
    } else if (!m_queue.empty()) {
        handshake = m_queue.front();
        m_queue.pop_front();
    }
    if (handshake.kind == MockHandshake::Kind::hold) {
        m_held.append(socket);
        return;
    }
    if (handshake.kind == MockHandshake::Kind::accept)
        m_upgrading.push_back(request);
    QTimer::singleShot(handshake.delayMs, socket, [this, socket, handshake] { answer(socket, handshake); });
}

void MockWebSocketServer::answer(QTcpSocket *socket, const MockHandshake &handshake)
{
    switch (handshake.kind) {
    case MockHandshake::Kind::accept:
        m_webSockets->handleConnection(socket);
        return;
    case MockHandshake::Kind::reject:
        socket->write("HTTP/1.1 " + QByteArray::number(handshake.status) + " Rejected\r\nContent-Length: " +
                      QByteArray::number(handshake.body.size()) + "\r\nConnection: close\r\n\r\n" + handshake.body);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    case MockHandshake::Kind::drop:
        socket->abort();
        socket->deleteLater();
        return;
    case MockHandshake::Kind::hold:
        return;
    }
}

void MockWebSocketServer::onUpgraded()
{
    while (QWebSocket *socket = m_webSockets->nextPendingConnection()) {
        // Matched by the client's handshake key, so upgrades finishing out of order pair correctly.
        const QByteArray key = socket->request().rawHeader("Sec-WebSocket-Key");
        MockRequest request;
        const auto found = std::find_if(m_upgrading.begin(), m_upgrading.end(), [&](const MockRequest &candidate) {
            return candidate.header("Sec-WebSocket-Key") == key;
        });
        if (found != m_upgrading.end()) {
            request = *found;
            m_upgrading.erase(found);
        }
        auto *connection = new MockWebSocketConnection(socket, request, int(m_connections.size()), this);
        m_connections.append(connection);
        connect(connection, &MockWebSocketConnection::frameReceived, this, [this, connection](const MockFrame &frame) {
            if (const auto refusal =
                    m_servesAsToday ? ServiceDoubles::frameRefusal(connection->handshake(), frame) : std::nullopt) {
                connection->sendJson(refusal->error);
                if (refusal->closeCode)
                    connection->close(*refusal->closeCode, refusal->reason);
                return;
            }
            if (m_onFrame)
                m_onFrame(*connection, frame);
        });
        Q_EMIT connectionOpened(connection);
        if (m_servesAsToday && ServiceDoubles::refusesOnOpen(request)) {
            connection->sendJson(ServiceDoubles::betaShapeError());
            connection->close(ServiceDoubles::betaShapeCloseCode, ServiceDoubles::betaShapeReason);
            continue;
        }
        if (m_onConnected)
            m_onConnected(*connection);
    }
}
