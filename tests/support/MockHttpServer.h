#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>

class MockWebSocketServer;
class QTcpServer;
class QTcpSocket;

/// One request as the mock received it.
struct MockRequest
{
    QByteArray method;
    QByteArray path;                              ///< path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers; ///< in the order received
    QByteArray body;

    /// First header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;

    /// The request line and headers of `head` (everything before the blank line); no body.
    static MockRequest parseHead(const QByteArray &head);
};

/// A scripted answer.
struct MockResponse
{
    int status = 200;
    QByteArray reason; ///< empty: a standard phrase
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;                ///< wait before answering
    bool closeWithoutReply = false; ///< drop the connection instead of answering
    qint64 truncateAfter = -1;      ///< announce the full length, send only this many body bytes, close
    int chunkSize = 0;              ///< >0: send the body in pieces of this size...
    int chunkIntervalMs = 0;        ///< ...this far apart

    static MockResponse json(int status, const QByteArray &body);
    static MockResponse text(int status, const QByteArray &body);
};

/// A loopback HTTP/1.1 server for tests: records every request and answers from a script.
/// What today's services answer on their own (ServiceDoubles: model lists, refusals of retired
/// shapes and models) comes first, and the script's answers are given as the services give
/// them (a thinking model's later, with its thinking), unless servesAsToday is switched off for
/// a test that scripts those answers itself. Lives on the thread that created it (the test's
/// main thread).
class MockHttpServer : public QObject
{
    Q_OBJECT
public:
    explicit MockHttpServer(QObject *parent = nullptr);
    ~MockHttpServer() override;

    /// http://127.0.0.1:<port>
    QUrl url() const;
    quint16 port() const;

    /// Answers are taken in order; when none is queued the handler (if set) or the default answers.
    void enqueue(const MockResponse &response);
    void setHandler(std::function<MockResponse(const MockRequest &)> handler);
    void setDefaultResponse(const MockResponse &response);
    /// On by default: ServiceDoubles::answer() before the script, ServiceDoubles::shape() after.
    void setServesAsToday(bool on) { m_servesAsToday = on; }

    /// Opening WebSocket handshakes go to `server` from then on (nullptr: answered here like any
    /// request), so one address can serve both, as a service's base address does.
    void forwardWebSocketsTo(MockWebSocketServer *server) { m_webSockets = server; }

    /// From now on (true) each connection is dropped as soon as part of a request's body has
    /// arrived: an upload broken in the middle of its body. The server then reads a few
    /// kilobytes at a time, so a larger body is never whole by then. Such requests are only
    /// counted, never recorded.
    void setDropInBody(bool drop);
    int droppedInBody() const { return m_droppedInBody; }

    QList<MockRequest> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    /// Processes events until `count` requests arrived or the time ran out.
    bool waitForRequests(int count, int timeoutMs = 5000);

Q_SIGNALS:
    void requestReceived(const MockRequest &request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    bool tryParse(Connection &connection, MockRequest &request);
    bool forwardedWebSocket(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const MockResponse &response);

    QTcpServer *m_server;
    QList<MockRequest> m_requests;
    std::deque<MockResponse> m_queue;
    std::function<MockResponse(const MockRequest &)> m_handler;
    MockResponse m_default;
    QHash<QTcpSocket *, Connection *> m_connections;
    MockWebSocketServer *m_webSockets = nullptr;
    bool m_servesAsToday = true;
    bool m_dropInBody = false;
    int m_droppedInBody = 0;
};
