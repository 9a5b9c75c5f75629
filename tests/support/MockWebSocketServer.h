#pragma once

#include "MockHttpServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebSocketProtocol>
#include <deque>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

/// How the mock answers one opening handshake.
struct MockHandshake
{
    enum class Kind {
        accept, ///< upgrade to a WebSocket
        reject, ///< an HTTP answer with `status` and `body`, then close
        hold,   ///< never answer: the client waits for its own time-out
        drop,   ///< cut the TCP connection without an answer
    };
    Kind kind = Kind::accept;
    int status = 0;
    QByteArray body;
    int delayMs = 0; ///< wait before answering (not for hold)

    static MockHandshake accept(int delayMs = 0);
    static MockHandshake reject(int status, const QByteArray &body = {});
    static MockHandshake hold();
    static MockHandshake drop(int delayMs = 0);
};

/// One message the mock received from a client.
struct MockFrame
{
    bool binary = false;
    QByteArray data; ///< a text message as UTF-8

    QString text() const { return QString::fromUtf8(data); }
    /// The message parsed as a JSON object; empty when it is none.
    QJsonObject json() const;
};

/// The mock's side of one accepted WebSocket, scripted by the test: send messages now or after a
/// delay, close with a code, or cut the connection. Records what the client sent, in order.
class MockWebSocketConnection : public QObject
{
    Q_OBJECT
public:
    MockWebSocketConnection(QWebSocket *socket, const MockRequest &handshake, int index, QObject *parent);

    /// The opening handshake as received (path and query, headers).
    const MockRequest &handshake() const { return m_handshake; }
    /// 0 for the server's first accepted connection, then 1, ...
    int index() const { return m_index; }
    bool isOpen() const { return m_open; }

    /// Sends after `delayMs` (0: at once); sends with equal delays keep their order.
    void sendText(const QString &text, int delayMs = 0);
    void sendJson(const QJsonObject &event, int delayMs = 0);
    void sendBinary(const QByteArray &data, int delayMs = 0);
    /// The closing handshake with `code` and `reason`.
    void close(int code = QWebSocketProtocol::CloseCodeNormal, const QString &reason = {}, int delayMs = 0);
    /// Cuts the TCP connection without a close frame.
    void drop(int delayMs = 0);

    QList<MockFrame> frames() const { return m_frames; }
    /// The text messages parsed as JSON objects, in order.
    QList<QJsonObject> jsonFrames() const;
    QList<QByteArray> binaryFrames() const;
    /// Processes events until `count` messages arrived or the time ran out.
    bool waitForFrames(int count, int timeoutMs = 5000);
    bool waitForClosed(int timeoutMs = 5000);
    /// The code of the client's close frame; nothing while open, or when it went without one.
    std::optional<int> clientCloseCode() const { return m_clientCloseCode; }

Q_SIGNALS:
    void frameReceived(const MockFrame &frame);
    void closed();

private:
    void later(int delayMs, std::function<void()> action);

    QPointer<QWebSocket> m_socket;
    MockRequest m_handshake;
    int m_index = 0;
    bool m_open = true;
    bool m_closedByServer = false;
    std::optional<int> m_clientCloseCode;
    QList<MockFrame> m_frames;
};

/// A loopback WebSocket server for tests (ws://127.0.0.1:<port>), scriptable per test: how each
/// opening handshake is answered (accept, reject with a status, hold, drop), refusing TCP
/// connections altogether, and scripts run for each accepted connection and each received
/// message. Today's services' refusals (ServiceDoubles: a handshake or message in a retired
/// shape or naming a retired model, a missing required parameter) come before the scripts,
/// unless switched off. Records every handshake and every
/// connection. A MockHttpServer can forward its opening handshakes here (MockHttpServer::forwardWebSocketsTo), so that
/// one base address serves HTTP requests and WebSockets. Lives on the thread that created it.
class MockWebSocketServer : public QObject
{
    Q_OBJECT
public:
    using ConnectedScript = std::function<void(MockWebSocketConnection &connection)>;
    using FrameScript = std::function<void(MockWebSocketConnection &connection, const MockFrame &frame)>;

    explicit MockWebSocketServer(QObject *parent = nullptr);
    ~MockWebSocketServer() override;

    /// ws://127.0.0.1:<port>
    QUrl url() const;
    quint16 port() const { return m_port; }

    /// Answers for the next handshakes, in order; when none is queued the default answers
    /// (accept, unless set otherwise).
    void enqueueHandshake(const MockHandshake &handshake);
    void setDefaultHandshake(const MockHandshake &handshake) { m_defaultHandshake = handshake; }
    /// While refusing, the port takes no TCP connection at all (connection refused).
    void setRefusing(bool refusing);
    /// On by default: what ServiceDoubles refuses is refused before any script runs.
    void setServesAsToday(bool on) { m_servesAsToday = on; }

    /// Run for each accepted connection, and for each message a connection receives.
    void setOnConnected(ConnectedScript script) { m_onConnected = std::move(script); }
    void setOnFrame(FrameScript script) { m_onFrame = std::move(script); }
    /// The scripts set, for a test that wraps them.
    ConnectedScript onConnected() const { return m_onConnected; }
    FrameScript onFrame() const { return m_onFrame; }

    /// Every opening handshake received (also rejected and held ones), in order.
    QList<MockRequest> handshakes() const { return m_handshakes; }
    /// The accepted connections, in order.
    QList<MockWebSocketConnection *> connections() const { return m_connections; }
    MockWebSocketConnection *lastConnection() const;
    bool waitForHandshakes(int count, int timeoutMs = 5000);
    bool waitForConnections(int count, int timeoutMs = 5000);
    /// Closes every connection and forgets the handshakes, the connections, the queued answers
    /// and the scripts.
    void reset();

    /// Takes a TCP connection whose next request is an opening handshake.
    void takeConnection(QTcpSocket *socket);

Q_SIGNALS:
    void handshakeReceived(const MockRequest &request);
    void connectionOpened(MockWebSocketConnection *connection);

private:
    void onNewTcpConnection();
    void examine(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const MockHandshake &handshake);
    void onUpgraded();

    QTcpServer *m_tcp;
    QWebSocketServer *m_webSockets;
    quint16 m_port = 0;
    std::deque<MockHandshake> m_queue;
    MockHandshake m_defaultHandshake;
    std::deque<MockRequest> m_upgrading; ///< accepted handshakes waiting for their socket
    QList<MockRequest> m_handshakes;
    QList<MockWebSocketConnection *> m_connections;
    QList<QPointer<QTcpSocket>> m_held;
    ConnectedScript m_onConnected;
    FrameScript m_onFrame;
    bool m_servesAsToday = true;
};
