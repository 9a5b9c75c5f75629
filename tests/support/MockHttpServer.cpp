#include "MockHttpServer.h"

#include "MockWebSocketServer.h"
#include "ServiceDoubles.h"

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// On loopback a client's body segments wait for the ACK of its headers (Nagle), and a
// delayed ACK holds them for 40 ms on every reused connection; a real server's timing is not
// the mock's to imitate, so it acknowledges at once. Linux clears the flag after each ACK.
void acknowledgeAtOnce(QTcpSocket *socket)
{
    const int on = 1;
    setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// What a connection dropped in the body reads at a time.
constexpr qint64 inBodyReadSize = 4096;

// The head is whole and the body has begun, but is not complete yet.
bool isInBody(const QByteArray &buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const qint64 length = MockRequest::parseHead(buffer.left(headerEnd)).header("Content-Length").toLongLong();
    const qint64 received = buffer.size() - (headerEnd + 4);
    return received > 0 && received < length;
}

} // namespace

struct MockHttpServer::Connection
{
    QByteArray buffer;
};

QByteArray MockRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool MockRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

MockRequest MockRequest::parseHead(const QByteArray &head)
{
    MockRequest request;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return request;
}

MockResponse MockResponse::json(int status, const QByteArray &body)
{
    MockResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return response;
}

MockResponse MockResponse::text(int status, const QByteArray &body)
{
    MockResponse response;
    response.status = status;
    response.body = body;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    return response;
}

MockHttpServer::MockHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_default.status = 404;
    m_default.body = "no scripted response";
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &MockHttpServer::onNewConnection);
}

MockHttpServer::~MockHttpServer()
{
    qDeleteAll(m_connections);
}

QUrl MockHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

quint16 MockHttpServer::port() const
{
    return m_server->serverPort();
}

void MockHttpServer::enqueue(const MockResponse &response)
{
    m_queue.push_back(response);
}

void MockHttpServer::setHandler(std::function<MockResponse(const MockRequest &)> handler)
{
    m_handler = std::move(handler);
}

void MockHttpServer::setDefaultResponse(const MockResponse &response)
{
    m_default = response;
}

void MockHttpServer::setDropInBody(bool drop)
{
    m_dropInBody = drop;
    for (QTcpSocket *socket : m_connections.keys())
        socket->setReadBufferSize(drop ? inBodyReadSize : 0);
}

bool MockHttpServer::waitForRequests(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

void MockHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        if (m_dropInBody)
            socket->setReadBufferSize(inBodyReadSize);
        acknowledgeAtOnce(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void MockHttpServer::onReadyRead(QTcpSocket *socket)
{
    Connection *connection = m_connections.value(socket);
    if (!connection)
        return;
    acknowledgeAtOnce(socket);
    if (m_webSockets && connection->buffer.isEmpty() && forwardedWebSocket(socket))
        return;
    connection->buffer += socket->readAll();
    if (m_dropInBody && isInBody(connection->buffer)) {
        ++m_droppedInBody;
        socket->abort(); // frees the connection's state
        return;
    }
    MockRequest request;
    while (tryParse(*connection, request)) {
        m_requests.append(request);
        Q_EMIT requestReceived(request);
        MockResponse response;
        if (const auto serviceAnswer = m_servesAsToday ? ServiceDoubles::answer(request) : std::nullopt) {
            response = *serviceAnswer;
        } else if (!m_queue.empty()) {
            response = m_queue.front();
            m_queue.pop_front();
        } else if (m_handler) {
            response = m_handler(request);
        } else {
            response = m_default;
        }
        if (m_servesAsToday)
            ServiceDoubles::shape(request, response);
        respond(socket, response);
        // An answer that closes the connection at once has freed its state already.
        connection = m_connections.value(socket);
        if (!connection)
            return;
        request = MockRequest();
    }
}

bool MockHttpServer::forwardedWebSocket(QTcpSocket *socket)
{
    // Only looks: the WebSocket server reads the handshake itself.
    const QByteArray head = socket->peek(socket->bytesAvailable());
    const qsizetype headerEnd = head.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return true; // wait for the whole head before deciding
    if (MockRequest::parseHead(head.left(headerEnd)).header("Upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
        return false;
    socket->disconnect(this);
    delete m_connections.take(socket);
    m_webSockets->takeConnection(socket);
    return true;
}

bool MockHttpServer::tryParse(Connection &connection, MockRequest &request)
{
    QByteArray &buffer = connection.buffer;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    request = MockRequest::parseHead(buffer.left(headerEnd));
    qsizetype pos = headerEnd + 4;
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        QByteArray body;
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            const qsizetype size = buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return false;
            pos = lineEnd + 2;
            if (size == 0) {
                const qsizetype trailerEnd = buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return false;
                pos = trailerEnd + 2;
                break;
            }
            if (buffer.size() < pos + size + 2)
                return false;
            body += buffer.mid(pos, size);
            pos += size + 2;
        }
        request.body = body;
    } else {
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (buffer.size() < pos + length)
            return false;
        request.body = buffer.mid(pos, length);
        pos += length;
    }
    buffer.remove(0, pos);
    return true;
}

void MockHttpServer::respond(QTcpSocket *socket, const MockResponse &response)
{
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, response] {
        if (!guard)
            return;
        QTcpSocket *s = guard.data();
        if (response.closeWithoutReply) {
            s->abort();
            return;
        }
        QByteArray reason = response.reason;
        if (reason.isEmpty())
            reason = response.status == 200 ? "OK" : "Status";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason + "\r\n";
        bool hasLength = false;
        for (const auto &[key, value] : response.headers) {
            head += key + ": " + value + "\r\n";
            hasLength = hasLength || key.compare("Content-Length", Qt::CaseInsensitive) == 0;
        }
        if (!hasLength)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "\r\n";
        s->write(head);
        QByteArray body = response.body;
        if (response.truncateAfter >= 0)
            body = body.left(response.truncateAfter);
        if (response.chunkSize <= 0) {
            s->write(body);
            if (response.truncateAfter >= 0) {
                s->flush();
                s->disconnectFromHost();
            }
            return;
        }
        // Paced body: pieces on a timer, so a client sees progress.
        auto *timer = new QTimer(s);
        auto offset = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, s, [s, timer, body, offset, response] {
            s->write(body.mid(*offset, response.chunkSize));
            *offset += response.chunkSize;
            if (*offset >= body.size()) {
                timer->stop();
                timer->deleteLater();
                if (response.truncateAfter >= 0) {
                    s->flush();
                    s->disconnectFromHost();
                }
            }
        });
        timer->start(response.chunkIntervalMs);
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}
